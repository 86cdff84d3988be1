#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Overwrites `size` bytes at `data` in a way the compiler cannot leave out as
// a dead store: for buffers that held a password before they are reused or
// freed.
void WipeBytes(void* data, std::size_t size);
// Overwrites every byte `text` holds, up to its capacity, then empties it;
// its buffer stays allocated.
void WipeText(std::string& text);

// A sign-in secret in memory (the account's password): never copied,
// overwritten when it is wiped, replaced or destroyed, and a move leaves none
// of its bytes behind in the object moved from.
//
// Owned by whatever holds it (the server value, then the mail connection,
// then the login command that sends it), on that owner's thread.
class CSecret
{
public:
    CSecret() = default;
    // Copies `text` into one buffer of its own; the caller wipes its copy.
    explicit CSecret(std::string_view text);
    ~CSecret() { Wipe(); }
    CSecret(CSecret&& other) noexcept;
    CSecret& operator=(CSecret&& other) noexcept;
    CSecret(const CSecret&) = delete;
    CSecret& operator=(const CSecret&) = delete;

    // The secret's bytes; valid until it is wiped, replaced or moved.
    std::string_view View() const { return m_text; }
    bool IsEmpty() const { return m_text.empty(); }
    void Wipe() { WipeText(m_text); }

private:
    std::string m_text;
};
