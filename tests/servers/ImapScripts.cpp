/*
 * Builds the text of scripted IMAP dialogues for the scripted line server. Small helpers return
 * single steps or whole command-and-reply stretches. ImapExamined puts a greeting, LOGIN and
 * EXAMINE exchange ahead of a test's own steps. ImapUidFetch derives both the command and its
 * FETCH responses from one EImapFetch value, so the items asked and the items answered agree;
 * ImapFetchItems builds each response and wraps the header block with ImapLiteral. ImapUidSet goes
 * through the session's own set builder, so a script expects the same set string the session
 * writes.
 */
#include "servers/ImapScripts.h"

#include "mail/imap/ImapUidSet.h"

#include <limits>
#include <utility>

CDialogueStep ImapGreeting(const std::string& strCapabilities)
{
    return Server("* OK [CAPABILITY " + strCapabilities + "] ready\r\n");
}

// UIDNEXT is nExists + 1, which fits scripts whose UIDs run 1..n: nExists 2 gives UIDNEXT 3.
// bReadWrite picks the tagged line, READ-WRITE with Select or READ-ONLY with Examine.
std::string ImapOpenReply(const std::string& strTag, unsigned nExists, unsigned nUidValidity,
                          bool bReadWrite)
{
    return "* FLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft)\r\n"
           "* OK [PERMANENTFLAGS ()] Read-only mailbox.\r\n* " +
           std::to_string(nExists) + " EXISTS\r\n* 0 RECENT\r\n* OK [UIDVALIDITY " +
           std::to_string(nUidValidity) + "] UIDs valid\r\n* OK [UIDNEXT " +
           std::to_string(nExists + 1) + "] Predicted next UID\r\n" + strTag +
           (bReadWrite ? " OK [READ-WRITE] Select completed.\r\n"
                       : " OK [READ-ONLY] Examine completed.\r\n");
}

CImapScript ImapExamined(CImapScript rest, unsigned nExists, unsigned nUidValidity,
                         const std::string& strCapabilities)
{
    CImapScript script = {
        ImapGreeting(strCapabilities),
        Client("a1 LOGIN \"bob\" \"secret\"\r\n"),
        Server("a1 OK [CAPABILITY " + strCapabilities + "] Logged in\r\n"),
        Client("a2 EXAMINE INBOX\r\n"),
        Server(ImapOpenReply("a2", nExists, nUidValidity)),
    };
    // rest is taken by value, so its steps are moved rather than copied and follow the EXAMINE
    // exchange in their own order.
    for (CDialogueStep& step : rest)
        script.push_back(std::move(step));
    return script;
}

CImapScript ImapLogout(const std::string& tag)
{
    return {Client(tag + " LOGOUT\r\n"), Server("* BYE Logging out\r\n" + tag + " OK bye\r\n")};
}

std::string ImapLiteral(const std::string& text)
{
    // The count is the number of bytes of text, which is what an IMAP literal declares: "ab\r\n"
    // gives "{4}\r\nab\r\n".
    return "{" + std::to_string(text.size()) + "}\r\n" + text;
}

const std::string g_imapInternalDate = "17-Jul-1996 02:44:25 -0700";

namespace {

// The header fields each kind of fetch asks.
std::string FieldNames(EImapFetch items)
{
    switch (items) {
    case EImapFetch::Sizes: return "";
    case EImapFetch::Prints: return "MESSAGE-ID";
    case EImapFetch::Headers: return "FROM SUBJECT";
    case EImapFetch::PrintedHeaders: return "FROM SUBJECT MESSAGE-ID";
    }
    // Reached only for a value outside the four enumerators.
    return "";
}

bool WithPrint(EImapFetch items)
{
    return items == EImapFetch::Prints || items == EImapFetch::PrintedHeaders;
}

} // namespace

std::string ImapFetchItems(EImapFetch items, const CImapScriptMessage& message)
{
    std::string text = "UID " + std::to_string(message.uid);
    // RFC822.SIZE appears for every kind but Headers, and only when message.size holds a value, so
    // a script can leave it out of one response.
    if (items != EImapFetch::Headers && message.size)
        text += " RFC822.SIZE " + std::to_string(*message.size);
    if (items == EImapFetch::Sizes)
        return text;
    if (WithPrint(items))
        text += " INTERNALDATE \"" + g_imapInternalDate + "\"";
    // Prints carries only the Message-ID, so message.fields is dropped; for PrintedHeaders the
    // Message-ID line follows the FROM and SUBJECT lines.
    std::string block = items == EImapFetch::Prints ? "" : message.fields;
    if (WithPrint(items))
        block += "Message-ID: " + message.messageId + "\r\n";
    // The added CRLF is the blank line that ends a header block. For Prints and messageId "<a@b>",
    // the literal is "Message-ID: <a@b>\r\n\r\n", 21 bytes.
    return text + " BODY[HEADER.FIELDS (" + FieldNames(items) + ")] " + ImapLiteral(block + "\r\n");
}

CImapScript ImapUidFetch(const std::string& tag, const std::string& set, EImapFetch items,
                         const std::vector<CImapScriptMessage>& messages, const std::string& done)
{
    // Uses the same conditions on items as ImapFetchItems. The command asks BODY.PEEK, while the
    // response names BODY, as IMAP servers answer.
    std::string command = tag + " UID FETCH " + set + " (UID";
    if (items != EImapFetch::Headers)
        command += " RFC822.SIZE";
    if (WithPrint(items))
        command += " INTERNALDATE";
    if (items != EImapFetch::Sizes)
        command += " BODY.PEEK[HEADER.FIELDS (" + FieldNames(items) + ")]";
    std::string reply;
    for (const CImapScriptMessage& message : messages) {
        reply += "* " + std::to_string(message.number) + " FETCH (" +
                 ImapFetchItems(items, message) + ")\r\n";
    }
    // The whole reply is one server step: every FETCH line in the order of messages, then the
    // tagged OK.
    return {Client(command + ")\r\n"), Server(reply + tag + " OK " + done + "\r\n")};
}

std::string ImapUidSet(const std::vector<unsigned>& uids)
{
    // Only the first set returned is used. When none comes back, the result is an empty string.
    const std::vector<std::string> sets =
        MakeImapUidSets(std::vector<std::uint32_t>(uids.begin(), uids.end()),
                        std::numeric_limits<std::size_t>::max());
    return sets.empty() ? "" : sets[0];
}
