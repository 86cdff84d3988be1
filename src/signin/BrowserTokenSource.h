#pragma once

#include "settings/SignIn.h"
#include "signin/OAuthSettings.h"
#include "signin/TokenSource.h"

#include <string>

// The access token of an account signed in in the browser (SignInInBrowser):
// the stored one while it has more than a minute to live, else a new one got
// with the stored refresh token, once per call, and stored with the refresh
// token the provider may send in place of the old one. With `renew` the
// stored access token is passed over. A refused refresh (the user revoked
// it, it expired) removes the account's tokens and asks for a new sign-in,
// unless another program refreshed meanwhile and stored newer tokens (then
// its access token is taken);
// so does an account without tokens, or tokens granted to another endpoint
// or client id than the settings now name.
//
// Made for one check and used on its thread; the token endpoint's wait ends
// on the thread's stop.
class CBrowserTokenSource : public CTokenSource
{
public:
    // An access token that expires sooner than this is refreshed first.
    static constexpr long long kExpiryMarginSeconds = 60;

    CBrowserTokenSource(std::string alias, SSignIn signIn, SOAuthSettings settings = {});

    ETokenFailure GetAccessToken(bool renew, CSecret& token, std::string& error) override;

private:
    std::string m_alias;
    SSignIn m_signIn;
    SOAuthSettings m_settings;
};
