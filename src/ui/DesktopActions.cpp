#include "ui/DesktopActions.h"

#include "base/HelpLocator.h"
#include "base/StringTable.h"
#include "ui/DialogHooks.h"
#include "ui/MailClientCommand.h"
#include "ui/UiTexts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>

bool LaunchMailClient(const std::string& command)
{
    return CMailClientCommand::Resolve(QString::fromStdString(command)).Start();
}

void ReportMailClientFailure(QWidget* parent, const std::string& command)
{
    // The command is the user's own text; the box shows it as plain text.
    CDialogHooks::ShowMessage(
        parent, UiText(EUiText::AppTitle),
        UiText(EUiText::MailClientNotStarted).arg(QString::fromStdString(command).trimmed()));
}

void OpenHelpPage()
{
    const std::string page = CHelpLocator::Find(QApplication::applicationDirPath().toStdString(),
                                                CStringTable::UserLanguage());
    if (!page.empty())
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(page)));
}
