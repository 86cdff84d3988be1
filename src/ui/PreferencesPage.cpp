#include "ui/PreferencesPage.h"

CPreferencesPage::CPreferencesPage(QWidget* parent)
    : QWidget(parent)
{}

void CPreferencesPage::EnsureInitialized()
{
    if (m_bInitialized)
        return;
    m_bInitialized = true;
    ReadRecord();
}

void CPreferencesPage::showEvent(QShowEvent* event)
{
    EnsureInitialized();
    QWidget::showEvent(event);
}
