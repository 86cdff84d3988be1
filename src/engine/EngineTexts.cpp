/*
 * Holds the engine's messages in English and Chinese, one entry per EEngineText id in each table,
 * and looks one up by the id's number.
 */
#include "engine/EngineTexts.h"

namespace {

using T = EEngineText;

// Each entry carries its id beside its text, since the ids skip numbers: 951 is followed by 955,
// and 955 by 980.
constexpr SStringEntry kEnglish[] = {
    {T::SecurityDamaged,
     "Connection security setting is damaged! Open Preferences and choose it again."},
    {T::PasswordUnreadable,
     "The stored password could not be read! Open Preferences and enter it again."},
    {T::ProtocolDamaged, "Mail protocol setting is damaged! Open Preferences and choose it again."},
    {T::SignInDamaged, "Sign-in setting is damaged! Open Preferences and choose it again."},
    {T::TokenNeedsTls,
     "An access token is sent only over TLS! Open Preferences and choose SSL/TLS or STARTTLS."},
    {T::TokenRefused, "The server refused the access token. Please sign in again."},
    {T::TokenExpired,
     "The server refused the access token as expired or revoked. Please sign in again."},
    {T::TokenScope,
     "The access token does not allow access to mail. Please sign in again and allow it."},
    {T::TokenRequest, "The server could not read the sign-in. Please sign in again."},
    {T::NoTokenMechanism,
     "The server does not take an access token (it offers neither OAUTHBEARER nor XOAUTH2)."},
    {T::KeyringLocked,
     "The desktop keyring that keeps the password stayed locked. The next check asks again."},
    {T::KeyringNotRunning,
     "The password is kept in the desktop keyring, which is not running! Start it, or open "
     "Preferences and enter the password again."},
    {T::KeyringNoPassword,
     "The desktop keyring has no password for this account! Open Preferences and enter it again."},
    {T::KeyringFailed, "The desktop keyring did not give the password. The next check asks again."},
};

// Keeps the same 14 ids in the same order as kEnglish, each with its Chinese text.
constexpr SStringEntry kChinese[] = {
    {T::SecurityDamaged, "连接安全设置已损坏! 请打开个人喜好设置重新选择."},
    {T::PasswordUnreadable, "无法读取保存的口令! 请打开个人喜好设置重新输入口令."},
    {T::ProtocolDamaged, "邮件协议设置已损坏! 请打开个人喜好设置重新选择."},
    {T::SignInDamaged, "登录方式设置已损坏! 请打开个人喜好设置重新选择."},
    {T::TokenNeedsTls, "访问令牌只通过 TLS 发送! 请打开个人喜好设置选择 SSL/TLS 或 STARTTLS."},
    {T::TokenRefused, "服务器拒绝了访问令牌. 请重新登录."},
    {T::TokenExpired, "服务器以过期或已撤销为由拒绝了访问令牌. 请重新登录."},
    {T::TokenScope, "访问令牌不允许访问邮件. 请重新登录并允许访问邮件."},
    {T::TokenRequest, "服务器无法读取登录请求. 请重新登录."},
    {T::NoTokenMechanism, "服务器不接受访问令牌 (它既不提供 OAUTHBEARER 也不提供 XOAUTH2)."},
    {T::KeyringLocked, "保存口令的桌面密钥环仍处于锁定状态. 下次检查时会再次询问."},
    {T::KeyringNotRunning,
     "口令保存在桌面密钥环中, 但密钥环没有运行! 请启动它, 或打开个人喜好设置重新输入口令."},
    {T::KeyringNoPassword, "桌面密钥环中没有此账号的口令! 请打开个人喜好设置重新输入口令."},
    {T::KeyringFailed, "桌面密钥环没有给出口令. 下次检查时会再次询问."},
};

// Built at compile time from the two tables, English first; it is file-local and reached only
// through the two functions below.
constexpr CStringTable kTexts(kEnglish, kChinese);

} // namespace

const CStringTable& EngineTexts()
{
    // For callers that want the texts in both languages rather than in the user's.
    return kTexts;
}

std::string EngineText(EEngineText id)
{
    // The enum's underlying value is the key; for example, TokenRefused asks for 982. Picking the
    // user's language is left to Get.
    return kTexts.Get(static_cast<unsigned>(id));
}
