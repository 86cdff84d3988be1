#include "mail/pop3/Pop3Pipeline.h"

#include "mail/pop3/Pop3Session.h"
#include "mail/transport/MailConnection.h"

#include <algorithm>
#include <cstdio>

namespace {

// The longest command a pipeline sends, with its CR LF: both numbers at
// their largest.
constexpr std::size_t s_nLongestCommand = sizeof "TOP 2147483647 2147483647\r\n" - 1;

} // namespace

CPop3Pipeline::CPop3Pipeline(CPop3Session& session, std::size_t nWindow)
    : m_session(session)
    , m_nWindow(std::min(nWindow, WINDOW_COMMANDS))
{}

bool CPop3Pipeline::HasRoom() const
{
    const std::size_t nPending = m_queCommands.size();
    if (!IsPipelined())
        return nPending == 0;
    if (m_bBroken || nPending >= m_nWindow || m_nBytes + s_nLongestCommand > WINDOW_BYTES)
        return false;
    // A batch already begun fills up; a new one starts when enough is free.
    if (m_nSent < nPending || nPending == 0)
        return true;
    return m_nWindow - nPending >= std::max<std::size_t>(1, m_nWindow / 8);
}

void CPop3Pipeline::QueueTop(int nMessage, int nLines)
{
    Queue({true, nMessage, nLines, 0});
}

void CPop3Pipeline::QueueDele(int nMessage)
{
    Queue({false, nMessage, 0, 0});
}

void CPop3Pipeline::Queue(const SCommand& command)
{
    SCommand queued = command;
    if (IsPipelined()) {
        // The same text as the session's own Top and Dele send.
        char szCommand[s_nLongestCommand + 1];
        const int nLength =
            command.bTop
                ? std::snprintf(szCommand, sizeof szCommand, "TOP %d %d\r\n", command.nMessage,
                                command.nLines)
                : std::snprintf(szCommand, sizeof szCommand, "DELE %d\r\n", command.nMessage);
        queued.nBytes = static_cast<std::size_t>(nLength);
        m_strOut.append(szCommand, queued.nBytes);
    }
    m_nBytes += queued.nBytes;
    m_queCommands.push_back(queued);
}

bool CPop3Pipeline::ReadReply()
{
    if (m_queCommands.empty())
        return false;
    if (!IsPipelined()) {
        const SCommand command = m_queCommands.front();
        m_queCommands.pop_front();
        return command.bTop ? m_session.Top(command.nMessage, command.nLines)
                            : m_session.Dele(command.nMessage);
    }
    return Flush() && ReadOldest(true);
}

void CPop3Pipeline::DiscardReplies()
{
    // Commands never sent are simply forgotten.
    m_queCommands.resize(m_nSent);
    m_strOut.clear();
    m_nBytes = 0;
    for (const SCommand& command : m_queCommands)
        m_nBytes += command.nBytes;
    while (m_nSent > 0 && !m_bBroken)
        ReadOldest(false);
}

bool CPop3Pipeline::Flush()
{
    if (m_nSent == m_queCommands.size())
        return true;
    const int nIndex =
        m_queCommands[m_nSent].bTop ? CPop3Session::REPLY_TOP : CPop3Session::REPLY_DELE;
    const bool sent = m_session.SendCommand(m_strOut, nIndex);
    m_strOut.clear();
    if (!sent) {
        // Part of the batch may have gone out: its replies could come later
        // and be read as the replies to other commands.
        m_session.FailOutOfStep(nIndex, m_session.GetLastFailure());
        Break();
        return false;
    }
    m_nSent = m_queCommands.size();
    return true;
}

bool CPop3Pipeline::ReadOldest(bool bKeep)
{
    const SCommand command = m_queCommands.front();
    m_queCommands.pop_front();
    --m_nSent;
    m_nBytes -= command.nBytes;
    bool bRead = false;
    if (command.bTop) {
        std::string_view strLine;
        bRead = m_session.ReadStatus(CPop3Session::REPLY_TOP, true, strLine) &&
                m_session.ReadHeaderBlock(bKeep);
    } else {
        bRead = m_session.ReadSingleLine(CPop3Session::REPLY_DELE);
    }
    // -ERR answers this command only; the later replies are still to come.
    if (!bRead && m_session.GetLastFailure() != EMailFailure::ServerError)
        Break();
    return bRead;
}

void CPop3Pipeline::Break()
{
    // Replies to commands already sent may still come; nothing else may
    // take them for its own.
    if (m_nSent > 0) {
        m_session.m_connection.Close();
    }
    m_bBroken = true;
    m_queCommands.clear();
    m_nSent = 0;
    m_nBytes = 0;
    m_strOut.clear();
}
