// The account check with servers that take pipelined commands (RFC 2449,
// section 6.6) and servers that do not: when CAPA is asked, what goes out
// ahead of its reply, and that a failed TOP, a stop and DELE behave inside a
// window as they do one command at a time.
#include "engine/AccountCheck.h"
#include "mail/pop3/Pop3Pipeline.h"
#include "servers/DovecotServer.h"
#include "servers/LatencyProxy.h"
#include "support/EngineFixture.h"

#include <gmock/gmock.h>

#include <chrono>
#include <string>
#include <vector>

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Not;
using namespace script;

namespace {

using AccountCheckPipeliningTest = EngineTest;

// More messages than the check asks for one by one without CAPA.
constexpr int kMany = 12;

const std::string kWithPipelining = "+OK\r\nTOP\r\nUIDL\r\nPIPELINING\r\nUSER\r\n.\r\n";
const std::string kWithoutPipelining = "+OK\r\nTOP\r\nUIDL\r\nUSER\r\n.\r\n";
const std::string kNoCapa = "-ERR unknown command\r\n";

std::vector<std::uint32_t> Sizes(int count)
{
    std::vector<std::uint32_t> sizes;
    for (int i = 1; i <= count; ++i)
        sizes.push_back(static_cast<std::uint32_t>(100 * i));
    return sizes;
}

std::string Subject(int number)
{
    return "subject " + std::to_string(number);
}

CScript Capa(const std::string& reply)
{
    return {Client("CAPA\r\n"), Server(reply)};
}

// TOP first..last one at a time: each reply before the next command.
CScript TopsOneByOne(int first, int last)
{
    CScript steps;
    for (int i = first; i <= last; ++i)
        steps = Join({steps, Top(i, Subject(i))});
    return steps;
}

// TOP first..last all read before the first reply; the reply to `failing`
// is -ERR.
CScript TopsAhead(int first, int last, int failing = 0)
{
    CScript steps;
    for (int i = first; i <= last; ++i)
        steps.push_back(Client("TOP " + std::to_string(i) + " 0\r\n"));
    for (int i = first; i <= last; ++i)
        steps.push_back(Server(i == failing ? "-ERR no such message\r\n"
                                            : "+OK\r\n" + Headers(i, Subject(i)) + ".\r\n"));
    return steps;
}

std::vector<std::string> ExpectedLog(bool capa, const std::vector<std::string>& middle)
{
    std::vector<std::string> log = {"USER u\r\n", "PASS p\r\n", "STAT \r\n", "LIST \r\n",
                                    "UIDL\r\n"};
    if (capa)
        log.push_back("CAPA\r\n");
    log.insert(log.end(), middle.begin(), middle.end());
    log.push_back("QUIT \r\n");
    return log;
}

std::vector<std::string> TopLines(int first, int last)
{
    std::vector<std::string> lines;
    for (int i = first; i <= last; ++i)
        lines.push_back("TOP " + std::to_string(i) + " 0\r\n");
    return lines;
}

// A first check with the download agent on fetches the header of every
// message. Up to eight the dialogue is the plain one, without CAPA; beyond
// that CAPA is asked, and only a server that lists PIPELINING gets its TOPs
// ahead of their replies. The others see the one-by-one dialogue: each
// command only after the reply to the one before.
TEST_F(AccountCheckPipeliningTest, CapabilitiesDecideHowHeadersAreAsked)
{
    struct Case
    {
        const char* why;
        int messages;
        std::string capa; // empty: CAPA must not be asked
        bool pipelined;
    };
    const Case cases[] = {
        {"a short check asks no CAPA", 8, "", false},
        {"a server without CAPA", kMany, kNoCapa, false},
        {"a server without PIPELINING", kMany, kWithoutPipelining, false},
        {"a server with PIPELINING", kMany, kWithPipelining, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string alias = "Box" + std::to_string(++n);
        CScript steps = Join({Login(), StatList(Sizes(c.messages))});
        if (!c.capa.empty())
            steps = Join({steps, Capa(c.capa)});
        steps = Join(
            {steps, c.pipelined ? TopsAhead(1, c.messages) : TopsOneByOne(1, c.messages), Quit()});
        CScriptedLineServer server(steps);
        CAccounts none;
        ASSERT_TRUE(none.Save());
        AddAccount(alias, server.Port());
        m_shell.Clear();
        CCheckCycle cycle(m_shell, m_shell);
        RunCheck(cycle);
        ASSERT_TRUE(server.WaitUntilFinished());
        EXPECT_THAT(server.Problems(), ElementsAre());
        EXPECT_THAT(server.CommandLog(),
                    ElementsAreArray(ExpectedLog(!c.capa.empty(), TopLines(1, c.messages))));
        if (c.pipelined) {
            EXPECT_GT(server.LinesSentAhead(), 0);
        } else {
            EXPECT_EQ(server.LinesSentAhead(), 0) << "each command waited for its reply";
        }

        const auto entries = m_shell.WindowEntries(alias);
        ASSERT_EQ(entries.size(), static_cast<std::size_t>(c.messages));
        for (int i = 1; i <= c.messages; ++i) {
            EXPECT_EQ(entries[i - 1].nNumber, i);
            EXPECT_TRUE(entries[i - 1].bNew);
            EXPECT_EQ(entries[i - 1].strSubject, " " + Subject(i));
            EXPECT_EQ(entries[i - 1].strSender, " sender" + std::to_string(i) + "@example.org");
        }
        EXPECT_TRUE(m_shell.Has("checked " + alias + " ok"));
        EXPECT_FALSE(m_shell.Has("error"));
    }
}

// TOP first..last, each only a command: no reply in between.
CScript TopsAsked(int first, int last)
{
    CScript steps;
    for (int i = first; i <= last; ++i)
        steps.push_back(Client("TOP " + std::to_string(i) + " 0\r\n"));
    return steps;
}

// The replies to TOP first..last, one after another.
CScript TopsAnswered(int first, int last)
{
    CScript steps;
    for (int i = first; i <= last; ++i)
        steps.push_back(Server("+OK\r\n" + Headers(i, Subject(i)) + ".\r\n"));
    return steps;
}

// A long first check against a server that lists PIPELINING: the whole
// window of TOPs goes out before the server says a word, and once an eighth
// of it has been answered the rest of the run follows, while the replies to
// the first are still coming. Each step below waits for the one before, so
// a client that held back commands until more replies came, or sent more
// than its window, stalls the script or reads a wrong reply.
TEST_F(AccountCheckPipeliningTest, ALongRunOfTopsGoesOutAsOneStream)
{
    constexpr int window = static_cast<int>(CPop3Pipeline::WINDOW_COMMANDS);
    constexpr int refill = window / 8;
    struct Case
    {
        const char* why;
        int messages;
        CScript tops;
    };
    const Case cases[] = {
        {"a run of hundreds in one window", 300, Join({TopsAsked(1, 300), TopsAnswered(1, 300)})},
        {"a run beyond the window", window + 100,
         Join({TopsAsked(1, window), TopsAnswered(1, refill), TopsAsked(window + 1, window + 100),
               TopsAnswered(refill + 1, window + 100)})},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string alias = "Stream" + std::to_string(++n);
        CScriptedLineServer server(
            Join({Login(), StatList(Sizes(c.messages)), Capa(kWithPipelining), c.tops, Quit()}));
        CAccounts none;
        ASSERT_TRUE(none.Save());
        AddAccount(alias, server.Port());
        m_shell.Clear();
        CCheckCycle cycle(m_shell, m_shell);
        RunCheck(cycle);
        ASSERT_TRUE(server.WaitUntilFinished());
        EXPECT_THAT(server.Problems(), ElementsAre());
        EXPECT_THAT(server.CommandLog(),
                    ElementsAreArray(ExpectedLog(true, TopLines(1, c.messages))));
        const auto entries = m_shell.WindowEntries(alias);
        ASSERT_EQ(entries.size(), static_cast<std::size_t>(c.messages));
        for (int i = 1; i <= c.messages; ++i) {
            EXPECT_EQ(entries[i - 1].nNumber, i);
            EXPECT_EQ(entries[i - 1].strSubject, " " + Subject(i));
        }
        EXPECT_TRUE(m_shell.Has("checked " + alias + " ok"));
    }
}

// A TOP that fails inside a window ends the header loop as it does one by
// one: the box, the entries before it, and QUIT; the replies to the TOPs
// sent after it are read and dropped first, so that QUIT reads its own
// reply, a -ERR here, and not the "+OK" of a TOP.
TEST_F(AccountCheckPipeliningTest, ATopFailingInsideTheWindowEndsTheLoopAsOneByOne)
{
    COptions options;
    options.m_ignoreErrors = false;
    SaveOptions(options);
    for (int failing : {1, 5, kMany}) {
        SCOPED_TRACE(failing);
        const std::string alias = "Fail" + std::to_string(failing);
        CScriptedLineServer server(
            Join({Login(),
                  StatList(Sizes(kMany)),
                  Capa(kWithPipelining),
                  TopsAhead(1, kMany, failing),
                  {Client("QUIT \r\n"), Server("-ERR not all removed\r\n")}}));
        CAccounts none;
        ASSERT_TRUE(none.Save());
        AddAccount(alias, server.Port());
        m_shell.Clear();
        CCheckCycle cycle(m_shell, m_shell);
        RunCheck(cycle);
        ASSERT_TRUE(server.WaitUntilFinished());
        EXPECT_THAT(server.Problems(), ElementsAre()) << "QUIT follows the dropped replies";
        std::vector<std::string> errors;
        for (const std::string& event : m_shell.Events()) {
            if (event.rfind("error ", 0) == 0)
                errors.push_back(event);
        }
        EXPECT_THAT(errors, ElementsAre("error TOP failed! modal=1",
                                        "error Error while QUITting! modal=1"));
        const auto entries = m_shell.WindowEntries(alias);
        ASSERT_EQ(entries.size(), static_cast<std::size_t>(failing - 1));
        for (int i = 1; i < failing; ++i)
            EXPECT_EQ(entries[i - 1].strSubject, " " + Subject(i));
        EXPECT_TRUE(m_shell.Has("window " + alias + " new=" + std::to_string(kMany)));
        EXPECT_TRUE(m_shell.Has("checked " + alias + " failed: TOP failed!"));
        EXPECT_EQ(m_shell.NewMailCount(), static_cast<std::uint32_t>(kMany));
    }
}

// Stop while the replies of a window are still coming: the check ends at
// once, with no box, no window and no QUIT; the record was saved before the
// headers, so the next check finds nothing new.
TEST_F(AccountCheckPipeliningTest, StopInsideTheWindowEndsTheCheckAtOnce)
{
    COptions options;
    options.m_ignoreErrors = false;
    options.m_timeout = 0;
    SaveOptions(options);
    CScript ahead = TopsAhead(1, kMany);
    // All the TOPs, the first two replies, then nothing.
    ahead.resize(static_cast<std::size_t>(kMany + 2));
    CScriptedLineServer server(
        Join({Login(), StatList(Sizes(kMany)), Capa(kWithPipelining), ahead, {Stall()}}));
    server.AddConnection(Join({Login(), StatList(Sizes(kMany)), Quit()}));
    AddAccount("Home", server.Port());

    CCheckCycle cycle(m_shell, m_shell);
    ASSERT_TRUE(cycle.StartCheck(-1));
    ASSERT_TRUE(server.WaitForCommand("TOP " + std::to_string(kMany) + " 0\r\n"));
    cycle.OnStop();
    EXPECT_EQ(cycle.GetState(), Stopped);
    EXPECT_FALSE(m_shell.Has("error")) << "a stopped check shows no error";
    EXPECT_FALSE(m_shell.Has("window"));
    EXPECT_THAT(server.CommandLog(), Not(Contains("QUIT \r\n")));
    EXPECT_EQ(m_shell.NewMailCount(), 0u);

    m_shell.Clear();
    RunCheck(cycle);
    ASSERT_TRUE(server.WaitUntilFinished());
    EXPECT_THAT(server.Problems(), ElementsAre());
    EXPECT_FALSE(m_shell.Has("window"));
    EXPECT_TRUE(m_shell.Has("checked Home ok"));
}

// The messages ticked in the window are deleted before QUIT: more than eight
// go out ahead of their replies where the server lists PIPELINING, one by
// one where it does not. CAPA is asked once per session, whether the TOPs
// or the DELEs asked it first.
TEST_F(AccountCheckPipeliningTest, TickedMessagesAreDeletedAheadOfTheirReplies)
{
    struct Case
    {
        const char* why;
        std::string capa;
        bool headers; // "show subject": the TOPs come first
        bool pipelined;
    };
    const Case cases[] = {
        {"a server with PIPELINING", kWithPipelining, false, true},
        {"a server without PIPELINING", kWithoutPipelining, false, false},
        {"TOPs and DELEs with one CAPA", kWithPipelining, true, true},
    };
    const std::vector<int> doomed = {1, 2, 3, 5, 7, 8, 9, 10, 11};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        COptions options;
        options.m_downloadAgent = false;
        SaveOptions(options);
        CNotifyMode notify;
        notify.m_showSubject = c.headers;
        SaveNotifyMode(notify);
        const std::string alias = "Del" + std::to_string(++n);

        CScript deletes;
        CScript asked;
        CScript answered;
        std::vector<std::string> lines;
        if (c.headers)
            lines = TopLines(1, kMany);
        for (int number : doomed) {
            const std::string line = "DELE " + std::to_string(number) + "\r\n";
            lines.push_back(line);
            if (c.pipelined) {
                asked.push_back(Client(line));
                answered.push_back(Server("+OK\r\n"));
            } else {
                deletes = Join({deletes, {Client(line), Server("+OK\r\n")}});
            }
        }
        if (c.pipelined)
            deletes = Join({asked, answered});
        CScriptedLineServer server(
            Join({Login(), StatList(Sizes(kMany)), Capa(c.capa),
                  c.headers ? TopsAhead(1, kMany) : CScript{}, deletes, Quit()}));
        CAccounts none;
        ASSERT_TRUE(none.Save());
        AddAccount(alias, server.Port());
        m_shell.Clear();
        m_shell.DeleteOnWindow(doomed);
        CCheckCycle cycle(m_shell, m_shell);
        RunCheck(cycle);
        ASSERT_TRUE(server.WaitUntilFinished());
        EXPECT_THAT(server.Problems(), ElementsAre());
        EXPECT_THAT(server.CommandLog(), ElementsAreArray(ExpectedLog(true, lines)));
        if (c.pipelined) {
            EXPECT_GT(server.LinesSentAhead(), 0);
        } else {
            EXPECT_EQ(server.LinesSentAhead(), 0);
        }
        EXPECT_TRUE(m_shell.Has("checked " + alias + " ok"));
    }
}

// Against Dovecot, which lists PIPELINING, and the same Dovecot behind a
// relay that hides it: the same headers in the window and the same records
// stored, whether the TOPs went out ahead or one by one.
TEST_F(AccountCheckPipeliningTest, DovecotGivesTheSameHeadersAndRecordsPipelinedOrNot)
{
    CDovecotServer dovecot;
    std::string error;
    ASSERT_TRUE(dovecot.Start("bob", "s3cret", error)) << error;
    constexpr int kMessages = 40;
    for (int i = 1; i <= kMessages; ++i) {
        std::string message = "From: =?utf-8?Q?J=C3=B6rg_" + std::to_string(i) + "?= <j" +
                              std::to_string(i) + "@example.org>\r\nSubject: =?utf-8?B?" +
                              (i % 2 ? std::string("w6RwZmVs") : std::string("UMOkY2tjaGVu")) +
                              "?= number " + std::to_string(i) + "\r\n";
        if (i % 3 == 0)
            message += "X-Long: " + std::string(2000 + 100 * i, 'x') + "\r\n";
        ASSERT_TRUE(dovecot.Deliver(message + "\r\nbody " + std::to_string(i) + "\r\n", error))
            << error;
    }
    CNotifyMode notify;
    notify.m_showSubject = true;
    notify.m_onlyNew = false;
    SaveNotifyMode(notify);
    CLatencyProxy open(dovecot.Port(), std::chrono::milliseconds(0));
    CLatencyProxy hiding(dovecot.Port(), std::chrono::milliseconds(0), "PIPELINING");
    ASSERT_NE(open.Port(), 0u);
    ASSERT_NE(hiding.Port(), 0u);
    AddAccount("Ahead", open.Port(), "bob", "s3cret");
    AddAccount("OneByOne", hiding.Port(), "bob", "s3cret");

    CCheckCycle cycle(m_shell, m_shell);
    RunCheck(cycle);
    ASSERT_TRUE(m_shell.Has("checked Ahead ok")) << dovecot.LogTail();
    ASSERT_TRUE(m_shell.Has("checked OneByOne ok")) << dovecot.LogTail();
    EXPECT_GT(open.MostLinesInOneRead(), 1) << "the TOPs went out ahead";
    EXPECT_EQ(hiding.MostLinesInOneRead(), 1) << "each command waited for its reply";
    EXPECT_GT(hiding.HiddenLines(), 0);

    const auto ahead = m_shell.WindowEntries("Ahead");
    const auto oneByOne = m_shell.WindowEntries("OneByOne");
    ASSERT_EQ(ahead.size(), static_cast<std::size_t>(kMessages));
    ASSERT_EQ(oneByOne.size(), ahead.size());
    for (std::size_t i = 0; i < ahead.size(); ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(ahead[i].nNumber, static_cast<int>(i + 1));
        EXPECT_EQ(oneByOne[i].nNumber, ahead[i].nNumber);
        EXPECT_EQ(oneByOne[i].bNew, ahead[i].bNew);
        EXPECT_EQ(oneByOne[i].strSender, ahead[i].strSender);
        EXPECT_EQ(oneByOne[i].strSubject, ahead[i].strSubject);
    }
    EXPECT_EQ(ahead[0].strSubject, " äpfel number 1");
    EXPECT_EQ(ahead[1].strSender, " Jörg 2 <j2@example.org>");
    EXPECT_EQ(StoredListing("Ahead").size(), static_cast<std::size_t>(kMessages));
    EXPECT_EQ(StoredListing("OneByOne"), StoredListing("Ahead"));
    EXPECT_EQ(StoredIds("Ahead").size(), static_cast<std::size_t>(kMessages));
    EXPECT_EQ(StoredIds("OneByOne"), StoredIds("Ahead"));
}

} // namespace
