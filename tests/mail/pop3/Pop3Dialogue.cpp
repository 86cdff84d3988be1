#include "Pop3Dialogue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

const std::string g_strTestUser = "bob";
const std::string g_strTestPassword = "secret";

CScript LoggedIn(CScript rest)
{
    CScript script = {Server("+OK POP3 ready\r\n"), Client("USER bob\r\n"), Server("+OK\r\n"),
                      Client("PASS secret\r\n"), Server("+OK logged in\r\n")};
    script.insert(script.end(), rest.begin(), rest.end());
    return script;
}

CDialogue::CDialogue(CScript script, const std::string& strAddress, const std::string& strUser,
                     const std::string& strPassword)
    : m_server(std::move(script), strAddress)
{
    m_pSession = std::make_unique<CPop3Session>(strAddress, static_cast<int>(m_server.Port()),
                                                strUser, strPassword);
    m_pSession->SetTimeout(10000);
    m_pSession->SetStreamLayer(m_server.MakeClientLayer());
}

std::vector<std::string> CDialogue::Finish()
{
    m_pSession.reset();
    EXPECT_TRUE(m_server.WaitUntilFinished());
    EXPECT_THAT(m_server.Problems(), ::testing::IsEmpty());
    return m_server.CommandLog();
}
