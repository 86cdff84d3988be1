// How the text of "Email Client" is started: a path, a name on PATH, a
// command with arguments, a desktop entry, or nothing. A fake mail program,
// a shell script written by the test into a folder of its own on PATH,
// records the arguments it was started with.
#include "ui/MailClientCommand.h"

#include "UiTest.h"
#include "ui/DesktopActions.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

class MailClientCommandTest : public CUiTest
{
protected:
    MailClientCommandTest()
    {
        m_root = m_home.Root() + "/mail-client";
        m_bin = m_root + "/bin";
        fs::create_directories(m_bin);
        fs::create_directories(m_root + "/My Mail");
        fs::create_directories(m_home.DataHome() + "/applications");
        Remember("PATH");
        Remember("HOME");
        const char* path = std::getenv("PATH");
        ::setenv("PATH", (m_bin + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
        ::setenv("HOME", m_root.c_str(), 1);

        WriteFakeMailer(m_bin + "/fake-mailer", "on-path");
        WriteFakeMailer(m_root + "/My Mail/mailer", "spaced-path");
        WriteFakeMailer(m_root + "/home-mailer", "home");
        WriteEntry("org.example.FakeMail.desktop",
                   "[Desktop Entry]\nType=Application\nName=Fake Mail\nIcon=mail\n"
                   "Exec=fake-mailer --from-entry %U \"quoted arg\" --name=%c\n");
        WriteEntry("org.example.Gone.desktop",
                   "[Desktop Entry]\nType=Application\nName=Gone\nExec=no-such-mailer-7f3a\n");
        WriteEntry("org.example.TryExec.desktop",
                   "[Desktop Entry]\nType=Application\nName=T\nTryExec=no-such-mailer-7f3a\n"
                   "Exec=fake-mailer\n");
        WriteEntry("org.example.Hidden.desktop",
                   "[Desktop Entry]\nType=Application\nName=H\nHidden=true\nExec=fake-mailer\n");
        std::ofstream(m_root + "/notes.txt") << "not a program\n";
    }

    ~MailClientCommandTest() override
    {
        for (const auto& [name, value] : m_savedEnv) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

    void Remember(const char* name)
    {
        const char* value = std::getenv(name);
        m_savedEnv.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }

    // A mail program that writes its arguments, one a line, to
    // <root>/<tag>.args once it has them all (renamed into place, so a
    // reader never sees half of them).
    void WriteFakeMailer(const std::string& path, const std::string& tag)
    {
        const std::string record = m_root + "/" + tag + ".args";
        std::ofstream(path) << "#!/bin/sh\n"
                            << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record
                            << ".part' && mv '" << record << ".part' '" << record << "'\n";
        ::chmod(path.c_str(), 0755);
    }

    void WriteEntry(const std::string& id, const std::string& text)
    {
        std::ofstream(m_home.DataHome() + "/applications/" + id) << text;
    }

    std::string Record(const std::string& tag) const { return m_root + "/" + tag + ".args"; }

    // The arguments the fake program `tag` recorded; waits for the started
    // process (another process: nothing announces it).
    bool WaitForArgs(const std::string& tag, QStringList& args) const
    {
        const std::string record = Record(tag);
        if (!QTest::qWaitFor([&record] { return fs::exists(record); }, 15000))
            return false;
        QFile file(QString::fromStdString(record));
        if (!file.open(QIODevice::ReadOnly))
            return false;
        args = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return true;
    }

    std::string m_root;
    std::string m_bin;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_savedEnv;
};

// Each text that names something to start, the fake program that must run
// and the arguments it must see.
TEST_F(MailClientCommandTest, StartsWhatTheTextNames)
{
    struct Case
    {
        std::string text;
        CMailClientCommand::Kind kind;
        const char* tag;
        QStringList args;
        const char* why;
    };
    const std::string bin = m_bin;
    const std::vector<Case> cases = {
        {bin + "/fake-mailer", CMailClientCommand::Kind::Program, "on-path", {}, "a file path"},
        {"  " + bin + "/fake-mailer  ",
         CMailClientCommand::Kind::Program,
         "on-path",
         {},
         "a file path with blanks around it"},
        {"~/home-mailer", CMailClientCommand::Kind::Program, "home", {}, "a path under ~"},
        {m_root + "/My Mail/mailer",
         CMailClientCommand::Kind::Program,
         "spaced-path",
         {},
         "an existing path with a space is a path, not a command"},
        {"fake-mailer", CMailClientCommand::Kind::Program, "on-path", {}, "a name on PATH"},
        {"fake-mailer -mail --compose",
         CMailClientCommand::Kind::Program,
         "on-path",
         {"-mail", "--compose"},
         "a name with arguments"},
        {"fake-mailer \"two words\" plain",
         CMailClientCommand::Kind::Program,
         "on-path",
         {"two words", "plain"},
         "quoted arguments"},
        {"fake-mailer $HOME \"a;b\" | `id`",
         CMailClientCommand::Kind::Program,
         "on-path",
         {"$HOME", "a;b", "|", "`id`"},
         "no shell: nothing is expanded or piped"},
        {"\"" + m_root + "/My Mail/mailer\" --new",
         CMailClientCommand::Kind::Program,
         "spaced-path",
         {"--new"},
         "a quoted path with arguments"},
        {"~/home-mailer -x",
         CMailClientCommand::Kind::Program,
         "home",
         {"-x"},
         "a program under ~ with an argument"},
        {"org.example.FakeMail.desktop",
         CMailClientCommand::Kind::DesktopEntry,
         "on-path",
         {"--from-entry", "quoted arg", "--name=Fake Mail"},
         "a desktop entry id"},
        {m_home.DataHome() + "/applications/org.example.FakeMail.desktop",
         CMailClientCommand::Kind::DesktopEntry,
         "on-path",
         {"--from-entry", "quoted arg", "--name=Fake Mail"},
         "the path of a desktop entry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        fs::remove(Record(c.tag));
        const CMailClientCommand command =
            CMailClientCommand::Resolve(QString::fromStdString(c.text));
        EXPECT_EQ(command.m_kind, c.kind) << c.text;
        ASSERT_TRUE(LaunchMailClient(c.text)) << c.text;
        QStringList args;
        ASSERT_TRUE(WaitForArgs(c.tag, args)) << c.text << ": the program did not run";
        EXPECT_EQ(args, c.args) << c.text;
    }
}

// Texts that name nothing that can run: nothing starts, and the launch says so.
TEST_F(MailClientCommandTest, NothingFound)
{
    const std::vector<std::string> texts = {
        "",
        "   ",
        "no-such-mailer-7f3a",
        "no-such-mailer-7f3a -mail",
        m_root + "/missing/mailer",
        m_root + "/My Mail",           // a folder is no program
        "org.example.Missing.desktop", // no such entry
        "org.example.Gone.desktop",    // its program is not on PATH
        "org.example.TryExec.desktop", // its TryExec is not on PATH
        "org.example.Hidden.desktop",  // deleted by the user
    };
    // A bare name is never a file of the current folder, even one that is
    // there (the tray program's folder is whatever it was started in).
    const QString folder = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(m_root)));
    EXPECT_EQ(CMailClientCommand::Resolve(QStringLiteral("notes.txt")).m_kind,
              CMailClientCommand::Kind::None);
    QDir::setCurrent(folder);

    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(CMailClientCommand::Resolve(QString::fromStdString(text)).m_kind,
                  CMailClientCommand::Kind::None);
        EXPECT_FALSE(LaunchMailClient(text));
    }
    // Nothing ran in the meantime.
    EXPECT_FALSE(fs::exists(Record("on-path")));
}

// Any other existing file goes to the desktop's handler, as before.
TEST_F(MailClientCommandTest, OtherFilesAreDocuments)
{
    const CMailClientCommand command =
        CMailClientCommand::Resolve(QString::fromStdString(m_root + "/notes.txt"));
    EXPECT_EQ(command.m_kind, CMailClientCommand::Kind::Document);
    EXPECT_EQ(command.m_program, QString::fromStdString(m_root + "/notes.txt"));
}

// The failure box names the program as the user wrote it, as plain text.
TEST_F(MailClientCommandTest, FailureBoxNamesTheProgram)
{
    ReportMailClientFailure(nullptr, "  thunderbrid -mail ");
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].caption, QStringLiteral("Postlark"));
    EXPECT_TRUE(m_messages[0].text.contains(QStringLiteral(": thunderbrid -mail\n")))
        << m_messages[0].text.toStdString();
}

TEST(DesktopEntryExec, SplitsWordsAndReplacesFieldCodes)
{
    struct Case
    {
        const char* exec;
        QStringList words;
    };
    const Case cases[] = {
        {"thunderbird %u", {"thunderbird"}},
        {"mailer -compose %U --x", {"mailer", "-compose", "--x"}},
        {"mailer %f %F %d %D %n %N %v %m", {"mailer"}},
        {"mailer %i", {"mailer", "--icon", "mail-icon"}},
        {"mailer --title=%c --file=%k", {"mailer", "--title=Mail App", "--file=/a/b.desktop"}},
        {"mailer 100%%", {"mailer", "100%"}},
        {"\"/opt/My Mail/mailer\" \"a \\\"b\\\" \\\\ \\$c\"",
         {"/opt/My Mail/mailer", "a \"b\" \\ $c"}},
        {"mailer  two   spaces", {"mailer", "two", "spaces"}},
        {"mailer \"\"", {"mailer", ""}},
        {"mailer \"open", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CMailClientCommand::SplitExec(
                      QString::fromUtf8(c.exec), QStringLiteral("Mail App"),
                      QStringLiteral("mail-icon"), QStringLiteral("/a/b.desktop")),
                  c.words)
            << c.exec;
    }
    // Without an icon, %i stands for nothing.
    EXPECT_EQ(
        CMailClientCommand::SplitExec(QStringLiteral("mailer %i"), QString(), QString(), QString()),
        QStringList{QStringLiteral("mailer")});
}

} // namespace
