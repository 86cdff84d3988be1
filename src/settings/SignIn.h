#pragma once

#include <cstdint>
#include <string>

class CRecordArchive;

// How an account signs in to its server. With anything but a password the
// login is SASL XOAUTH2 or OAUTHBEARER (RFC 7628) with an OAuth 2.0 access
// token, and the method says where that token comes from. The values are
// the ones the list stores.
enum class ESignInMethod : std::int32_t {
    // A damaged setting: no check signs in with it until the user chooses again.
    Unknown = -1,
    Password = 0,       // user name and password, the account's own fields
    OnlineAccounts = 1, // GNOME Online Accounts asks its provider; nothing is kept by us
    Browser = 2,        // signed in once in the browser; the refresh token is kept by us
    Command = 3,        // a command the user gives prints the access token
};

// The sign-in of one account and what its method needs. Copied with the
// account (CAccount::GetSignIn); each copy belongs to one thread.
//
// Stored beside the account list, in list order (CAccounts, the value
// "SignIn" under the Preferences key), so that the account record's own bytes
// stay what every version reads: per account int32 method, then the strings
// provider, authorization endpoint, token endpoint, client id, scopes, token
// command, online account. A list stored without it signs in with passwords.
struct SSignIn
{
    ESignInMethod method = ESignInMethod::Password;

    // Browser: "microsoft" or "google" for a built-in provider (its endpoints
    // and scopes come from the program, the two endpoint fields stay empty),
    // or empty for one the user describes with the fields below.
    std::string provider;
    std::string authorizationEndpoint; // https address
    std::string tokenEndpoint;         // https address
    // The application's registration at the provider; never a secret of ours.
    std::string clientId;
    std::string scopes; // separated by blanks, as OAuth 2.0 sends them

    // Command: the command line as the user typed it, split into program and
    // arguments without a shell.
    std::string tokenCommand;

    // OnlineAccounts: the Id of the GNOME Online Accounts account.
    std::string onlineAccount;

    bool operator==(const SSignIn&) const = default;

    // Whether the login uses an OAuth 2.0 access token (every method but a
    // password).
    bool UsesToken() const
    {
        return method != ESignInMethod::Password && method != ESignInMethod::Unknown;
    }

    static bool IsKnownMethod(std::int32_t value);

    // The fields in the order above. A method outside the known ones is
    // loaded as Unknown.
    void Transfer(CRecordArchive& archive);
};
