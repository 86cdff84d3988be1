/*
 * Holds the test credentials and prefixes any POP3 script with a scripted login.
 */
#include "servers/Pop3Scripts.h"

const std::string g_strTestUser = "bob";
const std::string g_strTestPassword = "secret";

CScript LoggedIn(CScript rest)
{
    CScript script = {Server("+OK POP3 ready\r\n"), Client("USER bob\r\n"), Server("+OK\r\n"),
                      Client("PASS secret\r\n"), Server("+OK logged in\r\n")};
    // rest follows the accepted PASS.
    script.insert(script.end(), rest.begin(), rest.end());
    return script;
}
