#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What still tells a message apart once its UID no longer does: when a server
// gives INBOX a new UIDVALIDITY (RFC 3501, section 2.3.1.1), the UIDs of the
// last check name nothing, but a message keeps its Message-ID field (RFC
// 5322, section 3.6.4) and its INTERNALDATE. Courier gives a Maildir that no
// client opened read-write a new UIDVALIDITY at every session, and GNU
// Mailutils imap4d does the same while any message lacks its stored UID.
//
// The fingerprint of a message is 64 bits, never 0 (0 stands for "none
// known"):
//
//   with a Message-ID:     FNV-1a (64 bits) of "M", the Message-ID without
//                          blanks and line breaks, NUL, and the INTERNALDATE
//                          as seconds since 1970 UTC (8 bytes, little-endian;
//                          "?" when the date cannot be read)
//   without a Message-ID:  FNV-1a of "S", RFC822.SIZE (4 bytes, little-endian)
//                          and the INTERNALDATE (8 bytes, little-endian); none
//                          when either is missing
//
// A hash of 0 counts as 1. The size is left out where a Message-ID is given:
// imap4d writes its own headers (X-UID, Status) into a message once any
// client opens the mailbox read-write, which changes RFC822.SIZE along with
// UIDVALIDITY; Message-ID and INTERNALDATE stay. A message without a
// Message-ID has nothing better than its size and date.
//
// Stored in the MailImap records: the bytes hashed never change.
std::uint64_t ImapMessageFingerprint(std::string_view messageId, std::optional<std::uint32_t> size,
                                     std::optional<std::int64_t> internalDate);

// The value of the first Message-ID field of a header block (the fields and
// the blank line after them, as BODY[HEADER.FIELDS (...)] gives them), with
// its folding undone and every blank dropped; empty when there is none. The
// name matches without regard to case; the value is kept to 998 bytes, the
// longest line RFC 5322 allows.
std::string ImapMessageIdOf(std::string_view headerBlock);

// INTERNALDATE ("17-Jul-1996 02:44:25 -0700", RFC 3501, section 9,
// date-time; the day may be padded with a blank) as seconds since 1970 UTC;
// nothing for a text that is no such date.
std::optional<std::int64_t> ImapInternalDateSeconds(std::string_view text);
