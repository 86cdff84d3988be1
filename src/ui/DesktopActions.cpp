#include "ui/DesktopActions.h"

#include "base/HelpLocator.h"
#include "base/StringTable.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

void LaunchMailClient(const std::string& path)
{
    const QFileInfo info(QString::fromStdString(path));
    if (info.isFile() && info.isExecutable())
        QProcess::startDetached(info.absoluteFilePath(), {});
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}

void OpenHelpPage()
{
    const std::string page = CHelpLocator::Find(QApplication::applicationDirPath().toStdString(),
                                                CStringTable::UserLanguage());
    if (!page.empty())
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(page)));
}
