/*
 * Builds the text of one account's new-mail notification. Make formats the summary, then walks the
 * list from its end and turns each new entry into one line, passing sender and subject through
 * CleanText, which flattens text to one bounded line. PlainBody joins those lines, and MarkupBody
 * escapes that same join.
 */
#include "tray/NewMailNotice.h"

#include "base/Utf8Text.h"
#include "engine/NewMailList.h"
#include "engine/SenderName.h"
#include "tray/TrayTexts.h"

namespace {

// Puts a line feed only between lines, so no line feed trails the text; an empty vector gives an
// empty string.
std::string Join(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines) {
        if (!out.empty())
            out += '\n';
        out += line;
    }
    return out;
}

} // namespace

std::string CNewMailNotice::CleanText(const std::string& text, std::size_t maxChars)
{
    // Code points, each control or invisible one a blank, runs of blanks one.
    std::vector<char32_t> codes;
    for (std::size_t at = 0; at < text.size();) {
        char32_t code = 0;
        const std::size_t length = DecodeUtf8At(text, at, code);
        if (length == 0) {
            code = 0xfffd;
            // An undecodable byte becomes U+FFFD, and decoding resumes at the next byte.
            at += 1;
        } else {
            at += length;
        }
        if (IsHiddenOrControl(code))
            code = ' ';
        // A blank is dropped when nothing precedes it or a blank does, so leading blanks vanish
        // and runs shrink to one.
        if (code == ' ' && (codes.empty() || codes.back() == ' '))
            continue;
        codes.push_back(code);
    }
    while (!codes.empty() && codes.back() == ' ')
        codes.pop_back();
    // When maxChars is 0, the text is never cut.
    if (codes.size() > maxChars && maxChars > 0) {
        // Makes room for the ellipsis. For example, "Hi there" with maxChars 4 keeps "Hi ", drops
        // the blank and gives "Hi…", 3 code points.
        codes.resize(maxChars - 1);
        while (!codes.empty() && codes.back() == ' ')
            codes.pop_back();
        codes.push_back(0x2026); // …
    }
    std::string out;
    for (char32_t code : codes)
        AppendUtf8(out, code);
    return out;
}

std::string CNewMailNotice::SenderName(const std::string& from)
{
    return CleanText(SenderDisplayName(from), kMaxSenderChars);
}

std::string CNewMailNotice::EscapeMarkup(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    // Works byte by byte; every byte of a multibyte UTF-8 sequence is 0x80 or above, so none is
    // ever taken for & < >.
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out.push_back(c); break;
        }
    }
    return out;
}

std::string CNewMailNotice::MarkupBody() const
{
    return EscapeMarkup(PlainBody());
}

std::string CNewMailNotice::PlainBody() const
{
    return Join(lines);
}

CNewMailNotice CNewMailNotice::Make(const std::string& alias, int newCount,
                                    const CNewMailList& list)
{
    return Make(alias, newCount, list, CStringTable::UserLanguage());
}

CNewMailNotice CNewMailNotice::Make(const std::string& alias, int newCount,
                                    const CNewMailList& list, CStringTable::ELanguage language)
{
    CNewMailNotice notice;
    notice.alias = alias;
    notice.summary =
        CStringTable::Format(TrayText(ETrayText::NewMailSummary, language),
                             std::to_string(newCount), CleanText(alias, kMaxAliasChars));
    // The list runs in mailbox order, newest last; older messages are in it
    // when the window lists all of them.
    for (int i = list.GetCount() - 1; i >= 0 && notice.lines.size() < kMaxLines; --i) {
        const CNewMailEntry* entry = list.GetAt(i);
        if (!entry->m_bNew)
            continue;
        const std::string sender = SenderName(entry->GetSender());
        const std::string subject = CleanText(entry->GetSubject(), kMaxSubjectChars);
        // An entry with neither sender nor subject adds no line and does not count toward
        // kMaxLines.
        if (sender.empty() && subject.empty())
            continue;
        if (sender.empty())
            notice.lines.push_back(subject);
        else if (subject.empty())
            notice.lines.push_back(sender);
        else
            notice.lines.push_back(sender + ": " + subject);
    }
    return notice;
}
