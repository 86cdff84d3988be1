// Pictures of the preferences for the README: the sheet's three pages and the
// account dialog, in the language of the environment, over a store filled
// with sample settings. Run by scripts/preferences-screenshots.sh on a
// virtual X display, with XDG_CONFIG_HOME and XDG_DATA_HOME pointing at a
// throw-away folder.
//
//   preferences_shots <folder> <suffix>   writes <folder>/preferences-accounts-<suffix>.png, ...

#include "settings/Accounts.h"
#include "settings/NotifyMode.h"
#include "settings/Options.h"
#include "ui/AccountDialog.h"
#include "ui/PreferencesSheet.h"
#include "ui/QtTranslations.h"

#include <QApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <cstdio>

namespace {

bool StoreSamples()
{
    CAccounts accounts;
    const struct
    {
        const char* alias;
        const char* server;
        int port;
        const char* user;
        std::int32_t security;
    } rows[] = {{"Home", "pop.example.org", 110, "alice", CAccount::SecurityNone},
                {"Work", "mail.example.com", 995, "alice.smith", CAccount::SecuritySslTls},
                {"Lists", "pop.lists.example.net", 110, "alice-lists", CAccount::SecurityNone}};
    for (const auto& row : rows) {
        CAccount account;
        account.SetAlias(row.alias);
        account.SetServer(row.server);
        account.SetPort(row.port);
        account.SetUser(row.user);
        account.SetSecurity(row.security);
        account.SetPassword("sample password");
        accounts.Add(account);
    }
    CNotifyMode notifyMode;
    notifyMode.m_showSubject = true;
    notifyMode.m_allowDelete = true;
    notifyMode.m_playWav = true;
    notifyMode.SetWavFile("/usr/share/sounds/postlark/new-mail.wav");
    COptions options;
    options.SetMailClient("thunderbird -mail");
    options.m_authority = true;
    options.SetAuthorityPassword("sample password");
    options.m_autoRun = false;
    options.Save(); // false only because there is no autostart entry to remove
    return accounts.Save() && notifyMode.Save();
}

bool Save(QWidget& widget, const QString& folder, const char* name, const QString& suffix)
{
    const QString path = folder + QStringLiteral("/%1-%2.png").arg(QLatin1String(name), suffix);
    if (!widget.grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    InstallQtTranslations();
    if (argc != 3) {
        std::fprintf(stderr, "usage: preferences_shots <folder> <suffix>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString suffix = QString::fromLocal8Bit(argv[2]);
    if (!StoreSamples()) {
        std::fprintf(stderr, "cannot store the sample settings\n");
        return 1;
    }

    CPreferencesSheet sheet;
    sheet.show();
    QApplication::processEvents();
    // A selected row, so that the page shows its buttons at work.
    auto* list = sheet.findChild<QTableWidget*>(QStringLiteral("accountList"));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(1, 0)).center());
    const char* pages[] = {"preferences-accounts", "preferences-notify-mode",
                           "preferences-options"};
    for (int i = 0; i < 3; ++i) {
        sheet.Tabs().setCurrentIndex(i);
        QApplication::processEvents();
        if (!Save(sheet, folder, pages[i], suffix))
            return 1;
    }
    sheet.hide();

    // A new account from its address: a large provider's, which the
    // built-in table knows, so nothing is asked of the network.
    CAccounts accounts;
    accounts.Load();
    CAccountDialog dialog(&accounts, -1);
    dialog.show();
    QApplication::processEvents();
    auto* address = dialog.findChild<QLineEdit*>(QStringLiteral("addressEdit"));
    address->setFocus();
    QTest::keyClicks(address, QStringLiteral("alice.smith@gmail.com"));
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("findButton")), Qt::LeftButton);
    if (!QTest::qWaitFor(
            [&dialog] {
                return dialog.findChild<QLineEdit*>(QStringLiteral("serverEdit"))->text() ==
                       QStringLiteral("imap.gmail.com");
            },
            10000)) {
        std::fprintf(stderr, "the address was not looked up\n");
        return 1;
    }
    dialog.findChild<QLineEdit*>(QStringLiteral("passwordEdit"))->setText(QStringLiteral("secret"));
    dialog.findChild<QLineEdit*>(QStringLiteral("passwordEdit"))->setFocus();
    QApplication::processEvents();
    return Save(dialog, folder, "account-dialog", suffix) ? 0 : 1;
}
