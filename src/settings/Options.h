#pragma once

#include "settings/Record.h"

#include <cstdint>
#include <string>

// The general options. Stored as the value "Options" under the Preferences
// key: interval, time-out, mail client, auto check, auto run, reserved, ignore
// errors, download agent, authority, authority password (protected like
// account passwords; plain in memory).
class COptions : public CRecord
{
public:
    std::string GetMailClient() const { return m_mailClient; }
    void SetMailClient(const std::string& path) { m_mailClient = path; }
    std::string GetAuthorityPassword() const { return m_authorityPassword; }
    // Also ends the unreadable state below: the user entered the password again.
    void SetAuthorityPassword(const std::string& text)
    {
        m_authorityPassword = text;
        m_unreadableAuthorityPassword.clear();
    }
    // The stored authority password carries the protection mark but cannot
    // be decrypted (key lost or replaced). GetAuthorityPassword is then empty
    // and must not be compared with: with "Authority" on, every download
    // command is refused until the user enters the password again. The
    // stored field is written back unchanged until then.
    bool IsAuthorityPasswordUnreadable() const { return !m_unreadableAuthorityPassword.empty(); }
    // Whether Save can protect the authority password now: true when there is
    // none to protect, else whether the key can be had or made.
    bool CanProtectPassword() const;

    // A missing or unreadable value keeps the current fields; false only when
    // the store cannot be reached.
    bool Load();
    // Stores the options, then makes the autostart entry match m_autoRun.
    // False when either step fails; turning auto run off when there is no
    // entry to remove gives false too, with the options stored all the same.
    bool Save();

    void Transfer(CRecordArchive& archive) override;

    std::int32_t m_interval = 15; // minutes between automatic checks
    std::int32_t m_timeout = 5;   // minutes a session may wait; 0: no limit
    bool m_autoCheck = false;
    bool m_autoRun = false;
    std::int32_t m_reserved = 1; // kept as loaded and written back unchanged
    bool m_ignoreErrors = true;
    bool m_downloadAgent = true;
    bool m_authority = false;

private:
    std::string m_mailClient;
    std::string m_authorityPassword;
    std::string m_unreadableAuthorityPassword; // the stored field, when it cannot be decrypted
};
