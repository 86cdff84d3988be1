// Header blocks from the network: parsing, unfolding and RFC 2047 decoding
// of any bytes must neither crash nor read out of bounds, and the decoders
// never produce more bytes than they were given.
#include "mail/decode/Base64Decoder.h"
#include "mail/decode/MailHeader.h"
#include "mail/decode/QPDecoder.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    CMailHeader header;
    if (header.Parse(text)) {
        header.DecodeFields();
        std::string strValue;
        header.GetField("subject", strValue);
        header.GetField("from", strValue);
    }

    const CBase64Decoder base64(text);
    const CQPDecoder qp(text);
    if (static_cast<std::size_t>(base64.GetSize()) > size ||
        static_cast<std::size_t>(qp.GetSize()) > size) {
        __builtin_trap();
    }
    return 0;
}
