/*
 * Checks how a new-mail notice is built from an account alias, a message count and a list of
 * fetched headers. Make yields a summary in the chosen language, the alias, and up to five lines
 * for new messages. SenderName and CleanText shape the sender and subject on each line, and
 * PlainBody and MarkupBody join the lines for display. The helper Add fills the list one entry at
 * a time. The entries added last, which also carry the highest numbers, come first in the lines.
 */
#include "tray/NewMailNotice.h"

#include "engine/NewMailList.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::ElementsAre;

namespace {

// Builds one entry with the given number and new flag; sender and subject are raw header text, so
// a leading blank in them is expected to disappear from the notice.
void Add(CNewMailList& list, int number, bool isNew, const std::string& sender,
         const std::string& subject)
{
    CNewMailEntry entry;
    entry.m_nMsgNumber = number;
    entry.m_bNew = isNew;
    entry.SetSender(sender);
    entry.SetSubject(subject);
    list.Add(entry);
}

TEST(NewMailNotice, SummaryNamesCountAndAccountInBothLanguages)
{
    CNewMailList list;
    // The count passed in, not the list's size, is what the summary shows: the list here is empty,
    // yet the summary reads 3.
    EXPECT_EQ(CNewMailNotice::Make("Home", 3, list, CStringTable::ELanguage::English).summary,
              "3 new mail(s) \u2014 Home");
    EXPECT_EQ(
        CNewMailNotice::Make("Home", 3, list, CStringTable::ELanguage::SimplifiedChinese).summary,
        "3 封新邮件 \u2014 Home");
    // An alias holding "%2" is not formatted again; a line break in it goes.
    EXPECT_EQ(CNewMailNotice::Make("a%2\nb", 1, list, CStringTable::ELanguage::English).summary,
              "1 new mail(s) \u2014 a%2 b");
}

// Only new messages, newest first, at most five; an entry without sender and
// subject (headers that could not be parsed) gives no line.
TEST(NewMailNotice, LinesAreTheNewestNewMessagesWithSenderAndSubject)
{
    CNewMailList list;
    Add(list, 1, false, "old@example.org", "already seen");
    for (int n = 2; n <= 8; ++n)
        Add(list, n, true, "s" + std::to_string(n) + "@example.org",
            "subject " + std::to_string(n));
    // Entry 9 has neither sender nor subject and yields no line; 10 has only a subject and 11 only
    // a sender, and each shows that part alone, without the colon.
    Add(list, 9, true, "", "");
    Add(list, 10, true, "", " only a subject");
    Add(list, 11, true, "\"Ann Example\" <ann@example.org>", "");
    const CNewMailNotice notice =
        CNewMailNotice::Make("Home", 10, list, CStringTable::ELanguage::English);
    // Of eleven entries, 1 is not new and 9 is skipped, so the five newest left are 11, 10, 8, 7
    // and 6.
    EXPECT_THAT(notice.lines,
                ElementsAre("Ann Example", "only a subject", "s8@example.org: subject 8",
                            "s7@example.org: subject 7", "s6@example.org: subject 6"));
    EXPECT_EQ(notice.alias, "Home");

    CNewMailList none;
    EXPECT_TRUE(CNewMailNotice::Make("Home", 2, none).lines.empty())
        << "no header fetched: the summary alone";
}

TEST(NewMailNotice, SenderIsTheDisplayNameWhereThereIsOne)
{
    struct Case
    {
        const char* from;
        const char* shown;
    };
    // Each From value keeps the leading blank of a raw header; a quoted name is unquoted, an empty
    // name falls back to the address, and a folded line inside it becomes one space.
    const Case cases[] = {
        {" \"Ann Example\" <ann@example.org>", "Ann Example"},
        {" Bob <bob@example.org>", "Bob"},
        {" <carol@example.org>", "carol@example.org"},
        {" dave@example.org", "dave@example.org"},
        {" \"\" <eve@example.org>", "eve@example.org"},
        {" \"Frank\n Example\" <frank@example.org>", "Frank Example"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        EXPECT_EQ(CNewMailNotice::SenderName(c.from), c.shown);
    }
}

// Mail chooses these texts: nothing in them may become markup, a second
// line, an invisible reordering of the text or an endless notification.
TEST(NewMailNotice, HostileTextStaysOneBoundedPlainLine)
{
    struct Case
    {
        const char* why;
        std::string text;
        std::size_t max;
        std::string clean;
    };
    const std::string longWord(300, 'x');
    // Where text is cut, the ellipsis counts toward the bound, so a bound of 10 keeps 9 x's
    // followed by the ellipsis.
    const Case cases[] = {
        {"line breaks and tabs", "one\r\ntwo\tthree\n", 50, "one two three"},
        {"runs of blanks", "  a   b  ", 50, "a b"},
        {"bidirectional override", "evil\u202Etxt.exe", 50, "evil txt.exe"},
        {"zero width space", "pay\u200Bpal", 50, "pay pal"},
        {"escape sequence", "\x1b[31mred", 50, "[31mred"},
        {"bytes that are no UTF-8", "caf\xe9 ok", 50, "caf\uFFFD ok"},
        {"cut at the bound", longWord, 10, std::string(9, 'x') + "\u2026"},
        {"cut between characters, not bytes", "\u00e9\u00e9\u00e9\u00e9", 3, "\u00e9\u00e9\u2026"},
        {"four-byte characters count once", "\U0001F600\U0001F600", 2, "\U0001F600\U0001F600"},
        {"no blank before the ellipsis", "abc defgh", 5, "abc\u2026"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(CNewMailNotice::CleanText(c.text, c.max), c.clean);
    }

    CNewMailList list;
    Add(list, 1, true, longWord + "@example.org", longWord);
    const CNewMailNotice notice = CNewMailNotice::Make("Home", 1, list);
    ASSERT_EQ(notice.lines.size(), 1u);
    // Sender and subject are bounded separately by the class's two limits, each cut keeping one
    // character fewer than its limit, then the ellipsis.
    EXPECT_EQ(notice.lines[0],
              std::string(CNewMailNotice::kMaxSenderChars - 1, 'x') +
                  "\u2026: " + std::string(CNewMailNotice::kMaxSubjectChars - 1, 'x') + "\u2026");
}

TEST(NewMailNotice, MarkupBodyEscapesWhatServersReadAsMarkup)
{
    CNewMailList list;
    Add(list, 1, true, "\"A & B\" <ab@example.org>", "<b>Win</b> &amp; \"free\" 'now'");
    Add(list, 2, true, "x@example.org", "<a href=\"http://127.0.0.1/\">click</a>");
    const CNewMailNotice notice = CNewMailNotice::Make("Home", 2, list);
    // PlainBody keeps markup characters as written, while MarkupBody escapes <, > and & but leaves
    // quotes alone; message 2, the newer, comes first.
    EXPECT_EQ(notice.PlainBody(), "x@example.org: <a href=\"http://127.0.0.1/\">click</a>\n"
                                  "A & B: <b>Win</b> &amp; \"free\" 'now'");
    EXPECT_EQ(notice.MarkupBody(),
              "x@example.org: &lt;a href=\"http://127.0.0.1/\"&gt;click&lt;/a&gt;\n"
              "A &amp; B: &lt;b&gt;Win&lt;/b&gt; &amp;amp; \"free\" 'now'");
}

} // namespace
