#include "servers/ImapScripts.h"

#include <utility>

CDialogueStep ImapGreeting(const std::string& strCapabilities)
{
    return Server("* OK [CAPABILITY " + strCapabilities + "] ready\r\n");
}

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
    for (CDialogueStep& step : rest)
        script.push_back(std::move(step));
    return script;
}
