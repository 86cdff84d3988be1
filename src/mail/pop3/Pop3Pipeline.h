#pragma once

#include <cstddef>
#include <deque>
#include <string>

class CPop3Session;

// Sends TOP and DELE commands on a session ahead of their replies, as RFC
// 2449, section 6.6 allows a server that lists PIPELINING, and reads the
// replies in order, each handled as the session's own Top and Dele handle
// it. Across a link with a long round trip a whole run costs about one round
// trip, not one per command.
//
// The caller queues commands while HasRoom says so and takes one reply per
// ReadReply:
//
//     CPop3Pipeline tops(session, CPop3Pipeline::WINDOW_COMMANDS);
//     int next = first;
//     for (int i = first; i <= last; ++i) {
//         while (next <= last && tops.HasRoom())
//             tops.QueueTop(next++, 0);
//         if (!tops.ReadReply()) ... // as after a failed session.Top(i, 0)
//     }
//
// With a window of 1 nothing is sent ahead: each ReadReply is the session's
// own Top or Dele, byte for byte.
//
// Commands go out while the replies to earlier ones are read
// (CMailConnection::SendAhead): the socket is written only as far as it
// takes without waiting, and read meanwhile, so a server that stops reading
// until we have read its replies never holds us up, however large the
// window. What this object and the connection hold is bounded by the window
// (WINDOW_COMMANDS commands, at most WINDOW_BYTES of their text); the
// replies are read one at a time through the session's reader, whatever the
// number of messages.
//
// Owned by the account check that owns the session, on its thread.
class CPop3Pipeline
{
public:
    // Commands in flight at most. A server answers a few thousand TOP n 0 a
    // second; across a round trip of 100 ms that is a few hundred commands
    // on their way or waiting for their turn, so a window this size keeps the
    // link busy. Its replies are never held at once: they are read one by
    // one as they come.
    static constexpr std::size_t WINDOW_COMMANDS = 1024;
    // The text of the commands in flight at most: WINDOW_COMMANDS of the
    // longest command a pipeline sends.
    static constexpr std::size_t LONGEST_COMMAND = sizeof "TOP 2147483647 2147483647\r\n" - 1;
    static constexpr std::size_t WINDOW_BYTES = WINDOW_COMMANDS * LONGEST_COMMAND;

    // window: commands in flight at most; 1 (or 0) for lock-step.
    CPop3Pipeline(CPop3Session& session, std::size_t window);
    CPop3Pipeline(const CPop3Pipeline&) = delete;
    CPop3Pipeline& operator=(const CPop3Pipeline&) = delete;

    // Whether a command may be queued now. Once the window is full, new
    // commands are taken again only when an eighth of it is free, so that
    // they go out in batches rather than one write per reply.
    bool HasRoom() const;
    // Queues "TOP n lines" or "DELE n" to go out at the next ReadReply.
    // Only while HasRoom.
    void QueueTop(int message, int lines);
    void QueueDele(int message);

    // Hands what is queued to the connection, then reads the reply to the
    // oldest command not yet answered, writing the commands still waiting to
    // go out while it waits: a TOP's header block becomes the session's
    // reply text, as after its Top. False as Top or Dele would be, the reason
    // in the session; after -ERR the replies to the later commands are still
    // to come, after any other failure the connection is gone and every
    // later ReadReply fails at once.
    bool ReadReply();

    // After a failed ReadReply: reads the replies to the commands already
    // handed to the connection and drops them, so that the session is in
    // step for what follows. Commands queued and not handed over are
    // dropped. A failure on the way closes the connection, as a failure
    // inside a reply does. Nothing in lock-step, where nothing is sent ahead.
    void DiscardReplies();

    // Commands queued or waiting for their reply.
    std::size_t Pending() const { return m_commands.size(); }
    bool IsPipelined() const { return m_window > 1; }

private:
    struct SCommand
    {
        bool top;
        int message;
        int lines;
        std::size_t bytes;
    };

    void Queue(const SCommand& command);
    // Hands the queued commands to the connection in one piece.
    void Flush();
    // Reads the reply to the oldest command handed over, for ReadReply
    // (keep: the TOP header block becomes the reply text) or DiscardReplies.
    bool ReadOldest(bool keep);
    // The connection is gone: nothing is waited for any more.
    void Break();

    CPop3Session& m_session;
    std::size_t m_window;
    // Oldest first; the first m_handedOver have gone to the connection.
    std::deque<SCommand> m_commands;
    std::size_t m_handedOver = 0;
    std::size_t m_bytes = 0; // of every command in m_commands
    bool m_broken = false;
    // The text of the commands queued and not yet handed over.
    std::string m_queued;
};
