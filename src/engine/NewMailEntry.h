#pragma once

#include <string>
#include <utility>

// One fetched message of an account check: its POP3 message number in that
// check's session, its decoded subject and sender, and whether it is new.
class CNewMailEntry
{
public:
    CNewMailEntry() = default;

    void SetSubject(std::string strSubject) { m_strSubject = std::move(strSubject); }
    std::string GetSubject() const { return m_strSubject; }
    void SetSender(std::string strSender) { m_strSender = std::move(strSender); }
    std::string GetSender() const { return m_strSender; }

    // Set by the account check; only meaningful within its session.
    int m_nMsgNumber = 0;
    // False for an older message listed because all messages are shown.
    bool m_bNew = false;

private:
    std::string m_strSubject;
    std::string m_strSender;
};
