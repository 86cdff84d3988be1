#pragma once

class CAccount;
class CCheckerShell;

// Checks one POP3 account from login to logout, on the calling thread: finds
// the new messages with the account's mail record, fetches the headers of
// the messages to be shown, runs the download agent, notifies through the
// shell and logs out. Reads g_options and g_notifyMode as the check thread
// loaded them; adds to g_newMailCount. Reports its own failures.
void CheckAccount(const CAccount& account, CCheckerShell& shell);

// Error text of a header block that could not be split into fields; the
// session has none of its own for this case.
inline constexpr const char* kHeaderParseError = "Message header could not be read!";
