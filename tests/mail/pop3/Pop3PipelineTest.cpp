// CAPA and CPop3Pipeline against the scripted server: what the capability
// list tells, commands sent ahead within the window, replies read in order
// however they arrive, commands written while replies are read, and a
// failed TOP in the middle of a window.

#include "mail/pop3/Pop3Pipeline.h"

#include "mail/pop3/Pop3Session.h"
#include "mail/transport/MailConnection.h"
#include "mail/transport/PlainStreamLayer.h"
#include "servers/MailServerValue.h"
#include "servers/Pop3Scripts.h"
#include "servers/SessionDialogue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

using Pop3PipelineTest = ::testing::Test;

std::string TopLine(int nMessage)
{
    return "TOP " + std::to_string(nMessage) + " 0\r\n";
}

std::string HeaderBlock(int nMessage)
{
    return "Subject: message " + std::to_string(nMessage) + "\r\nFrom: a" +
           std::to_string(nMessage) + "@example.org\r\n\r\n";
}

std::string TopReply(int nMessage)
{
    return "+OK\r\n" + HeaderBlock(nMessage) + ".\r\n";
}

const char* const s_pStat = "STAT \r\n";

TEST_F(Pop3PipelineTest, CapaTellsWhetherTheServerTakesPipelinedCommands)
{
    struct SCase
    {
        const char* pWhy;
        std::string strReply;
        bool bCapa;
        bool bPipelining;
    };
    const SCase arrCases[] = {
        {"listed among others", "+OK\r\nTOP\r\nUSER\r\nPIPELINING\r\nUIDL\r\n.\r\n", true, true},
        {"names are not case-sensitive", "+OK Capability list follows\r\npipelining\r\n.\r\n", true,
         true},
        {"not listed", "+OK\r\nTOP\r\nUIDL\r\nRESP-CODES\r\n.\r\n", true, false},
        {"an empty list", "+OK\r\n.\r\n", true, false},
        {"only a whole name counts", "+OK\r\nPIPELINING-LATER\r\nXPIPELINING\r\n.\r\n", true,
         false},
        {"an argument is no name", "+OK\r\nX-EXTRA PIPELINING\r\n.\r\n", true, false},
        {"arguments after the name", "+OK\r\nPIPELINING 16\r\n.\r\n", true, true},
        {"a server without CAPA", "-ERR unknown command\r\n", false, false},
    };
    for (const SCase& test : arrCases) {
        SCOPED_TRACE(test.pWhy);
        // STAT after CAPA: the session is in step either way.
        CPop3Dialogue dialogue(LoggedIn(
            {Client("CAPA\r\n"), Server(test.strReply), Client(s_pStat), Server("+OK 3 300\r\n")}));
        CPop3Session& session = dialogue.Session();
        ASSERT_TRUE(session.Login());
        EXPECT_EQ(session.Capa(), test.bCapa);
        EXPECT_EQ(session.CanPipeline(), test.bPipelining);
        if (!test.bCapa) {
            EXPECT_EQ(session.GetErrorText(), "CAPA failed!");
            EXPECT_EQ(session.GetLastFailure(), EMailFailure::ServerError);
        }
        ASSERT_TRUE(session.Stat());
        EXPECT_EQ(session.GetMessageCount(), 3);
        dialogue.Finish();
    }
}

// A list beyond its bounds, or cut short, leaves nothing to read the next
// reply from: the connection goes, and the next command fails unsent.
TEST_F(Pop3PipelineTest, CapaThatCannotBeReadWholeDropsTheConnection)
{
    std::string strMany = "+OK\r\n";
    for (std::size_t i = 0; i <= CPop3Session::CAPA_LINE_LIMIT; ++i)
        strMany += "X-CAP-" + std::to_string(i) + "\r\n";
    struct SCase
    {
        const char* pWhy;
        CScript reply;
        EMailFailure eFailure;
    };
    const SCase arrCases[] = {
        {"too many lines", {Server(strMany + "PIPELINING\r\n.\r\n")}, EMailFailure::ReplyTooLong},
        {"a line too long",
         {Server("+OK\r\nX-" + std::string(CPop3Session::LISTING_LINE_LIMIT, 'a') +
                 "\r\nPIPELINING\r\n.\r\n")},
         EMailFailure::ReplyTooLong},
        {"the server hangs up inside the list",
         {Server("+OK\r\nPIPELINING\r\n"), CloseConnection()},
         EMailFailure::PeerClosed},
    };
    for (const SCase& test : arrCases) {
        SCOPED_TRACE(test.pWhy);
        CScript steps = {Client("CAPA\r\n")};
        steps.insert(steps.end(), test.reply.begin(), test.reply.end());
        CPop3Dialogue dialogue(LoggedIn(steps));
        CPop3Session& session = dialogue.Session();
        ASSERT_TRUE(session.Login());
        EXPECT_FALSE(session.Capa());
        EXPECT_EQ(session.GetLastFailure(), test.eFailure);
        EXPECT_FALSE(session.CanPipeline());
        EXPECT_FALSE(session.Top(1, 0));
        EXPECT_EQ(session.GetErrorText(), "TOP failed!");
        EXPECT_THAT(dialogue.Finish(),
                    ElementsAreArray({"USER bob\r\n", "PASS secret\r\n", "CAPA\r\n"}));
    }
}

// Every TOP of the run goes out before the server says a word: the script
// reads all of them before its first reply, which a client that waited for
// each reply, or for the replies to a smaller window, would never get to.
// A run as long as the window costs one round trip.
TEST_F(Pop3PipelineTest, TopsOfARunGoOutBeforeTheFirstReply)
{
    for (const int nCount : {10, static_cast<int>(CPop3Pipeline::WINDOW_COMMANDS)}) {
        SCOPED_TRACE(nCount);
        CScript steps;
        for (int i = 1; i <= nCount; ++i)
            steps.push_back(Client(TopLine(i)));
        for (int i = 1; i <= nCount; ++i)
            steps.push_back(Server(TopReply(i)));
        steps.push_back(Client("QUIT \r\n"));
        steps.push_back(Server("+OK\r\n"));
        CPop3Dialogue dialogue(LoggedIn(steps));
        CPop3Session& session = dialogue.Session();
        ASSERT_TRUE(session.Login());

        CPop3Pipeline pipeline(session, CPop3Pipeline::WINDOW_COMMANDS);
        int nNext = 1;
        for (int i = 1; i <= nCount; ++i) {
            while (nNext <= nCount && pipeline.HasRoom())
                pipeline.QueueTop(nNext++, 0);
            ASSERT_TRUE(pipeline.ReadReply()) << i << ": " << session.GetErrorText();
            EXPECT_EQ(session.GetReplyText(), HeaderBlock(i));
        }
        EXPECT_EQ(pipeline.Pending(), 0u);
        EXPECT_TRUE(session.Quit());
        dialogue.Finish();
        EXPECT_GT(dialogue.ScriptServer().LinesSentAhead(), 0);
    }
}

// Gives the client's socket the smallest send buffer the kernel allows, the
// first time it moves a byte: little of what the client writes can wait on
// the wire.
class CSmallSendBufferLayer : public CPlainStreamLayer
{
public:
    ssize_t Write(int socket, const char* data, std::size_t length, int flags,
                  int& waitEvent) override
    {
        Shrink(socket);
        return CPlainStreamLayer::Write(socket, data, length, flags, waitEvent);
    }
    ssize_t Read(int socket, char* data, std::size_t length, int flags, int& waitEvent) override
    {
        Shrink(socket);
        return CPlainStreamLayer::Read(socket, data, length, flags, waitEvent);
    }

private:
    void Shrink(int socket)
    {
        const int smallest = 1;
        if (!m_shrunk)
            m_shrunk = setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &smallest, sizeof smallest) == 0;
    }

    bool m_shrunk = false;
};

// A server that answers each command before it reads the next, with replies
// far beyond what the socket buffers hold, while a whole window of commands
// is far more than they hold too: it waits for us to read before it takes
// more commands. Were the commands written before the replies were read,
// client and server would each wait for the other until the time-out. They
// go out as the replies come in, and what waits to go out stays within the
// window.
TEST_F(Pop3PipelineTest, AWindowBeyondTheSocketBuffersGoesOutWhileTheRepliesAreRead)
{
    // Six-digit numbers make each command 15 bytes, a window 15 KiB.
    constexpr int first = 100000;
    constexpr int count = static_cast<int>(CPop3Pipeline::WINDOW_COMMANDS);
    const auto largeBlock = [](int message) {
        return HeaderBlock(message) + "X-Padding: " + std::string(4000, 'p') + "\r\n\r\n";
    };
    CScript steps;
    for (int i = first; i < first + count; ++i) {
        steps.push_back(Client(TopLine(i)));
        steps.push_back(Server("+OK\r\n" + largeBlock(i) + ".\r\n"));
    }
    steps.push_back(Client("QUIT \r\n"));
    steps.push_back(Server("+OK\r\n"));
    CScriptedLineServer server(LoggedIn(steps));
    ASSERT_TRUE(server.UseSmallSocketBuffers());
    CMailConnection connection(MailServerAt("127.0.0.1", server.Port()));
    connection.SetTimeout(10000);
    connection.SetStreamLayer(std::make_unique<CSmallSendBufferLayer>());
    std::size_t mostQueued = 0;
    {
        CPop3Session session(connection);
        ASSERT_TRUE(session.Login()) << session.GetErrorText();
        CPop3Pipeline pipeline(session, CPop3Pipeline::WINDOW_COMMANDS);
        int next = first;
        for (int i = first; i < first + count; ++i) {
            while (next < first + count && pipeline.HasRoom())
                pipeline.QueueTop(next++, 0);
            ASSERT_TRUE(pipeline.ReadReply()) << i << ": " << session.GetErrorText();
            ASSERT_EQ(session.GetReplyText(), largeBlock(i));
            mostQueued = std::max(mostQueued, connection.GetQueuedBytes());
            EXPECT_LE(connection.GetQueuedBytes(), CPop3Pipeline::WINDOW_BYTES);
        }
        EXPECT_TRUE(session.Quit()) << session.GetErrorText();
    }
    ASSERT_TRUE(server.WaitUntilFinished());
    EXPECT_THAT(server.Problems(), IsEmpty());
    EXPECT_GT(server.LinesSentAhead(), count / 2);
    // Otherwise the buffers took the whole window at once, and this test
    // showed nothing.
    EXPECT_GT(mostQueued, 0u) << "no command ever had to wait for the socket";
}

// With a window of four the fifth TOP goes out only once the first reply has
// been read, and so on: the script expects each next TOP right after the
// reply that makes room for it. Every reply comes a byte per read while the
// window is full; each is still read whole and in order.
TEST_F(Pop3PipelineTest, TheWindowBoundsWhatIsInFlightWhileRepliesDrip)
{
    constexpr int nCount = 10;
    constexpr std::size_t nWindow = 4;
    CScript steps;
    for (int i = 1; i <= static_cast<int>(nWindow); ++i)
        steps.push_back(Client(TopLine(i)));
    for (int i = 1; i <= nCount; ++i) {
        steps.push_back(ServerDrip(TopReply(i)));
        if (i + static_cast<int>(nWindow) <= nCount)
            steps.push_back(Client(TopLine(i + static_cast<int>(nWindow))));
    }
    CPop3Dialogue dialogue(LoggedIn(steps));
    CPop3Session& session = dialogue.Session();
    ASSERT_TRUE(session.Login());

    CPop3Pipeline pipeline(session, nWindow);
    int nNext = 1;
    for (int i = 1; i <= nCount; ++i) {
        while (nNext <= nCount && pipeline.HasRoom())
            pipeline.QueueTop(nNext++, 0);
        EXPECT_LE(pipeline.Pending(), nWindow);
        ASSERT_TRUE(pipeline.ReadReply()) << i << ": " << session.GetErrorText();
        EXPECT_EQ(session.GetReplyText(), HeaderBlock(i));
    }
    dialogue.Finish();
}

// TOP 2 fails while TOP 3 to 5 are out: their replies (one of them -ERR
// too) are read and dropped, and the next command reads its own reply. The
// reply text stays that of the last TOP that succeeded.
TEST_F(Pop3PipelineTest, AFailedTopInTheWindowLeavesTheSessionInStep)
{
    constexpr std::size_t nWindow = 4;
    CScript steps = {Client(TopLine(1)),
                     Client(TopLine(2)),
                     Client(TopLine(3)),
                     Client(TopLine(4)),
                     Server(TopReply(1)),
                     Client(TopLine(5)),
                     Server("-ERR no such message\r\n"),
                     Server(TopReply(3)),
                     Server("-ERR gone\r\n"),
                     Server(TopReply(5)),
                     Client(s_pStat),
                     Server("+OK 9 900\r\n")};
    CPop3Dialogue dialogue(LoggedIn(steps));
    CPop3Session& session = dialogue.Session();
    ASSERT_TRUE(session.Login());

    CPop3Pipeline pipeline(session, nWindow);
    int nNext = 1;
    bool bFailed = false;
    for (int i = 1; i <= 9 && !bFailed; ++i) {
        while (nNext <= 9 && pipeline.HasRoom())
            pipeline.QueueTop(nNext++, 0);
        if (pipeline.ReadReply())
            continue;
        bFailed = true;
        EXPECT_EQ(i, 2);
        EXPECT_EQ(session.GetErrorText(), "TOP failed!");
        EXPECT_EQ(session.GetLastFailure(), EMailFailure::ServerError);
        pipeline.DiscardReplies();
    }
    EXPECT_TRUE(bFailed);
    EXPECT_EQ(pipeline.Pending(), 0u);
    EXPECT_EQ(session.GetReplyText(), HeaderBlock(1));
    ASSERT_TRUE(session.Stat()) << session.GetErrorText();
    EXPECT_EQ(session.GetMessageCount(), 9);
    dialogue.Finish();
}

// DELE goes through the window as TOP does; a -ERR answers its own DELE and
// the later ones still count.
TEST_F(Pop3PipelineTest, DelesArePipelinedAndEachKeepsItsOwnResult)
{
    const std::vector<int> arrNumbers = {2, 3, 5, 7, 11};
    CScript steps;
    for (int nNumber : arrNumbers)
        steps.push_back(Client("DELE " + std::to_string(nNumber) + "\r\n"));
    for (int nNumber : arrNumbers)
        steps.push_back(Server(nNumber == 5 ? "-ERR message 5 already deleted\r\n" : "+OK\r\n"));
    steps.push_back(Client("QUIT \r\n"));
    steps.push_back(Server("+OK\r\n"));
    CPop3Dialogue dialogue(LoggedIn(steps));
    CPop3Session& session = dialogue.Session();
    ASSERT_TRUE(session.Login());

    CPop3Pipeline pipeline(session, CPop3Pipeline::WINDOW_COMMANDS);
    std::size_t nNext = 0;
    std::vector<bool> arrResults;
    for (std::size_t k = 0; k < arrNumbers.size(); ++k) {
        while (nNext < arrNumbers.size() && pipeline.HasRoom())
            pipeline.QueueDele(arrNumbers[nNext++]);
        arrResults.push_back(pipeline.ReadReply());
    }
    EXPECT_THAT(arrResults, ElementsAreArray({true, true, false, true, true}));
    EXPECT_TRUE(session.Quit());
    dialogue.Finish();
}

// A pipeline of one is the session's own Top: one command, then its reply.
TEST_F(Pop3PipelineTest, AWindowOfOneIsLockStep)
{
    CScript steps;
    for (int i = 1; i <= 3; ++i) {
        steps.push_back(Client(TopLine(i)));
        steps.push_back(Server(TopReply(i)));
    }
    CPop3Dialogue dialogue(LoggedIn(steps));
    CPop3Session& session = dialogue.Session();
    ASSERT_TRUE(session.Login());
    CPop3Pipeline pipeline(session, 1);
    int nNext = 1;
    for (int i = 1; i <= 3; ++i) {
        while (nNext <= 3 && pipeline.HasRoom())
            pipeline.QueueTop(nNext++, 0);
        EXPECT_EQ(pipeline.Pending(), 1u);
        ASSERT_TRUE(pipeline.ReadReply());
        EXPECT_EQ(session.GetReplyText(), HeaderBlock(i));
    }
    dialogue.Finish();
    EXPECT_EQ(dialogue.ScriptServer().LinesSentAhead(), 0);
}

} // namespace
