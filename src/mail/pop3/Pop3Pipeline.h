#pragma once

#include <cstddef>
#include <deque>
#include <string>

class CPop3Session;

// Sends TOP and DELE commands on a session ahead of their replies, as RFC
// 2449, section 6.6 allows a server that lists PIPELINING, and reads the
// replies in order, each handled as the session's own Top and Dele handle
// it. Across a link with a long round trip this costs about one round trip
// per window of commands instead of one per command.
//
// The caller queues commands while HasRoom says so and takes one reply per
// ReadReply:
//
//     CPop3Pipeline tops(session, CPop3Pipeline::WINDOW_COMMANDS);
//     int nNext = nFirst;
//     for (int i = nFirst; i <= nLast; ++i) {
//         while (nNext <= nLast && tops.HasRoom())
//             tops.QueueTop(nNext++, 0);
//         if (!tops.ReadReply()) ... // as after a failed session.Top(i, 0)
//     }
//
// With a window of 1 nothing is sent ahead: each ReadReply is the session's
// own Top or Dele, byte for byte.
//
// The window is bounded in commands and in bytes: the commands sent and not
// yet answered never exceed WINDOW_BYTES, far less than what the two sockets'
// buffers hold, so a send never waits on a server that is itself waiting for
// us to read its replies. What this object holds is bounded by the window;
// the replies are read one at a time through the session's reader, whatever
// the number of messages.
//
// Owned by the account check that owns the session, on its thread.
class CPop3Pipeline
{
public:
    // Commands in flight at most: across a 40 ms round trip, about 3000 a
    // second, and the replies to them (header blocks of a few KiB each) are
    // no more than a TCP window of a fast link.
    static constexpr std::size_t WINDOW_COMMANDS = 128;
    // Bytes of commands sent and not yet answered, at most. The smallest
    // socket buffers Linux gives are 4 KiB each way.
    static constexpr std::size_t WINDOW_BYTES = 2048;

    // nWindow: commands in flight at most; 1 (or 0) for lock-step.
    CPop3Pipeline(CPop3Session& session, std::size_t nWindow);
    CPop3Pipeline(const CPop3Pipeline&) = delete;
    CPop3Pipeline& operator=(const CPop3Pipeline&) = delete;

    // Whether a command may be queued now. Once the window is full, new
    // commands are taken again only when an eighth of it is free, so that
    // they go out in batches rather than one send per reply.
    bool HasRoom() const;
    // Queues "TOP n lines" or "DELE n" to go out at the next ReadReply.
    // Only while HasRoom.
    void QueueTop(int nMessage, int nLines);
    void QueueDele(int nMessage);

    // Sends what is queued, then reads the reply to the oldest command not
    // yet answered: a TOP's header block becomes the session's reply text,
    // as after its Top. False as Top or Dele would be, the reason in the
    // session; after -ERR the replies to the later commands are still to
    // come, after any other failure the connection is gone and every later
    // ReadReply fails at once.
    bool ReadReply();

    // After a failed ReadReply: reads the replies to the commands already
    // sent and drops them, so that the session is in step for what follows.
    // Commands queued and not sent are dropped. A failure on the way closes
    // the connection, as a failure inside a reply does. Nothing in
    // lock-step, where nothing is sent ahead.
    void DiscardReplies();

    // Commands queued or waiting for their reply.
    std::size_t Pending() const { return m_queCommands.size(); }
    bool IsPipelined() const { return m_nWindow > 1; }

private:
    struct SCommand
    {
        bool bTop;
        int nMessage;
        int nLines;
        std::size_t nBytes;
    };

    void Queue(const SCommand& command);
    // Sends the queued commands in one write; false when the send failed.
    bool Flush();
    // Reads the reply to the oldest command sent, for ReadReply (bKeep: the
    // TOP header block becomes the reply text) or DiscardReplies.
    bool ReadOldest(bool bKeep);
    // The connection is gone: nothing is waited for any more.
    void Break();

    CPop3Session& m_session;
    std::size_t m_nWindow;
    // Oldest first; the first m_nSent have gone out.
    std::deque<SCommand> m_queCommands;
    std::size_t m_nSent = 0;
    std::size_t m_nBytes = 0; // of every command in m_queCommands
    bool m_bBroken = false;
    std::string m_strOut;
};
