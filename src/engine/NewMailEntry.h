#pragma once

#include <cstddef>
#include <string>
#include <utility>

// One fetched message of an account check: its message number in that
// check's session, its decoded subject and sender, and whether it is new.
class CNewMailEntry
{
public:
    CNewMailEntry() = default;

    // Each text is kept without spare capacity: a header decoded long and
    // then cut holds only what is left of it.
    void SetSubject(std::string subject) { m_subject = Tight(std::move(subject)); }
    const std::string& GetSubject() const { return m_subject; }
    void SetSender(std::string sender) { m_sender = Tight(std::move(sender)); }
    const std::string& GetSender() const { return m_sender; }

    // The bytes the entry takes in memory, its texts' buffers included.
    std::size_t HeldBytes() const
    {
        return sizeof(CNewMailEntry) + HeapBytes(m_subject) + HeapBytes(m_sender);
    }

    // Set by the account check; only meaningful within its session.
    int m_nMsgNumber = 0;
    // False for an older message listed because all messages are shown.
    bool m_bNew = false;

private:
    static std::string Tight(std::string text)
    {
        text.shrink_to_fit();
        return text;
    }
    // A short text lives inside the string itself; a longer one in a buffer
    // of its capacity and its terminating NUL.
    static std::size_t HeapBytes(const std::string& text)
    {
        return text.capacity() > std::string().capacity() ? text.capacity() + 1 : 0;
    }

    std::string m_subject;
    std::string m_sender;
};
