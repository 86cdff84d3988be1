#pragma once

#include "mail/decode/DecodedBytes.h"

#include <string_view>

// Quoted-printable of RFC 2045 section 6.7, used for the "Q" encoded words of
// RFC 2047. Built from one text; holds the decoded bytes on success, or no
// data and size 0 when an "=" is not followed by two hex digits or a line
// break.
class CQPDecoder : public CDecodedBytes
{
public:
    explicit CQPDecoder(std::string_view text);

private:
    bool Decode(std::string_view text);
};
