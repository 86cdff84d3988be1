#pragma once

#include <functional>
#include <string>
#include <vector>

class CAccountReporter;
class CNewMailList;
class COptions;

// A download command found in a new message of a check: the message's entry
// in the check's list, and the URL to hand on.
struct SDownloadCommand
{
    int entry = 0; // index into the list
    std::string url;

    bool operator==(const SDownloadCommand&) const = default;
};

// The download commands in the subjects of the new messages of `list`, in
// list order, that `options` lets pass: with "Authority" on, a command must
// carry the stored password (-psw, compared without regard to case); when
// the stored password cannot be decrypted, no command passes.
std::vector<SDownloadCommand> FindDownloadCommands(const CNewMailList& list,
                                                   const COptions& options);

// What names message `number` of the check from one check to the next
// (CMailboxSession::GetMessageKey); empty where the server gives no id.
using FMessageKey = std::function<std::string(int number)>;

// The download agent over the new mail of one check of `alias`: hands the
// URL of each command that FindDownloadCommands finds to the reporter, one
// at a time, in list order, waiting for each hand-off, but never for a
// message it handed on before, at this check or an earlier one (however
// that check came to count it as new). The messages are kept in the
// account's CHandedOnRecord, by their key (keyOf; a message without one by
// a digest of its sender and subject, so that two such messages alike in
// both count as one), and are written there, under the account's record
// lock, before their URLs go: a hand-off is given once at most, also when
// another program checks the account at the same time or the check is
// stopped half-way. Runs on the account's thread; a stop raised while it
// waits for that lock hands nothing on.
void RunDownloadAgent(const CNewMailList& list, const std::string& alias, const FMessageKey& keyOf,
                      const COptions& options, CAccountReporter& reporter);
