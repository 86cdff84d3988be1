#include "mail/pop3/Pop3Pipeline.h"

#include "mail/pop3/Pop3Session.h"
#include "mail/transport/MailConnection.h"

#include <algorithm>
#include <cstdio>

CPop3Pipeline::CPop3Pipeline(CPop3Session& session, std::size_t window)
    : m_session(session)
    , m_window(std::min(window, WINDOW_COMMANDS))
{}

bool CPop3Pipeline::HasRoom() const
{
    const std::size_t pending = m_commands.size();
    if (!IsPipelined())
        return pending == 0;
    if (m_broken || pending >= m_window || m_bytes + LONGEST_COMMAND > WINDOW_BYTES)
        return false;
    // A batch already begun fills up; a new one starts when enough is free.
    if (m_handedOver < pending || pending == 0)
        return true;
    return m_window - pending >= std::max<std::size_t>(1, m_window / 8);
}

void CPop3Pipeline::QueueTop(int message, int lines)
{
    Queue({true, message, lines, 0});
}

void CPop3Pipeline::QueueDele(int message)
{
    Queue({false, message, 0, 0});
}

void CPop3Pipeline::Queue(const SCommand& command)
{
    SCommand queued = command;
    if (IsPipelined()) {
        // The same text as the session's own Top and Dele send.
        char text[LONGEST_COMMAND + 1];
        const int length =
            command.top
                ? std::snprintf(text, sizeof text, "TOP %d %d\r\n", command.message, command.lines)
                : std::snprintf(text, sizeof text, "DELE %d\r\n", command.message);
        queued.bytes = static_cast<std::size_t>(length);
        m_queued.append(text, queued.bytes);
    }
    m_bytes += queued.bytes;
    m_commands.push_back(queued);
}

bool CPop3Pipeline::ReadReply()
{
    if (m_commands.empty())
        return false;
    if (!IsPipelined()) {
        const SCommand command = m_commands.front();
        m_commands.pop_front();
        return command.top ? m_session.Top(command.message, command.lines)
                           : m_session.Dele(command.message);
    }
    Flush();
    return ReadOldest(true);
}

void CPop3Pipeline::DiscardReplies()
{
    // Commands never handed over are simply forgotten.
    m_commands.resize(m_handedOver);
    m_queued.clear();
    m_bytes = 0;
    for (const SCommand& command : m_commands)
        m_bytes += command.bytes;
    while (m_handedOver > 0 && !m_broken)
        ReadOldest(false);
}

void CPop3Pipeline::Flush()
{
    if (m_handedOver == m_commands.size())
        return;
    // They go out while the next replies are read. A connection already
    // gone fails that read, and so the command whose reply it was.
    m_session.m_connection.SendAhead(m_queued);
    m_queued.clear();
    m_handedOver = m_commands.size();
}

bool CPop3Pipeline::ReadOldest(bool keep)
{
    const SCommand command = m_commands.front();
    m_commands.pop_front();
    --m_handedOver;
    m_bytes -= command.bytes;
    bool read = false;
    if (command.top) {
        std::string_view line;
        read = m_session.ReadStatus(CPop3Session::REPLY_TOP, true, line) &&
               m_session.ReadHeaderBlock(keep);
    } else {
        read = m_session.ReadSingleLine(CPop3Session::REPLY_DELE);
    }
    // -ERR answers this command only; the later replies are still to come.
    if (!read && m_session.GetLastFailure() != EMailFailure::ServerError)
        Break();
    return read;
}

void CPop3Pipeline::Break()
{
    // Replies to commands already handed over may still come; nothing else
    // may take them for its own.
    if (m_handedOver > 0)
        m_session.m_connection.Close();
    m_broken = true;
    m_commands.clear();
    m_handedOver = 0;
    m_bytes = 0;
    m_queued.clear();
}
