// A server that keeps sending, faster than the client reads: no read ever
// has to wait, so the deadline and the stop must be asked at every read, not
// only in the waits. A POP3 listing whose lines are already waiting and IMAP
// untagged responses without end both give way to the deadline and to a
// stop, on plain scripted connections and with short times.
#include "mail/imap/ImapSession.h"
#include "mail/pop3/Pop3Session.h"
#include "mail/transport/PlainStreamLayer.h"
#include "mail/transport/StopSignal.h"
#include "servers/ImapScripts.h"
#include "servers/Pop3Scripts.h"
#include "servers/SessionDialogue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The reads the client's socket made, and how many of them began once
// `after` had passed. Written on the session's thread, read by the test's
// once the session has returned (or through the atomics meanwhile).
struct SReadCount
{
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<int> readsAfter{0};
    std::atomic<Clock::rep> after{Clock::time_point::max().time_since_epoch().count()};

    void From(Clock::time_point point) { after = point.time_since_epoch().count(); }
};

// A plain layer that counts what the client reads.
class CCountingLayer : public CPlainStreamLayer
{
public:
    explicit CCountingLayer(SReadCount& count)
        : m_count(count)
    {}

    ssize_t Read(int socket, char* data, std::size_t length, int flags, int& waitEvent) override
    {
        const ssize_t read = CPlainStreamLayer::Read(socket, data, length, flags, waitEvent);
        if (read > 0) {
            m_count.bytes += static_cast<std::uint64_t>(read);
            if (Clock::now().time_since_epoch().count() >= m_count.after.load())
                ++m_count.readsAfter;
        }
        return read;
    }

private:
    SReadCount& m_count;
};

// Untagged responses, many to a write, so that the server stays well ahead
// of a client that parses each one.
std::string UntaggedFlood()
{
    std::string flood;
    for (int i = 0; i < 4096; ++i)
        flood += "* OK still here\r\n";
    return flood;
}

constexpr std::uint32_t kListed = 1000000;

// STAT's reply with the listing of a million messages right behind it, sent
// before LIST is asked: megabytes that wait in the socket for the client.
std::string StatWithListingBehind()
{
    std::string reply = "+OK " + std::to_string(kListed) + " 100000000\r\n+OK\r\n";
    for (std::uint32_t number = 1; number <= kListed; ++number)
        reply += std::to_string(number) + " 100\r\n";
    return reply + ".\r\n";
}

class FloodedServerTest : public ::testing::Test
{
protected:
    // The POP3 session logged in and past STAT, with the listing waiting.
    void OpenFloodedPop3(CPop3Dialogue& dialogue)
    {
        dialogue.Connection().SetStreamLayer(std::make_unique<CCountingLayer>(m_count));
        ASSERT_TRUE(dialogue.Session().Login());
        ASSERT_TRUE(dialogue.Session().Stat());
        ASSERT_EQ(dialogue.Session().GetMessageCount(), static_cast<int>(kListed));
        // The socket between them then holds more than any read takes.
        ASSERT_TRUE(dialogue.ScriptServer().WaitUntilSent(std::uint64_t{1} << 20));
    }

    SReadCount m_count;
};

TEST_F(FloodedServerTest, APop3ListingWaitingInTheSocketIsNotReadPastTheDeadline)
{
    CPop3Dialogue dialogue(LoggedIn(
        {Client("STAT \r\n"), Server(StatWithListingBehind()), Client("LIST \r\n"), Stall()}));
    OpenFloodedPop3(dialogue);
    const Clock::time_point deadline = Clock::now();
    dialogue.Connection().SetDeadline(deadline);
    m_count.From(deadline);
    EXPECT_FALSE(dialogue.Session().List());
    EXPECT_EQ(dialogue.Session().GetLastFailure(), EMailFailure::TimedOut);
    EXPECT_EQ(m_count.readsAfter.load(), 0) << "bytes were waiting, and none was read";
}

TEST_F(FloodedServerTest, APop3ListingWaitingInTheSocketIsNotReadOnceStopped)
{
    CStopSignal stop;
    const CThreadStopScope scope(stop);
    CPop3Dialogue dialogue(LoggedIn(
        {Client("STAT \r\n"), Server(StatWithListingBehind()), Client("LIST \r\n"), Stall()}));
    OpenFloodedPop3(dialogue);
    m_count.From(Clock::now());
    stop.Raise();
    EXPECT_FALSE(dialogue.Session().List());
    EXPECT_EQ(dialogue.Session().GetLastFailure(), EMailFailure::Stopped);
    EXPECT_EQ(m_count.readsAfter.load(), 0);
}

// A command whose tagged end never comes, only untagged responses, as fast
// as the server can write them: the deadline ends it, with at most the one
// read that was under way when it passed.
TEST_F(FloodedServerTest, EndlessImapUntaggedResponsesEndAtTheDeadline)
{
    CImapDialogue dialogue(
        ImapExamined({Client("a3 CAPABILITY\r\n"), ServerEndless("", UntaggedFlood())}));
    dialogue.Connection().SetStreamLayer(std::make_unique<CCountingLayer>(m_count));
    ASSERT_TRUE(dialogue.Session().Login());
    ASSERT_TRUE(dialogue.Session().Examine());
    const Clock::time_point deadline = Clock::now() + 300ms;
    dialogue.Connection().SetDeadline(deadline);
    m_count.From(deadline);
    EXPECT_FALSE(dialogue.Session().Capability());
    EXPECT_EQ(dialogue.Session().GetLastFailure(), EMailFailure::TimedOut);
    EXPECT_LE(m_count.readsAfter.load(), 1);
    EXPECT_GT(m_count.bytes.load(), std::uint64_t{1} << 16) << "the server did flood";
}

TEST_F(FloodedServerTest, EndlessImapUntaggedResponsesEndOnAStopFromAnotherThread)
{
    CStopSignal stop;
    const CThreadStopScope scope(stop);
    CImapDialogue dialogue(
        ImapExamined({Client("a3 CAPABILITY\r\n"), ServerEndless("", UntaggedFlood())}));
    dialogue.Connection().SetStreamLayer(std::make_unique<CCountingLayer>(m_count));
    ASSERT_TRUE(dialogue.Session().Login());
    ASSERT_TRUE(dialogue.Session().Examine());
    // Raised once the client is well into the flood.
    std::atomic<bool> returned{false};
    std::thread stopper([&] {
        while (m_count.bytes.load() < (std::uint64_t{4} << 20) && !returned.load())
            std::this_thread::yield();
        m_count.From(Clock::now());
        stop.Raise();
    });
    EXPECT_FALSE(dialogue.Session().Capability());
    returned = true;
    stopper.join();
    EXPECT_EQ(dialogue.Session().GetLastFailure(), EMailFailure::Stopped);
    EXPECT_LE(m_count.readsAfter.load(), 1);
}

} // namespace
