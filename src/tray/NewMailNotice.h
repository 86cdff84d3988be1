#pragma once

#include "base/StringTable.h"

#include <cstddef>
#include <string>
#include <vector>

class CNewMailList;

// What the desktop notification of one account's new mail says: a summary
// ("3 new mail(s) — Home") and one "Sender: Subject" line for each of the
// newest new messages whose headers the check fetched, newest first, at most
// kMaxLines. Senders and subjects come from mail: each is cut to a bound,
// control and invisible characters become blanks, bytes that are no UTF-8
// become U+FFFD, and the body is given escaped for servers that read markup
// (the notification server) or plain (the tray's own message).
//
// Plain C++; made on the account thread that found the mail, used on the
// main thread.
struct CNewMailNotice
{
    static constexpr std::size_t kMaxLines = 5;
    // Characters (code points), not bytes; a cut text ends in "…".
    static constexpr std::size_t kMaxSenderChars = 64;
    static constexpr std::size_t kMaxSubjectChars = 120;
    static constexpr std::size_t kMaxAliasChars = 64;

    std::string alias; // the account, as stored: the key of its notification
    std::string summary;
    std::vector<std::string> lines; // plain text

    // The lines joined by line feeds, & < > written as entities.
    std::string MarkupBody() const;
    // The lines joined by line feeds, as they are.
    std::string PlainBody() const;

    static CNewMailNotice Make(const std::string& alias, int newCount, const CNewMailList& list);
    static CNewMailNotice Make(const std::string& alias, int newCount, const CNewMailList& list,
                               CStringTable::ELanguage language);

    // `text` on one line and at most `maxChars` characters, trimmed.
    static std::string CleanText(const std::string& text, std::size_t maxChars);
    // The display name of a From field when it has one ("Ann" <ann@x>), else
    // its address (SenderDisplayName); cleaned and bounded.
    static std::string SenderName(const std::string& from);
    static std::string EscapeMarkup(const std::string& text);
};
