/*
 * Reads the page's record once, on the first show or on an earlier EnsureInitialized call, before
 * the widget appears.
 */
#include "ui/PreferencesPage.h"

CPreferencesPage::CPreferencesPage(QWidget* parent)
    : QWidget(parent)
{}

void CPreferencesPage::EnsureInitialized()
{
    if (m_initialized)
        return;
    m_initialized = true;
    ReadRecord();
}

void CPreferencesPage::showEvent(QShowEvent* event)
{
    EnsureInitialized();
    QWidget::showEvent(event);
}
