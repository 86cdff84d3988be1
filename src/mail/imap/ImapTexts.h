#pragma once

#include "base/StringTable.h"

#include <string>

// The words of the IMAP session: one error text per step of CImapSession
// (in EStep order), then its two TLS failures, then what a deletion that
// could only mark its messages tells the user.
enum class EImapText : unsigned {
    ConnectFailed = 960,
    CapabilityFailed = 961,
    StartTlsFailed = 962,
    LoginRefused = 963,
    OpenFailed = 964,
    ListFailed = 965,
    HeadersFailed = 966,
    DeleteFailed = 967,
    LogoutFailed = 968,
    IdleFailed = 969,
    CertificateUnverified = 970,
    HandshakeFailed = 971,
    DeleteLeftMarked = 972,
};

// The table of the IMAP session's words in both languages.
const CStringTable& ImapTexts();
// One of the IMAP session's words in the user's language.
std::string ImapText(EImapText id);
