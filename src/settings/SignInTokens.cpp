#include "settings/SignInTokens.h"

#include "settings/PasswordProtector.h"
#include "settings/RecordArchive.h"
#include "settings/StoreKey.h"
#include "settings/StoreKeys.h"

#include <openssl/crypto.h>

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
    bool read = false;
    if (!LoadRecordFromKey(kSignInKey, m_alias, *this, &read) || !read)
        return false;
    if (m_unreadable) {
        // A token that no longer decrypts is as good as none: sign in again.
        Wipe();
        return false;
    }
    return true;
}

bool CSignInTokens::Save()
{
    return !m_alias.empty() && SaveRecordToKey(kSignInKey, m_alias, *this);
}

bool CSignInTokens::Remove(const std::string& alias)
{
    CStoreKey key;
    return !alias.empty() && key.Open(EStoreRoot::User, kSignInKey) && key.DeleteValue(alias);
}

void CSignInTokens::Transfer(CRecordArchive& archive)
{
    archive.ExchangeString(m_grant);
    // Unlike an account's password, a token that does not decrypt is not
    // kept for a key that may come back: the next sign-in replaces it.
    std::string unreadable;
    CPasswordProtector::Transfer(archive, m_refreshToken, unreadable);
    m_unreadable = !unreadable.empty();
    CPasswordProtector::Transfer(archive, m_accessToken, unreadable);
    m_unreadable = m_unreadable || !unreadable.empty();
    archive.ExchangeUInt32(m_expiry);
}
