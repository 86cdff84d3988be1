// What recognises a message once UIDVALIDITY has changed: the Message-ID
// as header blocks give it, INTERNALDATE as servers write it, and the
// fingerprint made of them, whose value is stored and so pinned here
// (computed apart from this code, with Python's own FNV-1a).
#include "mail/imap/ImapFingerprint.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(ImapFingerprint, TheMessageIdOfAHeaderBlock)
{
    struct SCase
    {
        const char* pWhy;
        std::string block;
        std::string id;
    };
    // Field names match in any case, folding and inner blanks are removed, and the first of two
    // fields wins. An empty value or "<>" gives the empty string, as does a name that only starts
    // alike or text inside another field's continuation.
    const SCase arrCases[] = {
        {"as asked", "Message-ID: <a@b.example>\r\n\r\n", "<a@b.example>"},
        {"imap4d writes the name in capitals", "MESSAGE-ID: <a@b.example>\r\n\r\n",
         "<a@b.example>"},
        {"among the other fields", "From: x@y\r\nSubject: s\r\nMessage-Id: <c@d>\r\n\r\n", "<c@d>"},
        {"folded", "Message-ID:\r\n <long.part\r\n\t@host.example>\r\nSubject: s\r\n\r\n",
         "<long.part@host.example>"},
        {"blanks inside go", "Message-ID:  < a @ b >  \r\n\r\n", "<a@b>"},
        {"the first of two", "Message-ID: <one@x>\r\nMessage-ID: <two@x>\r\n\r\n", "<one@x>"},
        {"LF alone", "Message-ID: <lf@x>\n\n", "<lf@x>"},
        {"none", "From: x@y\r\nSubject: s\r\n\r\n", ""},
        {"the blank line alone", "\r\n", ""},
        {"an empty value", "Message-ID: \r\n\r\n", ""},
        {"<> names nothing", "Message-ID: <>\r\n\r\n", ""},
        {"a field that only begins alike", "Message-IDs: <x@y>\r\n\r\n", ""},
        {"a continuation of another field", "Subject: a\r\n Message-ID: <x@y>\r\n\r\n", ""},
    };
    for (const SCase& test : arrCases) {
        SCOPED_TRACE(test.pWhy);
        EXPECT_EQ(ImapMessageIdOf(test.block), test.id);
    }
    // With its brackets the ID is 5002 characters; only the length of the result is checked, not
    // which part is kept.
    const std::string longId = "Message-ID: <" + std::string(5000, 'x') + ">\r\n\r\n";
    EXPECT_EQ(ImapMessageIdOf(longId).size(), 998u) << "kept to the longest line a mail may have";
}

TEST(ImapFingerprint, InternalDatesAsSecondsSinceTheEpoch)
{
    struct SCase
    {
        const char* pText;
        std::optional<std::int64_t> seconds;
    };
    // The first three rows are one instant: 02:44:25 at -0700 is 09:44:25 UTC, and 09:44:25 plus
    // 15:30 is 01:14:25 on the next day. A one-digit day is accepted with or without the leading
    // blank, month names in any case, and times before 1970 give negative seconds. A two-digit
    // year, a missing zone, hour 24, trailing text or the RFC 5322 date form give nullopt.
    const SCase arrCases[] = {
        {"17-Jul-1996 02:44:25 -0700", 837596665},
        {"17-Jul-1996 09:44:25 +0000", 837596665},
        {"18-Jul-1996 01:14:25 +1530", 837596665},
        {" 1-Jan-1970 00:00:00 +0000", 0},
        {"1-Jan-1970 00:00:00 +0000", 0},
        {"01-JAN-1970 00:00:01 +0000", 1},
        {"29-Feb-2024 12:00:00 +0000", 1709208000},
        {"31-Dec-1969 23:59:59 +0000", -1},
        {"15-Dec-2026 23:33:52 +0000", 1797377632},
        {"", std::nullopt},
        {"17-Jul-1996", std::nullopt},
        {"17-Xyz-1996 02:44:25 -0700", std::nullopt},
        {"17-Jul-96 02:44:25 -0700", std::nullopt},
        {"17-Jul-1996 02:44:25", std::nullopt},
        {"17-Jul-1996 24:00:00 +0000", std::nullopt},
        {"17-Jul-1996 02:44:25 -0700 extra", std::nullopt},
        {"Wed, 17 Jul 1996 02:44:25 -0700", std::nullopt},
    };
    for (const SCase& test : arrCases) {
        SCOPED_TRACE(test.pText);
        EXPECT_EQ(ImapInternalDateSeconds(test.pText), test.seconds);
    }
}

TEST(ImapFingerprint, StoredValuesNeverChange)
{
    // With a Message-ID, the calls with size 4096 and with no size give the same value. Dropping
    // the date, or giving no ID, each gives a different value.
    const std::int64_t date = 837596665; // 17-Jul-1996 02:44:25 -0700
    const std::string id = "<1234@local.machine.example>";
    EXPECT_EQ(ImapMessageFingerprint(id, 4096u, date), 0xd530415bccf7bcc7ull);
    EXPECT_EQ(ImapMessageFingerprint(id, std::nullopt, date), 0xd530415bccf7bcc7ull)
        << "the size is no part of it where a Message-ID is given";
    EXPECT_EQ(ImapMessageFingerprint(id, 4096u, std::nullopt), 0x183d5ba3007784abull);
    EXPECT_EQ(ImapMessageFingerprint("", 4096u, date), 0xc905d8a7251dcfb3ull);
}

TEST(ImapFingerprint, WhatTellsMessagesApart)
{
    const std::int64_t date = 837596665;
    const std::uint64_t one = ImapMessageFingerprint("<1@x>", 100u, date);
    EXPECT_NE(one, 0u);
    EXPECT_NE(one, ImapMessageFingerprint("<2@x>", 100u, date));
    EXPECT_NE(one, ImapMessageFingerprint("<1@x>", 100u, date + 1));
    EXPECT_EQ(one, ImapMessageFingerprint("<1@x>", 250u, date)) << "imap4d's headers change sizes";

    // Without a Message-ID the size takes part, so 100 and 101 differ. Without an ID and lacking
    // either the size or the date, the result is 0, whereas an ID without a date still gives a
    // value.
    const std::uint64_t bare = ImapMessageFingerprint("", 100u, date);
    EXPECT_NE(bare, 0u);
    EXPECT_NE(bare, ImapMessageFingerprint("", 101u, date));
    EXPECT_NE(bare, ImapMessageFingerprint("", 100u, date + 1));
    EXPECT_EQ(ImapMessageFingerprint("", std::nullopt, date), 0u) << "nothing to go by";
    EXPECT_EQ(ImapMessageFingerprint("", 100u, std::nullopt), 0u);
}

} // namespace
