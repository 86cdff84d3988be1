/*
 * Holds every word the tray shows, once in English and once in Chinese, as two constant arrays
 * joined into one CStringTable at compile time. TrayText looks an ETrayText up in that table,
 * either in the language the table picks or in one the caller names, and returns it as a
 * std::string. Texts with %1 or %2 are templates that callers fill with CStringTable::Format, as
 * the presenter does for its failing lines.
 */
#include "tray/TrayTexts.h"

namespace {

using T = ETrayText;

// Each entry pairs an ETrayText with its UTF-8 words. Where a caller passes an empty second
// argument to Format (FailingMore and FailingSummary in the presenter), the text has only %1.
// Tool-tip lines built from these, such as FailingLine with a long alias, are cut to 63 characters
// by CTrayIcon::CutTooltip.
constexpr SStringEntry kEnglish[] = {
    {T::TipStopped, "Postlark_Stopped!"},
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
    {T::FailingLine, "%1: %2"},
    {T::FailingMore, "and %1 more"},
    {T::FailingSummary, "%1 cannot be checked"},
    {T::ReasonLoginRefused, "the password was refused"},
    {T::ReasonNameNotFound, "the server's name was not found"},
    {T::ReasonConnectionRefused, "the server refused the connection"},
    {T::ReasonConnectionLost, "the server could not be reached"},
    {T::ReasonTimedOut, "the server did not answer in time"},
    {T::ReasonNotTls, "the server did not answer in SSL/TLS"},
    {T::ReasonNoStartTls, "the server does not offer STARTTLS"},
    {T::ReasonTls, "the secure connection failed"},
    {T::ReasonProtocol, "the server's reply could not be used"},
    {T::ReasonSetting, "a setting must be entered again"},
    {T::ReasonSignInNeeded, "you must sign in again"},
    {T::HintNameNotFound, "The server's name was not found: is it spelt right?"},
    {T::HintConnectionRefused,
     "The server's address answered, but nothing listens on this port: is the port right?"},
    {T::HintNotTls, "The server answered in plain text: is the port right for SSL/TLS?"},
    {T::HintNoStartTls, "The server does not offer STARTTLS: choose SSL/TLS and its port, if "
                        "the server has them."},
    {T::FirstRunSummary, "Postlark is checking your mail"},
    {T::FirstRunBody, "%1 is checked now, then every %2 minute(s) until you choose Stop. To "
                      "check at every start, turn on \"Enter auto check when start\" under "
                      "Preferences..., Options."},
    {T::NewMailSummary, "%1 new mail(s) — %2"},
};

// The Chinese entries give the same ids with the same placeholders, so one Format call serves both
// languages; FailingLine uses the full-width colon here.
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
    {T::FailingLine, "%1：%2"},
    {T::FailingMore, "另有 %1 个账号"},
    {T::FailingSummary, "无法检查 %1"},
    {T::ReasonLoginRefused, "口令被拒绝"},
    {T::ReasonNameNotFound, "找不到服务器名"},
    {T::ReasonConnectionRefused, "服务器拒绝连接"},
    {T::ReasonConnectionLost, "无法连接到服务器"},
    {T::ReasonTimedOut, "服务器没有及时回应"},
    {T::ReasonNotTls, "服务器没有用 SSL/TLS 回应"},
    {T::ReasonNoStartTls, "服务器不提供 STARTTLS"},
    {T::ReasonTls, "安全连接失败"},
    {T::ReasonProtocol, "服务器的回应无法使用"},
    {T::ReasonSetting, "需要重新输入设置"},
    {T::ReasonSignInNeeded, "需要重新登录"},
    {T::HintNameNotFound, "找不到服务器名: 是否拼写正确?"},
    {T::HintConnectionRefused, "服务器地址有回应, 但此端口没有服务: 端口是否正确?"},
    {T::HintNotTls, "服务器以明文回应: 此端口是否适用于 SSL/TLS?"},
    {T::HintNoStartTls, "服务器不提供 STARTTLS: 如果服务器支持, 请选择 SSL/TLS 及其端口."},
    {T::FirstRunSummary, "Postlark 正在检查您的邮件"},
    {T::FirstRunBody, "现在检查 %1, 之后每 %2 分钟检查一次, 直到您选择停止. 如需每次启动时都"
                      "自动检查, 请在个人喜好设置的其它选项页中打开 \"启动时进入自动检查状态\"."},
    {T::NewMailSummary, "%1 封新邮件 — %2"},
};

// Built at compile time from both arrays; the lookups below index it by the enum's underlying
// number.
constexpr CStringTable kTexts(kEnglish, kChinese);

} // namespace

const CStringTable& TrayTexts()
{
    // Hands out the whole table for callers that need more than one looked-up text.
    return kTexts;
}

std::string TrayText(ETrayText id)
{
    // Without a language argument, the table's own choice of language applies; the id is passed as
    // its unsigned number.
    return kTexts.Get(static_cast<unsigned>(id));
}

std::string TrayText(ETrayText id, CStringTable::ELanguage language)
{
    // The same lookup in the named language, whatever the table would pick by itself.
    return kTexts.Get(static_cast<unsigned>(id), language);
}
