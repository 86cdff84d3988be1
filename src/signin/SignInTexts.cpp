#include "signin/SignInTexts.h"

namespace {

using T = ESignInText;

constexpr SStringEntry kEnglish[] = {
    {T::NoTokenCommand, "No token command is set! Open Preferences and enter it."},
    {T::TokenCommandNotStarted, "The token command could not be started: %1"},
    {T::TokenCommandFailed, "The token command failed (exit status %1): %2"},
    {T::TokenCommandSilent, "The token command printed no access token."},
    {T::TokenCommandTimedOut, "The token command did not finish within %1 seconds."},
    {T::TokenCommandTooLong, "The token command printed more than an access token can be."},
    {T::MethodNotOffered, "This sign-in method is not available in this version of Postlark."},
};

constexpr SStringEntry kChinese[] = {
    {T::NoTokenCommand, "没有设置令牌命令! 请打开个人喜好设置输入命令."},
    {T::TokenCommandNotStarted, "无法启动令牌命令: %1"},
    {T::TokenCommandFailed, "令牌命令失败 (退出状态 %1): %2"},
    {T::TokenCommandSilent, "令牌命令没有输出访问令牌."},
    {T::TokenCommandTimedOut, "令牌命令未在 %1 秒内结束."},
    {T::TokenCommandTooLong, "令牌命令输出的内容超过了访问令牌的长度."},
    {T::MethodNotOffered, "此版本的 Postlark 不提供这种登录方式."},
};

constexpr CStringTable kTexts(kEnglish, kChinese);

} // namespace

const CStringTable& SignInTexts()
{
    return kTexts;
}

std::string SignInText(ESignInText id)
{
    return kTexts.Get(static_cast<unsigned>(id));
}
