#pragma once

#include "settings/StoreKeys.h"

// The keys of the store, as paths under the user's root. They are the same
// in every language, so the settings never move when the user's language
// changes, and they never change: every stored record is found by them.
inline constexpr const char* kPreferencesKey = "SOFTWARE\\Vantro\\Postlark\\Preferences\\";
// The message sizes of each account's last check (POP3 without UIDL).
inline constexpr const char* kMailRecKey = "SOFTWARE\\Vantro\\Postlark\\MailRec\\";
// The unique ids of each POP3 account's last check.
inline constexpr const char* kMailUidKey = "SOFTWARE\\Vantro\\Postlark\\MailUid\\";
// Each account's new-mail window place and size.
inline constexpr const char* kDlgSizeKey = "SOFTWARE\\Vantro\\Postlark\\DlgSize\\";
// UIDVALIDITY and the UIDs of each IMAP account's last check.
inline constexpr const char* kMailImapKey = "SOFTWARE\\Vantro\\Postlark\\MailImap\\";
// What the download agent handed on, per account.
inline constexpr const char* kHandedOnKey = "SOFTWARE\\Vantro\\Postlark\\HandedOn\\";
