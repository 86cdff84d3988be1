#pragma once

class CAccountReporter;
class CNewMailList;
class COptions;

// Looks through the new messages of one account check for download commands
// in their subjects and hands each valid URL to the reporter, one at a time, in
// list order, waiting for each hand-off. With "Authority" on, a command must
// carry the stored password (-psw, compared without regard to case); when the
// stored password cannot be decrypted, no command passes (both from
// `options`). Runs on the account's thread.
void RunDownloadAgent(const CNewMailList& list, const COptions& options,
                      CAccountReporter& reporter);
