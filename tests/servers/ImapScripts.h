#pragma once

#include "servers/ScriptedLineServer.h"

#include <string>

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
