#pragma once

#include "settings/Record.h"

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
// Loaded and saved by the check thread that refreshes, and by the sign-in
// that makes them; each object belongs to one thread.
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
    // token is stored but cannot be decrypted (then both are empty).
    bool Load();
    // False for an empty alias, when a token cannot be protected (nothing is
    // written then), or when the store cannot be written.
    bool Save();
    // Removes the account's tokens from the store: a sign-in that was
    // refused for good, an account that signs in otherwise now.
    static bool Remove(const std::string& alias);

    std::string m_grant;
    std::string m_refreshToken;
    std::string m_accessToken;
    std::uint32_t m_expiry = 0;

    // Wipes both tokens from memory.
    void Wipe();

    void Transfer(CRecordArchive& archive) override;

private:
    std::string m_alias;
    bool m_unreadable = false;
};
