#pragma once

#include "mail/pop3/Pop3Session.h"
#include "mail/transport/MailConnection.h"
#include "servers/ScriptedPop3Server.h"

#include <memory>
#include <string>
#include <vector>

// What the POP3 session tests share: a scripted dialogue with a logged-in
// start, and a session that talks to the scripted server.

using CScript = CScriptedPop3Server::CScript;

extern const std::string g_strTestUser;     // "bob"
extern const std::string g_strTestPassword; // "secret"

// The greeting and a successful USER/PASS, followed by rest.
CScript LoggedIn(CScript rest);

// A session talking to a scripted server, one server read per piece of a
// split reply. The session has a 10 s time-out as a safety net only: no test
// waits for it unless it says so.
class CDialogue
{
public:
    explicit CDialogue(CScript script, const std::string& strAddress = "127.0.0.1",
                       const std::string& strUser = g_strTestUser,
                       const std::string& strPassword = g_strTestPassword);

    CPop3Session& Session() { return *m_pSession; }
    CMailConnection& Connection() { return m_connection; }
    CScriptedPop3Server& ScriptServer() { return m_server; }

    // Ends the session (which closes the connection), waits for the server
    // to see the end, checks that the script was kept, and returns every
    // line the server received.
    std::vector<std::string> Finish();

private:
    CScriptedPop3Server m_server;
    CMailConnection m_connection;
    std::unique_ptr<CPop3Session> m_pSession;
};
