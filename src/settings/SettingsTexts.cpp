/*
 * Two tables of settings texts keyed by ESettingsText, English and Chinese, are joined into one
 * CStringTable.
 */
#include "settings/SettingsTexts.h"

namespace {

using T = ESettingsText;

constexpr SStringEntry kEnglish[] = {
    {T::AccountNoAlias, "Please give an alias to this account."},
    {T::AccountNoServer, "Please give the server name to this account."},
    {T::AccountNoPort, "Please give a port number to this account."},
    {T::AccountNoUser, "Please give the user name to this account."},
    {T::AccountNoPassword, "Please give the password to this account."},
    {T::AccountSameAlias, "Same alias name exists, please give a different one."},
    {T::AccountSameAccount, "Same account exists!"},
    {T::AccountPortRange, "The port must be a number from 1 to 65535."},
};

constexpr SStringEntry kChinese[] = {
    {T::AccountNoAlias, "请输入别名."},
    {T::AccountNoServer, "请输入服务器名."},
    {T::AccountNoPort, "请输入端口号."},
    {T::AccountNoUser, "请输入用户名."},
    {T::AccountNoPassword, "请输入口令."},
    {T::AccountSameAlias, "账号别名重复，请另给一个."},
    {T::AccountSameAccount, "账号有重复!"},
    {T::AccountPortRange, "端口号必须是 1 到 65535 之间的数."},
};

// Both tables list the same eight ids in the same order.
constexpr CStringTable kTexts(kEnglish, kChinese);

} // namespace

const CStringTable& SettingsTexts()
{
    return kTexts;
}

std::string SettingsText(ESettingsText id)
{
    // The enum's underlying value, 200 to 207, is the key passed to the table.
    return kTexts.Get(static_cast<unsigned>(id));
}
