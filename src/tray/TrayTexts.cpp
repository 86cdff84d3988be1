#include "tray/TrayTexts.h"

namespace {

using T = ETrayText;

constexpr SStringEntry kEnglish[] = {
    {T::TipStopped, "Postlark_Stoped!"},
    {T::TipSleeping, "Postlark_Sleeping."},
    {T::TipChecking, "Postlark_Checking..."},
    {T::TipNewMail, "Postlark_New mail arrived!"},
    {T::MenuLaunchMailer, "Launch Mailer"},
    {T::MenuCheckNow, "Check Now"},
    {T::MenuAllAccounts, "All Accounts"},
    {T::MenuAutoCheck, "Auto Check"},
    {T::MenuStop, "Stop"},
    {T::MenuPreferences, "Preferences..."},
    {T::MenuHelp, "Help"},
    {T::MenuAbout, "About..."},
    {T::MenuExit, "Exit"},
    {T::FirstTip, "Mail Checker"},
    {T::NoTray, "Postlark lives in the notification area (system tray), but this desktop has "
                "none. Start a panel with a notification area, then start Postlark again."},
    {T::NewMailSummary, "%1 new mail(s) — %2"},
};

constexpr SStringEntry kChinese[] = {
    {T::TipStopped, "Postlark_停止!"},
    {T::TipSleeping, "Postlark_睡眠."},
    {T::TipChecking, "Postlark_正在检查..."},
    {T::TipNewMail, "Postlark_您有新邮件!"},
    {T::MenuLaunchMailer, "启动邮件程序"},
    {T::MenuCheckNow, "立即检查"},
    {T::MenuAllAccounts, "所有账号"},
    {T::MenuAutoCheck, "自动检查"},
    {T::MenuStop, "停止"},
    {T::MenuPreferences, "个人喜好设置..."},
    {T::MenuHelp, "帮助"},
    {T::MenuAbout, "关于..."},
    {T::MenuExit, "退出"},
    {T::FirstTip, "Mail Checker"},
    {T::NoTray, "Postlark 在通知区域(系统托盘)中运行, 但当前桌面没有通知区域. "
                "请先启动带通知区域的面板, 然后再启动 Postlark."},
    {T::NewMailSummary, "%1 封新邮件 — %2"},
};

constexpr CStringTable kTexts(kEnglish, kChinese);

} // namespace

const CStringTable& TrayTexts()
{
    return kTexts;
}

std::string TrayText(ETrayText id)
{
    return kTexts.Get(static_cast<unsigned>(id));
}

std::string TrayText(ETrayText id, CStringTable::ELanguage language)
{
    return kTexts.Get(static_cast<unsigned>(id), language);
}
