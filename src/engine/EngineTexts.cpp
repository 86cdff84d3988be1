#include "engine/EngineTexts.h"

namespace {

using T = EEngineText;

constexpr SStringEntry kEnglish[] = {
    {T::SecurityDamaged,
     "Connection security setting is damaged! Open Preferences and choose it again."},
    {T::PasswordUnreadable,
     "The stored password could not be read! Open Preferences and enter it again."},
    {T::ProtocolDamaged, "Mail protocol setting is damaged! Open Preferences and choose it again."},
};

constexpr SStringEntry kChinese[] = {
    {T::SecurityDamaged, "连接安全设置已损坏! 请打开个人喜好设置重新选择."},
    {T::PasswordUnreadable, "无法读取保存的口令! 请打开个人喜好设置重新输入口令."},
    {T::ProtocolDamaged, "邮件协议设置已损坏! 请打开个人喜好设置重新选择."},
};

constexpr CStringTable kTexts(kEnglish, kChinese);

} // namespace

const CStringTable& EngineTexts()
{
    return kTexts;
}

std::string EngineText(EEngineText id)
{
    return kTexts.Get(static_cast<unsigned>(id));
}
