#pragma once

#include "mail/decode/DecodedBytes.h"

#include <string_view>

// Base64 of RFC 2045 section 6.8, as found in the "B" encoded words of
// RFC 2047. Built from one text; holds the decoded bytes on success, or no
// data and size 0 when the text is not valid base64.
class CBase64Decoder : public CDecodedBytes
{
public:
    explicit CBase64Decoder(std::string_view text);

private:
    bool Decode(std::string_view text);
};
