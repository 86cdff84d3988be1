#pragma once

#include "servers/ScriptedLineServer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The common stretches of an IMAP dialogue, for the scripted line server:
//
//     CScriptedLineServer server({ImapGreeting(), Client("a1 CAPABILITY\r\n"), ...});

using CImapScript = CScriptedLineServer::CScript;

// "* OK [CAPABILITY strCapabilities] ready".
CDialogueStep ImapGreeting(const std::string& strCapabilities = "IMAP4rev1 IDLE UIDPLUS");

// The greeting (capabilities in it), LOGIN "user" "password" as a1 answered
// with OK [CAPABILITY ...], EXAMINE INBOX as a2 with nExists messages and
// UIDVALIDITY nUidValidity, then rest. The next command is a3.
CImapScript ImapExamined(CImapScript rest, unsigned nExists = 2, unsigned nUidValidity = 7,
                         const std::string& strCapabilities = "IMAP4rev1 IDLE UIDPLUS");

// The untagged responses and tagged OK of EXAMINE or SELECT INBOX.
std::string ImapOpenReply(const std::string& strTag, unsigned nExists, unsigned nUidValidity,
                          bool bReadWrite = false);

// "tag LOGOUT" answered with BYE and a tagged OK.
CImapScript ImapLogout(const std::string& tag);

// A literal as servers send one: "{size}" CRLF and the text.
std::string ImapLiteral(const std::string& text);

// The INTERNALDATE of every scripted message.
extern const std::string g_imapInternalDate; // "17-Jul-1996 02:44:25 -0700"

// One message in the FETCH responses of a scripted server.
struct CImapScriptMessage
{
    unsigned number = 0; // its message sequence number
    unsigned uid = 0;
    std::optional<std::uint64_t> size; // RFC822.SIZE; none: the item is left out
    std::string messageId;             // "<...>", the header field the fingerprint reads
    std::string fields;                // the FROM and SUBJECT lines, each ending in CRLF
};

// The items of a UID FETCH, as the IMAP session asks them.
enum class EImapFetch {
    Sizes,          // the listing: UID RFC822.SIZE
    Prints,         // what a fingerprint needs: the size, INTERNALDATE, Message-ID
    Headers,        // FROM and SUBJECT
    PrintedHeaders, // FROM and SUBJECT with what a fingerprint needs
};

// The FETCH response items for `message` (inside the parentheses).
std::string ImapFetchItems(EImapFetch items, const CImapScriptMessage& message);

// "tag UID FETCH set (...)" asking `items`, answered with a FETCH
// response for each of `messages` in this order and "tag OK done".
CImapScript ImapUidFetch(const std::string& tag, const std::string& set, EImapFetch items,
                         const std::vector<CImapScriptMessage>& messages,
                         const std::string& done = "Fetch completed.");

// The UID set the session writes for `uids` (all in one command).
std::string ImapUidSet(const std::vector<unsigned>& uids);
