#pragma once

#include "servers/ScriptedPop3Server.h"

#include <string>

// An IMAP server inside the test process that plays scripted dialogues: the
// scripted server's machinery (CScriptedPop3Server) knows nothing of POP3
// but its name. Each client line is checked against the script, so the
// session's tags (a1, a2, ...) and every byte of its commands are part of
// the script; a synchronizing literal shows as a line that ends in "{n}",
// the server's continuation request, then the literal's bytes and the rest
// of the command as the next line. Replies go whole, in pieces, a byte at a
// time, for ever, or stall, as the POP3 scripts do.
//
//     CScriptedImapServer server({ImapGreeting(), Client("a1 CAPABILITY\r\n"), ...});
//
// The helpers below write the common stretches of a dialogue.
class CScriptedImapServer : public CScriptedPop3Server
{
public:
    using CScriptedPop3Server::CScriptedPop3Server;
};

using CImapScript = CScriptedImapServer::CScript;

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
