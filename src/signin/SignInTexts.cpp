/*
 * Holds the sign-in messages in two languages and looks them up by ESignInText. Each table pairs
 * an id with its text, and kTexts joins the two tables. SignInText passes an id to the table's Get
 * as an unsigned number.
 */
#include "signin/SignInTexts.h"

namespace {

using T = ESignInText;

// %1 and %2 mark where values go, and each entry in the other table must keep the same marks. Page
// in LoopbackRedirect.cpp puts PageSignedIn and PageNotSignedIn into the HTML as they are, so
// these texts must hold no markup characters.
constexpr SStringEntry kEnglish[] = {
    {T::NoTokenCommand, "No token command is set! Open Preferences and enter it."},
    {T::TokenCommandNotStarted, "The token command could not be started: %1"},
    {T::TokenCommandFailed, "The token command failed (exit status %1): %2"},
    {T::TokenCommandSilent, "The token command printed no access token."},
    {T::TokenCommandTimedOut, "The token command did not finish within %1 seconds."},
    {T::TokenCommandTooLong, "The token command printed more than an access token can be."},
    {T::MethodNotOffered, "This sign-in method is not available in this version of Postlark."},
    {T::UnknownProvider,
     "The sign-in provider is not known. Open Preferences and choose it again."},
    {T::NoClientId, "No client ID is set for the sign-in! Open Preferences and enter it."},
    {T::EndpointNotHttps, "The provider's sign-in addresses must begin with https://."},
    {T::NoScopes, "No scopes are set for the sign-in! Open Preferences and enter them."},
    {T::NotSignedIn, "Sign in to this account in the browser (again)."},
    {T::GrantRefused,
     "The provider no longer accepts this account's sign-in. Sign in in the browser again."},
    {T::ClientRefused, "The provider does not accept the client ID. Check it in Preferences."},
    {T::ScopeRefused, "The provider does not grant the access asked for (the scopes)."},
    {T::ProviderRefused, "The provider refused the sign-in."},
    {T::ConsentRefused, "The access was not allowed in the browser."},
    {T::ProviderUnreachable, "The provider's sign-in server could not be reached: %1"},
    {T::ProviderTimedOut, "The provider's sign-in server did not answer within %1 seconds."},
    {T::ProviderServerError,
     "The provider's sign-in server failed (HTTP status %1). Try again later."},
    {T::ProviderAnswerUnreadable,
     "The provider's sign-in server sent an answer that could not be read."},
    {T::ProviderAnswerTooLong,
     "The provider's sign-in server sent more than a sign-in answer can be."},
    {T::StateMismatch,
     "The browser came back from a sign-in that Postlark did not start. Nothing was stored."},
    {T::RedirectWithoutCode, "The browser came back without the provider's answer."},
    {T::BrowserNotWaited, "Postlark cannot wait for the browser to come back."},
    {T::BrowserNotOpened, "The browser could not be opened for the sign-in."},
    {T::BrowserTimedOut, "The sign-in in the browser was not finished within %1 minutes."},
    {T::TokensNotStored, "The sign-in worked, but its tokens could not be stored."},
    {T::PageSignedIn, "Postlark is signed in. You can close this page."},
    {T::PageNotSignedIn, "Postlark is not signed in. Postlark tells why."},
};

// Lists the same ids in the same order, with the same % marks, as the English table, so the two
// tables can be compared line by line.
constexpr SStringEntry kChinese[] = {
    {T::NoTokenCommand, "没有设置令牌命令! 请打开个人喜好设置输入命令."},
    {T::TokenCommandNotStarted, "无法启动令牌命令: %1"},
    {T::TokenCommandFailed, "令牌命令失败 (退出状态 %1): %2"},
    {T::TokenCommandSilent, "令牌命令没有输出访问令牌."},
    {T::TokenCommandTimedOut, "令牌命令未在 %1 秒内结束."},
    {T::TokenCommandTooLong, "令牌命令输出的内容超过了访问令牌的长度."},
    {T::MethodNotOffered, "此版本的 Postlark 不提供这种登录方式."},
    {T::UnknownProvider, "未知的登录提供商. 请打开个人喜好设置重新选择."},
    {T::NoClientId, "没有设置登录的客户端 ID! 请打开个人喜好设置输入."},
    {T::EndpointNotHttps, "提供商的登录地址必须以 https:// 开头."},
    {T::NoScopes, "没有设置登录的权限范围! 请打开个人喜好设置输入."},
    {T::NotSignedIn, "请在浏览器中(重新)登录此账号."},
    {T::GrantRefused, "提供商不再接受此账号的登录. 请在浏览器中重新登录."},
    {T::ClientRefused, "提供商不接受此客户端 ID. 请在个人喜好设置中检查."},
    {T::ScopeRefused, "提供商不授予所请求的访问权限 (权限范围)."},
    {T::ProviderRefused, "提供商拒绝了登录."},
    {T::ConsentRefused, "在浏览器中没有允许访问."},
    {T::ProviderUnreachable, "无法连接提供商的登录服务器: %1"},
    {T::ProviderTimedOut, "提供商的登录服务器未在 %1 秒内回答."},
    {T::ProviderServerError, "提供商的登录服务器出错 (HTTP 状态 %1). 请稍后再试."},
    {T::ProviderAnswerUnreadable, "提供商的登录服务器发来的回答无法读取."},
    {T::ProviderAnswerTooLong, "提供商的登录服务器发来的内容超过了登录回答的长度."},
    {T::StateMismatch, "浏览器从一个不是 Postlark 发起的登录返回. 没有保存任何内容."},
    {T::RedirectWithoutCode, "浏览器返回时没有带回提供商的回答."},
    {T::BrowserNotWaited, "Postlark 无法等待浏览器返回."},
    {T::BrowserNotOpened, "无法打开浏览器进行登录."},
    {T::BrowserTimedOut, "浏览器中的登录未在 %1 分钟内完成."},
    {T::TokensNotStored, "登录成功, 但无法保存其令牌."},
    {T::PageSignedIn, "Postlark 已登录. 您可以关闭此页面."},
    {T::PageNotSignedIn, "Postlark 没有登录. Postlark 会说明原因."},
};

// Built at compile time, so lookups need no setup before first use.
constexpr CStringTable kTexts(kEnglish, kChinese);

} // namespace

// Returns the single shared table by reference; it lives as long as the program.
const CStringTable& SignInTexts()
{
    return kTexts;
}

std::string SignInText(ESignInText id)
{
    // Converts the scoped enum to unsigned, so the id's enum value is the key passed to Get.
    return kTexts.Get(static_cast<unsigned>(id));
}
