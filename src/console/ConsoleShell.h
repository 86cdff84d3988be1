#pragma once

#include "engine/AccountReporter.h"

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The account reporter of the console checker: no boxes, windows or sound.
// The new-mail "window" is the account's report, kept until Print() (the
// check's list itself, shared);
// a download hand-off is a line naming the URL; a failed account is a line
// on stderr, "ALIAS: text (kind)", which names the kind of its failure
// ("login refused", "connection failed", ...: FailureLogText). Every text
// that came from a server or a mail is printed through PlainConsoleText.
//
// Called from every account thread at once; one lock guards the reports.
class CConsoleShell : public CAccountReporter
{
public:
    // Hand-off lines go to `handOffStream` (stdout, or stderr under --count),
    // each account's error to `errorStream`.
    explicit CConsoleShell(std::FILE* handOffStream, std::FILE* errorStream = stderr)
        : m_handOffStream(handOffStream)
        , m_errorStream(errorStream)
    {}

    // No boxes: errors are printed once per account, with its outcome. No
    // sound and no desktop notification either.
    std::vector<int> ShowNewMailWindow(const std::shared_ptr<const CNewMailList>& list,
                                       const CNewMailWindowSettings& windowSettings) override;
    void HandOffUrl(const std::string& url) override;
    void OnAccountChecked(const std::string& alias, const CAccountOutcome& outcome) override;

    // Prints the report of each account in the order given.
    void Print(const std::vector<std::string>& aliases, std::FILE* out) const;

    // The exit status of the check (ExitStatus.h): kExitOk when no account
    // failed; kExitUnreachable when every account that failed lost its
    // connection or timed out; else kExitFailed. A stopped check is no
    // network's fault.
    int ExitStatus() const;

private:
    struct CReport
    {
        bool checked = false;
        std::optional<CCheckFailure> failure;
        int newCount = 0;
        // The check's own list, shared: printed as it is, never copied.
        std::shared_ptr<const CNewMailList> list;
    };

    std::FILE* m_handOffStream;
    std::FILE* m_errorStream;
    mutable std::mutex m_mutex;
    std::map<std::string, CReport> m_reports;
};
