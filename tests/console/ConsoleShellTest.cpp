// The console checker's shell: what it prints for the accounts of one check.
#include "console/ConsoleShell.h"

#include "console/ExitStatus.h"
#include "engine/NewMailList.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// A stream in memory whose text can be read back.
class CCapture
{
public:
    // Opens a temporary file through std::tmpfile, which the C library deletes once it is closed;
    // if the file cannot be made, m_pFile is null.
    CCapture()
        : m_pFile(std::tmpfile())
    {}
    // Closes the file only if the constructor managed to open one.
    ~CCapture()
    {
        if (m_pFile != nullptr)
            std::fclose(m_pFile);
    }
    // Copying is deleted so that two captures never close the same FILE.
    CCapture(const CCapture&) = delete;
    CCapture& operator=(const CCapture&) = delete;

    std::FILE* File() const { return m_pFile; }
    // Flushes any buffered writes and rewinds to the start, then reads every byte up to EOF. A
    // stream opened for update needs a flush or a repositioning between writing and reading, and
    // the rewind provides that.
    std::string Text() const
    {
        std::fflush(m_pFile);
        std::rewind(m_pFile);
        std::string text;
        for (int c; (c = std::fgetc(m_pFile)) != EOF;)
            text += static_cast<char>(c);
        return text;
    }

private:
    std::FILE* m_pFile;
};

// One entry of a new-mail list. In the expected text, number is the first column and isNew picks
// "new" or "old" for the second.
struct CMail
{
    int number;
    bool isNew;
    std::string sender;
    std::string subject;
};

// What one account's check did, in the order the engine calls the shell.
struct CAccountRun
{
    std::string alias;
    int newCount = 0;
    std::vector<CMail> mail; // shown when newCount > 0
    // URLs given to HandOffUrl before anything else in this run. They come out on the hand-off
    // stream as "download: " lines.
    std::vector<std::string> handOffs;
    // When false, the loop never calls OnAccountChecked for the run, which stands for a check that
    // did not end.
    bool checked = true; // OnAccountChecked came
    // Left empty for an account whose check succeeded.
    std::optional<CCheckFailure> failure;
};

// Builds a run that was checked and has no failure; Failed and Unfinished then change a copy of
// it.
CAccountRun NewMail(std::string alias, int newCount, std::vector<CMail> mail,
                    std::vector<std::string> handOffs = {})
{
    CAccountRun run;
    run.alias = std::move(alias);
    run.newCount = newCount;
    run.mail = std::move(mail);
    run.handOffs = std::move(handOffs);
    return run;
}

// Takes the run by value and adds a failure, so it wraps a NewMail call.
CAccountRun Failed(CAccountRun run, ECheckFailure kind, std::string error)
{
    run.failure = CCheckFailure{kind, std::move(error)};
    return run;
}

CAccountRun Unfinished(CAccountRun run)
{
    run.checked = false;
    return run;
}

// out, err and handOffs are the full expected texts of the three capture streams. exitStatus is
// the expected result of ExitStatus after Print.
struct Case
{
    const char* why;
    std::vector<CAccountRun> runs;
    std::vector<std::string> order; // the list order Print is given
    std::string out;
    std::string err;
    std::string handOffs;
    int exitStatus;
};

TEST(ConsoleShell, ReportsTable)
{
    // The hostile case shows that each control byte and each of the listed three-byte sequences
    // becomes one space while the other characters are kept. For example "t\x07 now" becomes "t
    // now", with two spaces.
    const Case cases[] = {
        {"new mail, listed in the order of the account list, not of the checks",
         {NewMail("Work", 1, {{3, true, "bob@example.org", "Report"}}),
          NewMail("Home", 2, {{1, false, "a@x", "old one"}, {2, true, "b@x", "new one"}})},
         {"Home", "Work"},
         "Home: 2 new\n\t1\told\ta@x\told one\n\t2\tnew\tb@x\tnew one\n"
         "Work: 1 new\n\t3\tnew\tbob@example.org\tReport\n",
         "",
         "",
         kExitOk},
        {"an account without new mail prints nothing",
         {NewMail("Home", 0, {})},
         {"Home"},
         "",
         "",
         "",
         kExitOk},
        {"a failed account goes to the error stream, its kind named",
         {Failed(NewMail("Home", 0, {}), ECheckFailure::LoginRefused,
                 "Invalid username/password combination!"),
          NewMail("Work", 1, {{1, true, "c@x", "hi"}})},
         {"Home", "Work"},
         "Work: 1 new\n\t1\tnew\tc@x\thi\n",
         "Home: Invalid username/password combination! (login refused)\n",
         "",
         kExitFailed},
        {"a stopped check names no error of its own",
         {Failed(NewMail("Home", 0, {}), ECheckFailure::Stopped, "")},
         {"Home"},
         "",
         "Home: check stopped\n",
         "",
         kExitFailed},
        {"a check stopped after a failure keeps its text and says it was stopped",
         {Failed(NewMail("Home", 0, {}), ECheckFailure::Stopped, "STATus couldn't be retrieved!")},
         {"Home"},
         "",
         "Home: STATus couldn't be retrieved! (check stopped)\n",
         "",
         kExitFailed},
        {"a failure without a text names its kind: it is no stopped check",
         {Failed(NewMail("Home", 0, {}), ECheckFailure::ConnectionLost, "")},
         {"Home"},
         "",
         "Home: connection failed\n",
         "",
         kExitUnreachable},
        {"every account that failed could not reach its server: the network's fault",
         {Failed(NewMail("Home", 0, {}), ECheckFailure::ConnectionLost,
                 "Server can not be connected!"),
          Failed(NewMail("Work", 0, {}), ECheckFailure::TimedOut, "LIST failed!"),
          NewMail("Club", 1, {{1, true, "c@x", "hi"}})},
         {"Home", "Work", "Club"},
         "Club: 1 new\n\t1\tnew\tc@x\thi\n",
         "Home: Server can not be connected! (connection failed)\n"
         "Work: LIST failed! (timed out)\n",
         "",
         kExitUnreachable},
        {"a refused login beside a lost connection is no network's fault alone",
         {Failed(NewMail("Home", 0, {}), ECheckFailure::ConnectionLost,
                 "Server can not be connected!"),
          Failed(NewMail("Work", 0, {}), ECheckFailure::LoginRefused, "Invalid user name!")},
         {"Home", "Work"},
         "",
         "Home: Server can not be connected! (connection failed)\n"
         "Work: Invalid user name! (login refused)\n",
         "",
         kExitFailed},
        {"the other kinds are named as well, and are no network's fault",
         {Failed(NewMail("A", 0, {}), ECheckFailure::Tls, "TLS handshake failed!"),
          Failed(NewMail("B", 0, {}), ECheckFailure::Protocol, "UIDL failed!"),
          Failed(NewMail("C", 0, {}), ECheckFailure::Setting,
                 "Connection security setting is damaged!")},
         {"A", "B", "C"},
         "",
         "A: TLS handshake failed! (TLS failed)\n"
         "B: UIDL failed! (protocol error)\n"
         "C: Connection security setting is damaged! (unusable setting)\n",
         "",
         kExitFailed},
        {"an account whose check never ended is not printed",
         {Unfinished(NewMail("Home", 1, {{1, true, "d@x", "x"}}))},
         {"Home"},
         "",
         "",
         "",
         kExitOk},
        {"an account not in the list is not printed",
         {NewMail("Gone", 1, {{1, true, "d@x", "x"}})},
         {"Home"},
         "",
         "",
         "",
         kExitOk},
        {"hostile sender, subject, alias, error and URL are made plain",
         {Failed(NewMail("Ho\x1b[2Jme", 1,
                         {{1, true,
                           "\xE2\x80\xAE"
                           "evil\n",
                           "Pay\x1b]0;t\x07 now\xE2\x81\xA6"}},
                         {"http://h/\x1b[31m\xE2\x80\x8Bx"}),
                 ECheckFailure::Protocol, "bad\rtext")},
         {"Ho\x1b[2Jme"},
         "Ho [2Jme: 1 new\n\t1\tnew\t evil \tPay ]0;t  now \n",
         "Ho [2Jme: bad text (protocol error)\n",
         "download: http://h/ [31m x\n",
         kExitFailed},
        {"download commands are printed as they come",
         {NewMail("Home", 1, {{1, true, "a@x", "%grabbit% -dl http://h/a"}},
                  {"http://h/a", "http://h/b"})},
         {"Home"},
         "Home: 1 new\n\t1\tnew\ta@x\t%grabbit% -dl http://h/a\n",
         "",
         "download: http://h/a\ndownload: http://h/b\n",
         kExitOk},
    };
    // A fresh shell and fresh captures for every case, so no account, failure or exit status
    // carries over from one case to the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        CCapture out;
        CCapture err;
        CCapture handOffs;
        // The hand-off and error streams are given at construction, but the output stream is given
        // only to Print.
        CConsoleShell shell(handOffs.File(), err.File());
        for (const CAccountRun& run : c.runs) {
            for (const std::string& url : run.handOffs)
                shell.HandOffUrl(url);
            // The shell is shown a list only when there is new mail. This matches the "no new mail
            // prints nothing" case, in which nothing is shown at all.
            if (run.newCount > 0) {
                auto list = std::make_shared<CNewMailList>();
                list->SetAccountName(run.alias);
                list->SetNewCount(run.newCount);
                for (const CMail& mail : run.mail) {
                    CNewMailEntry entry;
                    entry.m_nMsgNumber = mail.number;
                    entry.m_bNew = mail.isNew;
                    entry.SetSender(mail.sender);
                    entry.SetSubject(mail.subject);
                    list->Add(entry);
                }
                // The returned collection is expected to be empty: the console never deletes mail.
                EXPECT_TRUE(shell.ShowNewMailWindow(list, CNewMailWindowSettings()).empty())
                    << "nothing is deleted";
            }
            // The outcome carries only the count and the failure. A run left unfinished gets no
            // OnAccountChecked, and its expected output is empty even though mail was shown.
            if (run.checked) {
                CAccountOutcome outcome;
                outcome.newCount = run.newCount;
                outcome.failure = run.failure;
                shell.OnAccountChecked(run.alias, outcome);
            }
        }
        // Only aliases in order are printed, and in its order. In the first case Work is checked
        // before Home, yet Home is printed first, and the alias "Gone" in another case is left
        // out.
        shell.Print(c.order, out.File());
        EXPECT_EQ(out.Text(), c.out);
        EXPECT_EQ(err.Text(), c.err);
        EXPECT_EQ(handOffs.Text(), c.handOffs);
        // Per the table, kExitUnreachable is expected when every failure is ConnectionLost or
        // TimedOut. A single other kind beside them, such as LoginRefused, gives kExitFailed, and
        // no failure gives kExitOk.
        EXPECT_EQ(shell.ExitStatus(), c.exitStatus);
    }
}

} // namespace
