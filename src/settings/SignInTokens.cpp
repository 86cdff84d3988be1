#include "settings/SignInTokens.h"

#include "settings/PasswordProtector.h"
#include "settings/RecordArchive.h"
#include "settings/StoreKey.h"
#include "settings/StoreKeys.h"

#include <openssl/crypto.h>
#include <tuple>
#include <utility>
#include <vector>

namespace {

void WipeString(std::string& text)
{
    text.resize(text.capacity());
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

} // namespace

CSignInTokens::~CSignInTokens()
{
    Wipe();
}

void CSignInTokens::Wipe()
{
    WipeString(m_refreshToken);
    WipeString(m_accessToken);
}

bool CSignInTokens::Load()
{
    if (m_alias.empty())
        return false;
    Wipe();
    m_grant.clear();
    m_expiry = 0;
    m_unreadable = false;
    m_refreshId.clear();
    m_accessId.clear();
    m_keyringOutcome = {};
    bool read = false;
    if (!LoadRecordFromKey(kSignInKey, m_alias, *this, &read) || !read)
        return false;
    if (m_unreadable) {
        // A token that no longer decrypts is as good as none: sign in again.
        Wipe();
        return false;
    }
    const CSecretKeyring keyring;
    for (auto [id, token] :
         {std::pair{&m_refreshId, &m_refreshToken}, std::pair{&m_accessId, &m_accessToken}}) {
        if (id->empty())
            continue;
        m_keyringOutcome = keyring.Lookup(*id, *token);
        if (!m_keyringOutcome.Ok()) {
            Wipe();
            return false;
        }
    }
    return true;
}

void CSignInTokens::PlaceInKeyring()
{
    if (m_refreshId.empty() && m_accessId.empty()) {
        // A sign-in saves without loading first: the items the stored
        // tokens name are replaced, not left behind.
        CSignInTokens stored(m_alias);
        bool read = false;
        if (LoadRecordFromKey(kSignInKey, m_alias, stored, &read) && read) {
            m_refreshId = stored.m_refreshId;
            m_accessId = stored.m_accessId;
        }
    }
    const CSecretKeyring keyring;
    // Never a prompt for a save: the sign-in or refresh that saves must not
    // wait for a person; a locked keyring leaves the tokens in the store.
    const bool usable = keyring.IsRunning() && keyring.CheckDefaultUnlocked().Ok();
    for (auto [id, token, kind] : {std::tuple{&m_refreshId, &m_refreshToken, kKeyringRefreshToken},
                                   std::tuple{&m_accessId, &m_accessToken, kKeyringAccessToken}}) {
        if (usable) {
            // Items of the alias that a save could not remove while the
            // keyring was locked go now.
            std::vector<std::string> left;
            keyring.ListIds(kind, left, m_alias);
            for (const std::string& old : left) {
                if (old != *id)
                    keyring.Remove(old);
            }
        }
        if (usable && !token->empty()) {
            if (id->empty())
                *id = CSecretKeyring::NewId();
            if (!id->empty() && keyring.Store({*id, kind, m_alias}, *token).Ok())
                continue;
        }
        // Into the store; the old item, when the keyring can be reached,
        // goes (one it cannot reach holds an older token, never read again).
        if (!id->empty())
            keyring.Remove(*id);
        id->clear();
    }
}

bool CSignInTokens::Save()
{
    if (m_alias.empty())
        return false;
    PlaceInKeyring();
    return SaveRecordToKey(kSignInKey, m_alias, *this);
}

bool CSignInTokens::Remove(const std::string& alias)
{
    if (alias.empty())
        return false;
    // The items the stored fields name, without looking their tokens up.
    CSignInTokens stored(alias);
    bool read = false;
    if (LoadRecordFromKey(kSignInKey, alias, stored, &read) && read) {
        const CSecretKeyring keyring;
        for (const std::string* id : {&stored.m_refreshId, &stored.m_accessId}) {
            if (!id->empty())
                keyring.Remove(*id);
        }
    }
    CStoreKey key;
    return key.Open(EStoreRoot::User, kSignInKey) && key.DeleteValue(alias);
}

namespace {

// One token's field: its keyring item's id when the field names one (the
// token is then empty until looked up), else the token, protected.
void TransferToken(CRecordArchive& archive, std::string& token, std::string& id, bool& unreadable)
{
    if (archive.IsLoading()) {
        std::string field;
        CPasswordProtector::Transfer(archive, token, field);
        id = CPasswordProtector::KeyringId(field);
        // Unlike an account's password, a token that does not decrypt is
        // not kept for a key that may come back: the next sign-in replaces
        // it.
        if (id.empty() && !field.empty())
            unreadable = true;
        return;
    }
    if (!id.empty()) {
        archive.WriteString(CPasswordProtector::KeyringField(id));
        return;
    }
    std::string none;
    CPasswordProtector::Transfer(archive, token, none);
}

} // namespace

void CSignInTokens::Transfer(CRecordArchive& archive)
{
    archive.ExchangeString(m_grant);
    TransferToken(archive, m_refreshToken, m_refreshId, m_unreadable);
    TransferToken(archive, m_accessToken, m_accessId, m_unreadable);
    archive.ExchangeUInt32(m_expiry);
}
