#pragma once

#include "engine/AccountOutcome.h"

#include <cstddef>
#include <functional>
#include <string>

class CAccount;
class CAccountReporter;
class CStopSignal;
struct CCheckSettings;

// Checks one POP3 or IMAP account from login to logout, on the calling
// thread, through the account's CMailboxSession, in steps that each hand the
// next what it needs or end the check with its outcome: validate the
// account's settings; open the mailbox and list it, finding the new messages
// with the account's mail records (POP3: the UIDL ids where the server gives
// them, else the sizes; IMAP: the UIDs); plan what to do with the new mail
// from `settings` (PlanCheck); fetch the headers of the messages to be
// shown; announce (download agent, notification, sound, window); delete what
// the user ticked and log out. Long runs of POP3 TOP or DELE go out ahead of
// their replies where the server lists PIPELINING; IMAP fetches a set of
// headers with one command. Reports its own failures, and its outcome (with
// the kind of its first failure) both to the reporter (OnAccountChecked) and
// as its value.
//
// Raising `stop` (then CPendingRequest::WakeAllForStop) ends the check soon,
// from any thread: every wait of this thread ends on it (CCheckStopScope), and
// the check asks it at each step, sending nothing more to the server or the
// user once it is raised.
//
// `onNewMail` (may be empty) hears of the new mail the moment it is counted,
// before the notification, the sound and the window announce it: a mail
// client launched from one of them has then seen this mail already.
using FOnNewMail = std::function<void(int newCount)>;
CAccountOutcome CheckAccount(const CAccount& account, const CCheckSettings& settings,
                             CAccountReporter& reporter, const CStopSignal& stop,
                             const FOnNewMail& onNewMail = {});

// Error text of a header block that could not be split into fields; the
// session has none of its own for this case.
inline constexpr const char* kHeaderParseError = "Message header could not be read!";

// The longest sender or subject, in bytes, that an account check keeps per
// message. The header block itself is not kept: only these two decoded texts
// outlive the TOP that fetched them.
inline constexpr std::size_t kMaxHeaderTextBytes = 1024;

// `text` cut to at most kMaxHeaderTextBytes: at the last blank within the
// bound, else before the UTF-8 sequence that the bound would split.
std::string BoundedHeaderText(std::string text);
