#pragma once

#include "servers/ConnectedSession.h"
#include "servers/MailServerValue.h"
#include "servers/ScriptedLineServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// A POP3 or IMAP session talking to a scripted line server, one server read
// per piece of a split reply. The connection has a 10 s time-out as a
// safety net only: no test waits for it unless it says so.
//
//     CPop3Dialogue dialogue(LoggedIn({Client("STAT \r\n"), Server("+OK 2 300\r\n")}));
//     ASSERT_TRUE(dialogue.Session().Login());
//     ASSERT_TRUE(dialogue.Session().Stat());
//     EXPECT_THAT(dialogue.Finish(), ElementsAre("USER bob\r\n", "PASS secret\r\n", "STAT \r\n"));
//
// Made and used on the test's thread.
template <typename TSession>
class CSessionDialogue
{
public:
    explicit CSessionDialogue(CScriptedLineServer::CScript script,
                              const std::string& address = "127.0.0.1",
                              const std::string& user = "bob",
                              const std::string& password = "secret")
        : m_server(std::move(script), address)
        , m_session(std::make_unique<CConnectedSession<TSession>>(
              MailServerAt(address, m_server.Port(), EMailSecurity::None, user, password)))
    {
        Connection().SetTimeout(10000);
        Connection().SetStreamLayer(m_server.MakeClientLayer());
    }

    TSession& Session() { return *m_session; }
    CMailConnection& Connection() { return m_session->Connection(); }
    CScriptedLineServer& ScriptServer() { return m_server; }

    // Ends the session (which closes the connection), waits for the server
    // to see the end, checks that the script was kept, and returns every
    // line the server received.
    std::vector<std::string> Finish()
    {
        m_session.reset();
        EXPECT_TRUE(m_server.WaitUntilFinished());
        EXPECT_THAT(m_server.Problems(), ::testing::IsEmpty());
        return m_server.CommandLog();
    }

private:
    CScriptedLineServer m_server;
    std::unique_ptr<CConnectedSession<TSession>> m_session;
};

class CPop3Session;
class CImapSession;
using CPop3Dialogue = CSessionDialogue<CPop3Session>;
using CImapDialogue = CSessionDialogue<CImapSession>;
