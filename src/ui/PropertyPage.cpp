/*
 * Runs OnInitDialog once, on the first show or an earlier EnsureInitialized call; the flag is set
 * before it runs.
 */
#include "ui/PropertyPage.h"

CPropertyPage::CPropertyPage(QWidget* parent)
    : QWidget(parent)
{}

void CPropertyPage::EnsureInitialized()
{
    if (m_bInitialized)
        return;
    m_bInitialized = true;
    OnInitDialog();
}

void CPropertyPage::showEvent(QShowEvent* event)
{
    EnsureInitialized();
    QWidget::showEvent(event);
}
