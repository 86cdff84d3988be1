#include "ui/DesktopActions.h"

#include "base/HelpLocator.h"
#include "base/StringTable.h"
#include "ui/DialogHooks.h"
#include "ui/HelpWindow.h"
#include "ui/MailClientCommand.h"
#include "ui/UiTexts.h"

#include <QApplication>
#include <QProcess>
#include <QStandardPaths>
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

QObject* OpenHelpPage()
{
    const std::string found = CHelpLocator::Find(QApplication::applicationDirPath().toStdString(),
                                                 CStringTable::UserLanguage());
    if (found.empty())
        return nullptr;
    const QString page = QString::fromStdString(found);
    // xdg-open hands the page to the desktop's browser and says whether it
    // could: it ends with a failure (3: no tool for it, 4: the open failed)
    // where no browser is installed or set. It may also run as long as the
    // browser it started, so it is waited for in the event loop, never here.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        CHelpWindow::Show(page);
        return nullptr;
    }
    // Without a parent: it lives until xdg-open ends, and is left running
    // (not killed with the browser it may wait for) when the program ends.
    auto* process = new QProcess;
    process->setProgram(opener);
    process->setArguments({QUrl::fromLocalFile(page).toString()});
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    QObject::connect(process, &QProcess::finished, process,
                     [process, page](int code, QProcess::ExitStatus status) {
                         if (status != QProcess::NormalExit || code != 0)
                             CHelpWindow::Show(page);
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, page](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart)
                             return;
                         CHelpWindow::Show(page);
                         process->deleteLater();
                     });
    process->start();
    return process;
}
