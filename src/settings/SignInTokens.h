#pragma once

#include "settings/Record.h"
#include "settings/SecretKeyring.h"

#include <cstdint>
#include <string>

// The tokens a browser sign-in left for one account: the refresh token that
// gets new access tokens without the user, and the access token last had with
// the time it expires, so that each check need not ask the provider.
//
// Stored under the SignIn key as the value named after the account's alias:
// string grant (the token endpoint and the client id the tokens belong to, a
// blank between them), string refresh token, string access token, both in
// the protected form of passwords (CPasswordProtector), uint32 expiry of the
// access token (seconds since 1970, UTC; 0 when there is none). Never in the
// clear.
//
// Where the desktop keyring runs unlocked when they are saved, the tokens go
// into it instead (items of kind "refresh-token" and "access-token" for the
// alias, CSecretKeyring), and each token's field names its item as an
// account's password field does (CPasswordProtector::KeyringField); Load
// looks them up there, which may show the keyring's unlock prompt and ends on
// the thread's CKeyringStopScope. A keyring that is locked or missing at a
// save leaves the tokens in the store, protected.
//
// Loaded and saved by the check thread that refreshes, and by the sign-in
// that makes them, never by the tray's thread (the keyring's calls wait);
// each object belongs to one thread.
class CSignInTokens : public CRecord
{
public:
    CSignInTokens() = default;
    explicit CSignInTokens(const std::string& alias)
        : m_alias(alias)
    {}
    ~CSignInTokens() override;
    CSignInTokens(const CSignInTokens&) = delete;
    CSignInTokens& operator=(const CSignInTokens&) = delete;

    // False for an empty alias, when nothing readable is stored, or when a
    // token is stored but cannot be decrypted or looked up in the keyring
    // (then both are empty, and KeyringOutcome says why the keyring gave
    // none: locked, not running, stopped; NotFound for an item gone).
    bool Load();
    const SKeyringOutcome& KeyringOutcome() const { return m_keyringOutcome; }
    // False for an empty alias, when a token cannot be protected (nothing is
    // written then), or when the store cannot be written.
    bool Save();
    // Removes the account's tokens from the store, and their items from the
    // keyring: a sign-in that was refused for good, an account that signs in
    // otherwise now.
    static bool Remove(const std::string& alias);

    std::string m_grant;
    std::string m_refreshToken;
    std::string m_accessToken;
    std::uint32_t m_expiry = 0;

    // Wipes both tokens from memory.
    void Wipe();

    void Transfer(CRecordArchive& archive) override;

private:
    // Puts the tokens into the keyring when it runs unlocked, naming their
    // items in m_refreshId and m_accessId (reused, so a save replaces the
    // items); else leaves them for the store and removes the old items.
    void PlaceInKeyring();

    std::string m_alias;
    bool m_unreadable = false;
    // The keyring items that hold the tokens; empty for a token in the store.
    std::string m_refreshId;
    std::string m_accessId;
    SKeyringOutcome m_keyringOutcome;
};
