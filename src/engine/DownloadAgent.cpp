#include "engine/DownloadAgent.h"

#include "base/AsciiText.h"
#include "engine/AccountReporter.h"
#include "engine/NewMailList.h"
#include "engine/SubjectCommand.h"
#include "settings/Options.h"

void RunDownloadAgent(const CNewMailList& list, const COptions& options, CAccountReporter& reporter)
{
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
            reporter.HandOffUrl(url);
    }
}
