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
    {T::NoTray, "This desktop has no notification area (system tray), so Postlark shows this "
                "window instead. Closing it keeps Postlark checking; start Postlark again to "
                "bring it back. A panel with a notification area that starts later takes over."},
    {T::StatusCaption, "Status"},
    {T::StatusColumnAccount, "Account"},
    {T::StatusColumnState, "State"},
    {T::StatusColumnLastCheck, "Last check"},
    {T::StatusColumnNew, "New"},
    {T::StatusNotChecked, "Not checked yet"},
    {T::StatusOk, "OK"},
    {T::StatusFailed, "Failed: %1"},
    {T::StatusStopped, "Stopped: mail is checked when you choose Check Now."},
    {T::StatusSleeping, "Checking automatically at the set interval."},
    {T::StatusChecking, "Checking..."},
    {T::StatusNewMail, "%1 new mail(s) waiting for the mail program."},
    {T::StatusNoAccounts, "No accounts yet: add one in Preferences."},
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
    {T::NoTray, "当前桌面没有通知区域(系统托盘), 所以 Postlark 显示这个窗口. 关闭窗口后 "
                "Postlark 仍继续检查; 再次启动 Postlark 即可重新显示. 之后启动的带通知区域的面板"
                "会接替这个窗口."},
    {T::StatusCaption, "状态"},
    {T::StatusColumnAccount, "账号"},
    {T::StatusColumnState, "状态"},
    {T::StatusColumnLastCheck, "上次检查"},
    {T::StatusColumnNew, "新邮件"},
    {T::StatusNotChecked, "尚未检查"},
    {T::StatusOk, "正常"},
    {T::StatusFailed, "失败: %1"},
    {T::StatusStopped, "已停止: 选择\"立即检查\"时检查邮件."},
    {T::StatusSleeping, "按设定的间隔自动检查."},
    {T::StatusChecking, "正在检查..."},
    {T::StatusNewMail, "%1 封新邮件等待邮件程序阅读."},
    {T::StatusNoAccounts, "还没有账号: 请在个人喜好设置中添加."},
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
