/*
 * Builds POP3 scripts that open with a successful login, and runs a session against a scripted
 * server over that server's client stream layer; Finish ends the session before checking what the
 * server saw.
 */
#include "Pop3Dialogue.h"

#include "servers/MailServerValue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

const std::string g_strTestUser = "bob";
const std::string g_strTestPassword = "secret";

CScript LoggedIn(CScript rest)
{
    CScript script = {Server("+OK POP3 ready\r\n"), Client("USER bob\r\n"), Server("+OK\r\n"),
                      Client("PASS secret\r\n"), Server("+OK logged in\r\n")};
    // The caller's steps come after the login, so a script passed here never repeats the greeting
    // or the USER/PASS exchange.
    script.insert(script.end(), rest.begin(), rest.end());
    return script;
}

// m_server is declared before m_connection, so it is built first and its port exists when the
// connection's server value is made.
CDialogue::CDialogue(CScript script, const std::string& strAddress, const std::string& strUser,
                     const std::string& strPassword)
    : m_server(std::move(script), strAddress)
    , m_connection(
          MailServerAt(strAddress, m_server.Port(), EMailSecurity::None, strUser, strPassword))
{
    m_connection.SetTimeout(10000);
    m_connection.SetStreamLayer(m_server.MakeClientLayer());
    m_pSession = std::make_unique<CPop3Session>(m_connection);
}

std::vector<std::string> CDialogue::Finish()
{
    // Resetting the session first closes the connection, which the server needs before it can
    // finish.
    m_pSession.reset();
    EXPECT_TRUE(m_server.WaitUntilFinished());
    EXPECT_THAT(m_server.Problems(), ::testing::IsEmpty());
    return m_server.CommandLog();
}
