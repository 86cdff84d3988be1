/*
 * Builds one constant string table that pairs each EImapText id with an English and a Chinese
 * text. It gives that table out whole through ImapTexts, or one entry at a time through ImapText.
 * ImapText looks an entry up by the enum's unsigned value.
 */
#include "mail/imap/ImapTexts.h"

namespace {

using T = EImapText;

// Each row pairs an enumerator with its text; the thirteen rows cover every enumerator of
// EImapText, from ConnectFailed to DeleteLeftMarked.
constexpr SStringEntry kEnglish[] = {
    {T::ConnectFailed, "IMAP server can not be connected!"},
    {T::CapabilityFailed, "CAPABILITY failed!"},
    {T::StartTlsFailed, "STARTTLS failed!"},
    {T::LoginRefused, "Invalid username/password combination!"},
    {T::OpenFailed, "INBOX couldn't be opened!"},
    {T::ListFailed, "Message list couldn't be retrieved!"},
    {T::HeadersFailed, "Message headers couldn't be retrieved!"},
    {T::DeleteFailed, "Messages couldn't be deleted!"},
    {T::LogoutFailed, "Error while logging out!"},
    {T::IdleFailed, "IDLE failed!"},
    {T::CertificateUnverified, "Server certificate could not be verified!"},
    {T::HandshakeFailed, "TLS handshake failed!"},
    {T::DeleteLeftMarked,
     "The ticked messages are marked as deleted but are still on the server: another mail "
     "program has marked other messages of this mailbox as deleted too, and this server can only "
     "remove all marked messages at once. Remove them in your mail program."},
};

// Kept id for id with kEnglish, in the same order, so each id has a text in both languages.
constexpr SStringEntry kChinese[] = {
    {T::ConnectFailed, "无法连接 IMAP 服务器!"},
    {T::CapabilityFailed, "CAPABILITY 失败!"},
    {T::StartTlsFailed, "STARTTLS 失败!"},
    {T::LoginRefused, "用户名或口令错误!"},
    {T::OpenFailed, "无法打开收件箱 (INBOX)!"},
    {T::ListFailed, "无法取得邮件列表!"},
    {T::HeadersFailed, "无法取得邮件头!"},
    {T::DeleteFailed, "无法删除邮件!"},
    {T::LogoutFailed, "退出登录时出错!"},
    {T::IdleFailed, "IDLE 失败!"},
    {T::CertificateUnverified, "无法验证服务器证书!"},
    {T::HandshakeFailed, "TLS 握手失败!"},
    {T::DeleteLeftMarked,
     "勾选的邮件已标记为删除，但仍留在服务器上：另一个邮件程序也将此邮箱中的其他邮件标记为删除，"
     "而此服务器只能一次清除所有已标记的邮件。请在您的邮件程序中清除它们。"},
};

// As a constexpr variable the table is constant-initialized, so it is complete before any code,
// even another file's static initializer, can call ImapTexts.
constexpr CStringTable kTexts(kEnglish, kChinese);

} // namespace

const CStringTable& ImapTexts()
{
    return kTexts;
}

std::string ImapText(EImapText id)
{
    // The key passed to Get is the enum's underlying value: LoginRefused looks up 963.
    return kTexts.Get(static_cast<unsigned>(id));
}
