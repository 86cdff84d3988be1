#include "InterimUi.h"

#include "CheckerGlobals.h"
#include "ResourceIds.h"
#include "StringTable.h"

#include <QMessageBox>

namespace {

// Plain text only: the alias is the user's own text and must not be read as markup.
void ShowPlainBox(const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QString Text(unsigned id)
{
    return QString::fromStdString(CStringTable::Get(id));
}

} // namespace

std::vector<int> CInterimUi::ShowNewMailWindow(const std::string& alias, int newCount)
{
    // The account check raises g_modalCount around this request itself.
    ShowPlainBox(QString::fromStdString(alias), Text(IDS_NEW_MAIL_COUNT).arg(newCount));
    return {};
}

void CInterimUi::PlaySound(const std::string&) {}

void CInterimUi::HandOffUrl(const std::string&) {}

void CInterimUi::ShowPreferences()
{
    CModalCountGuard modal;
    ShowPlainBox(Text(AFX_IDS_APP_TITLE), Text(IDS_PREFERENCES_LATER));
}

void CInterimUi::ShowAbout()
{
    CModalCountGuard modal;
    ShowPlainBox(Text(AFX_IDS_APP_TITLE), Text(IDS_ABOUT_TEXT).arg(QStringLiteral(POSTLARK_VERSION)));
}
