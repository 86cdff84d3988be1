#pragma once

#include "mail/decode/DecodedBytes.h"

#include <string_view>

// Quoted-printable of RFC 2045 section 6.7, and the "Q" encoding of RFC 2047
// encoded words built on it. Built from one text; holds the decoded bytes on
// success, or no data and size 0 when an "=" is not followed by two hex digits
// or a line break.
class CQPDecoder : public CDecodedBytes
{
public:
    // `bEncodedWord`: the text of a "Q" encoded word, in which "_" stands for
    // the blank (RFC 2047 4.2 (2)). In plain quoted-printable "_" is itself.
    explicit CQPDecoder(std::string_view text, bool bEncodedWord = false);

private:
    bool Decode(std::string_view text, bool bEncodedWord);
};
