#pragma once

#include "engine/CheckCycle.h"
#include "engine/ModalCount.h"
#include "servers/ScriptedLineServer.h"
#include "settings/Accounts.h"
#include "settings/NotifyMode.h"
#include "settings/Options.h"
#include "support/MailRecords.h"
#include "support/RecordingShell.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

// Dialogue pieces of one account check against the scripted server.
namespace script {

using CScript = CScriptedLineServer::CScript;

inline CScript Join(std::initializer_list<CScript> parts)
{
    CScript all;
    for (const CScript& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline CScript Login(const std::string& user = "u", const std::string& password = "p")
{
    return {Server("+OK ready\r\n"), Client("USER " + user + "\r\n"), Server("+OK\r\n"),
            Client("PASS " + password + "\r\n"), Server("+OK logged in\r\n")};
}

inline std::string Headers(int number, const std::string& subject)
{
    return "Subject: " + subject + "\r\nFrom: sender" + std::to_string(number) +
           "@example.org\r\n\r\n";
}

// A UIDL exchange: the server answers with one id per message, in order.
inline CScript Uidl(const std::vector<std::string>& ids)
{
    std::string listing = "+OK\r\n";
    for (std::size_t i = 0; i < ids.size(); ++i)
        listing += std::to_string(i + 1) + " " + ids[i] + "\r\n";
    return {Client("UIDL\r\n"), Server(listing + ".\r\n")};
}

// A UIDL exchange with a server that has no such command.
inline CScript NoUidl()
{
    return {Client("UIDL\r\n"), Server("-ERR unknown command\r\n")};
}

// The ids the scripted servers give unless a test names its own: each
// message's id follows from its size, so that in every dialogue the ids tell
// what the sizes tell (equal sizes give equal ids, which the check refuses).
inline std::vector<std::string> IdsFromSizes(const std::vector<std::uint32_t>& sizes)
{
    std::vector<std::string> ids;
    for (std::uint32_t size : sizes)
        ids.push_back("uid" + std::to_string(size));
    return ids;
}

// STAT and, for a mailbox that is not empty, LIST, without UIDL.
inline CScript StatListOnly(const std::vector<std::uint32_t>& sizes)
{
    std::uint64_t octets = 0;
    std::string listing = "+OK\r\n";
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        octets += sizes[i];
        listing += std::to_string(i + 1) + " " + std::to_string(sizes[i]) + "\r\n";
    }
    CScript steps = {Client("STAT \r\n"), Server("+OK " + std::to_string(sizes.size()) + " " +
                                                 std::to_string(octets) + "\r\n")};
    if (!sizes.empty()) {
        steps.push_back(Client("LIST \r\n"));
        steps.push_back(Server(listing + ".\r\n"));
    }
    return steps;
}

// STAT and, for a mailbox that is not empty, LIST and UIDL with `ids`.
inline CScript StatList(const std::vector<std::uint32_t>& sizes,
                        const std::vector<std::string>& ids)
{
    CScript steps = StatListOnly(sizes);
    if (sizes.empty())
        return steps;
    const CScript uidl = Uidl(ids);
    steps.insert(steps.end(), uidl.begin(), uidl.end());
    return steps;
}

// STAT and, for a mailbox that is not empty, LIST and UIDL with the ids that
// follow from the sizes.
inline CScript StatList(const std::vector<std::uint32_t>& sizes)
{
    return StatList(sizes, IdsFromSizes(sizes));
}

inline CScript Top(int number, const std::string& subject)
{
    return {Client("TOP " + std::to_string(number) + " 0\r\n"),
            Server("+OK\r\n" + Headers(number, subject) + ".\r\n")};
}

inline CScript Quit()
{
    return {Client("QUIT \r\n"), Server("+OK bye\r\n")};
}

} // namespace script

// A fresh store and fresh process-wide state for each engine test.
class EngineTest : public ::testing::Test
{
protected:
    void SetUp() override { g_modalCount = 0; }

    void AddAccount(const std::string& alias, unsigned port, const std::string& user = "u",
                    const std::string& password = "p", const std::string& server = "127.0.0.1")
    {
        CAccounts accounts;
        ASSERT_TRUE(accounts.Load());
        CAccount account;
        account.SetAlias(alias);
        account.SetServer(server);
        account.SetPort(static_cast<std::int32_t>(port));
        account.SetUser(user);
        account.SetPassword(password);
        accounts.Add(account);
        ASSERT_TRUE(accounts.Save());
    }

    // The stored options, as the program reads them at start-up.
    static COptions StoredOptions()
    {
        COptions options;
        EXPECT_TRUE(options.Load());
        return options;
    }

    // Stores the options (auto run stays off, so the autostart entry is not
    // touched; Save's false result for the missing entry is expected).
    void SaveOptions(const COptions& options) { COptions(options).Save(); }
    void SaveNotifyMode(const CNotifyMode& notify) { ASSERT_TRUE(CNotifyMode(notify).Save()); }

    void RunCheck(CCheckCycle& cycle, int target = -1)
    {
        ASSERT_TRUE(cycle.StartCheck(target));
        cycle.WaitForCheck();
    }

    CTempHome m_home;
    CRecordingShell m_shell;
};
