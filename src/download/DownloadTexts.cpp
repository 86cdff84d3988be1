/*
 * Holds the downloader's texts as two tables, one per language, each pairing an EDownloadText id
 * with its words, and answers lookups by id and language through one CStringTable.
 */
#include "download/DownloadTexts.h"

namespace {

using T = EDownloadText;

// Saved and NotSaved carry %1 and %2, which the caller fills with the file name and the folder or
// reason; both tables list the same sixteen ids in the same order.
constexpr SStringEntry kEnglish[] = {
    {T::FinishedTitle, "Download finished"},
    {T::FailedTitle, "Download failed"},
    {T::Saved, "%1 was saved in %2."},
    {T::NotSaved, "%1 was not downloaded: %2."},
    {T::WhyScheme, "only http, https and ftp addresses are downloaded"},
    {T::WhyTooMany, "too many downloads are running and waiting"},
    {T::WhyConnect, "the server could not be reached"},
    {T::WhyServer, "the server refused the request"},
    {T::WhyBroken, "the transfer broke off"},
    {T::WhyTooLarge, "the file is larger than the size limit"},
    {T::WhyWrite, "the file could not be written to the download folder"},
    {T::WhyRedirects, "too many redirections"},
    {T::WhyRedirectScheme, "a redirection led to an address that is not allowed"},
    {T::WhyTls, "the server's certificate could not be verified"},
    {T::WhyCancelled, "the download was cancelled"},
    {T::WhyOther, "an unexpected error occurred"},
};

constexpr SStringEntry kChinese[] = {
    {T::FinishedTitle, "下载完成"},
    {T::FailedTitle, "下载失败"},
    {T::Saved, "%1 已保存到 %2."},
    {T::NotSaved, "%1 未能下载: %2."},
    {T::WhyScheme, "只下载 http, https 和 ftp 地址"},
    {T::WhyTooMany, "正在进行和等待的下载太多"},
    {T::WhyConnect, "无法连接服务器"},
    {T::WhyServer, "服务器拒绝了请求"},
    {T::WhyBroken, "传输中断"},
    {T::WhyTooLarge, "文件超过大小限制"},
    {T::WhyWrite, "无法写入下载文件夹"},
    {T::WhyRedirects, "重定向次数太多"},
    {T::WhyRedirectScheme, "重定向到了不允许的地址"},
    {T::WhyTls, "无法验证服务器的证书"},
    {T::WhyCancelled, "下载已取消"},
    {T::WhyOther, "发生了意外错误"},
};

// Because it is constexpr, the table is ready before any dynamic initialisation, so lookups from
// other static initialisers find it already built.
constexpr CStringTable kTexts(kEnglish, kChinese);

} // namespace

const CStringTable& DownloadTexts()
{
    return kTexts;
}

std::string DownloadText(EDownloadText id, CStringTable::ELanguage language)
{
    // The enum's value is the table's id; for instance, WhyTls gives 619.
    return kTexts.Get(static_cast<unsigned>(id), language);
}
