#include "engine/DownloadAgent.h"

#include "base/AsciiText.h"
#include "base/Fnv1a.h"
#include "engine/AccountRecordLock.h"
#include "engine/AccountReporter.h"
#include "engine/NewMailList.h"
#include "engine/SubjectCommand.h"
#include "settings/HandedOnRecord.h"
#include "settings/Options.h"

#include <cstdio>

namespace {

// The key of a message that the server gives no id for: "h:" and the
// digest of its sender and subject in hexadecimal. A collision only holds
// a command back.
std::string DigestKey(const CNewMailEntry& entry)
{
    const std::string fields = entry.GetSender() + '\n' + entry.GetSubject();
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx",
                  static_cast<unsigned long long>(Fnv1a64(fields)));
    return std::string("h:") + digits;
}

} // namespace

std::vector<SDownloadCommand> FindDownloadCommands(const CNewMailList& list,
                                                   const COptions& options)
{
    std::vector<SDownloadCommand> commands;
    for (int i = 0; i < list.GetCount(); ++i) {
        const CNewMailEntry* entry = list.GetAt(i);
        // Only new messages: an old one was acted on (or not) when it was new.
        if (entry == nullptr || !entry->m_bNew)
            continue;
        CSubjectCommand command(entry->GetSubject());
        if (!command.StartsWith(CSubjectCommand::kPrefix) || !command.Parse())
            continue;
        if (options.m_authority) {
            // A stored password that cannot be decrypted reads as empty; an
            // empty "-psw" must not pass for it.
            if (options.IsAuthorityPasswordUnreadable())
                continue;
            std::string password;
            if (!command.Lookup(CSubjectCommand::kPasswordOption, password) ||
                !EqualsNoCase(password, options.GetAuthorityPassword()))
                continue;
        }
        std::string url;
        if (command.Lookup(CSubjectCommand::kDownloadOption, url) && !url.empty())
            commands.push_back({i, std::move(url)});
    }
    return commands;
}

void RunDownloadAgent(const CNewMailList& list, const std::string& alias, const FMessageKey& keyOf,
                      const COptions& options, CAccountReporter& reporter)
{
    const std::vector<SDownloadCommand> commands = FindDownloadCommands(list, options);
    if (commands.empty())
        return;
    std::vector<std::string> urls;
    {
        const CAccountRecordLock lock(alias);
        if (lock.IsStopped())
            return;
        CHandedOnRecord handedOn(alias);
        handedOn.Load();
        for (const SDownloadCommand& command : commands) {
            const CNewMailEntry& entry = *list.GetAt(command.entry);
            std::string key = keyOf ? keyOf(entry.m_nMsgNumber) : std::string();
            if (!CHandedOnRecord::IsValidKey(key))
                key = DigestKey(entry);
            if (handedOn.Holds(key))
                continue;
            handedOn.Add(key);
            urls.push_back(command.url);
        }
        if (!urls.empty())
            handedOn.Save();
    }
    for (const std::string& url : urls)
        reporter.HandOffUrl(url);
}
