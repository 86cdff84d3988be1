// Writes pictures of the new-mail window (both forms) and the about box in
// the language of the environment (LANG) into the folder given as the first
// argument: newmail-list-<lang>.png, newmail-small-<lang>.png, about-<lang>.png.
// Renders offscreen with a throw-away store; for the README, not a test.
#include "base/StringTable.h"
#include "engine/NewMailList.h"
#include "ui/AboutBox.h"
#include "ui/NewMailWindow.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>

namespace {

void Add(CNewMailList& list, int number, const char* sender, const char* subject, bool isNew)
{
    CNewMailEntry entry;
    entry.m_nMsgNumber = number;
    entry.SetSender(sender);
    entry.SetSubject(subject);
    entry.m_bNew = isNew;
    list.Add(entry);
}

bool Save(QWidget& widget, const QString& path)
{
    widget.show();
    QApplication::processEvents();
    const bool saved = widget.grab().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
    return saved;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QTemporaryDir home;
    ::setenv("XDG_CONFIG_HOME", qPrintable(home.path()), 1);
    ::setenv("XDG_DATA_HOME", qPrintable(home.path()), 1);
    QApplication app(argc, argv);
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const QString lang =
        CStringTable::UserLanguage() == CStringTable::ELanguage::SimplifiedChinese ? "zh_CN" : "en";

    CNewMailList list;
    list.SetAccountName("home");
    list.SetNewCount(3);
    Add(list, 1, "\"Ann Example\" <ann@example.org>", "Minutes of Monday", false);
    Add(list, 2, "\xe7\x8e\x8b\xe5\xb0\x8f\xe6\x98\x8e <wang@example.cn>",
        "\xe4\xb8\xad\xe6\x96\x87\xe9\x82\xae\xe4\xbb\xb6", true);
    Add(list, 3, "J\xc3\xbcrgen <j@example.de>",
        "Gr\xc3\xbc\xc3\x9f"
        "e aus Berlin",
        true);
    Add(list, 4, "carol@example.org", "<b>not bold</b>", true);

    bool ok = true;
    SNewMailWindowOptions options;
    options.showSubject = true;
    options.allowDelete = true;
    {
        // Sized to its rows, as a window with no stored size opens.
        CNewMailWindow dlg(list, options);
        dlg.findChild<QTreeWidget*>(QStringLiteral("messageList"))
            ->topLevelItem(3)
            ->setCheckState(0, Qt::Checked);
        ok = Save(dlg, folder.filePath("newmail-list-" + lang + ".png")) && ok;
    }
    options.showSubject = false;
    {
        CNewMailWindow dlg(list, options);
        ok = Save(dlg, folder.filePath("newmail-small-" + lang + ".png")) && ok;
    }
    {
        CAboutBox about;
        ok = Save(about, folder.filePath("about-" + lang + ".png")) && ok;
    }
    return ok ? 0 : 1;
}
