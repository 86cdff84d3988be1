/*
 * Builds the client's first SASL message for an OAuth bearer token and reads the server's error
 * challenge, on top of its own base64 coder. MakeOAuthResponse checks that each field is
 * printable, joins the fields with 0x01 separators, base64-encodes the result and wipes the plain
 * copy. ReadOAuthChallenge caps the input size, decodes it and picks out only the JSON status
 * word, which it maps to a refusal. No state is kept between calls.
 */
#include "mail/transport/OAuthSasl.h"

#include "mail/transport/Secret.h"

#include <array>

namespace {

constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives a character's 6-bit value in the order of kDigits, and -1 for any other character, '=' and
// blanks included, which DecodeBase64 then refuses.
int DigitValue(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Printable ASCII: what a bearer token (RFC 6750, section 2.1) and a user
// name in these messages may hold. The messages separate their fields with
// 0x01, so no control character may pass.
bool IsPrintable(std::string_view text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes of 0x80 and above pass; only the C0 controls and DEL are refused.
        if (byte < 0x20 || byte == 0x7F)
            return false;
    }
    return true;
}

// RFC 5801, section 4: "," and "=" in the authorization identity of the
// GS2 header are written =2C and =3D.
std::string Gs2Name(std::string_view user)
{
    // For example, a,b=c becomes a=2Cb=3Dc.
    std::string out;
    for (const char c : user) {
        if (c == ',')
            out += "=2C";
        else if (c == '=')
            out += "=3D";
        else
            out += c;
    }
    return out;
}

// The string value of "status" in a flat JSON object, when it is a short
// word of letters, digits, "_", "-" and "."; empty otherwise. No more JSON
// than that is read: nothing else of the object is used.
std::string_view StatusOf(std::string_view json)
{
    static constexpr std::string_view kKey = "\"status\"";
    // The first place where the quoted key appears is taken, wherever it stands in the text.
    const std::size_t key = json.find(kKey);
    if (key == std::string_view::npos)
        return {};
    std::size_t at = key + kKey.size();
    const auto skipBlanks = [&] {
        while (at < json.size() &&
               (json[at] == ' ' || json[at] == '\t' || json[at] == '\r' || json[at] == '\n'))
            ++at;
    };
    skipBlanks();
    if (at >= json.size() || json[at] != ':')
        return {};
    ++at;
    skipBlanks();
    if (at >= json.size() || json[at] != '"')
        return {};
    const std::size_t start = ++at;
    static constexpr std::size_t kLongestStatus = 64;
    // Up to 64 word characters are accepted: with 64, the closing quote sits at at - start == 64,
    // still inside the loop. A 65th character ends the loop and gives an empty result.
    while (at < json.size() && at - start <= kLongestStatus) {
        const char c = json[at];
        if (c == '"')
            return json.substr(start, at - start);
        const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
        if (!word)
            return {};
        ++at;
    }
    return {};
}

} // namespace

EOAuthMechanism ChooseOAuthMechanism(bool offersOAuthBearer, bool offersXOAuth2)
{
    if (offersOAuthBearer)
        return EOAuthMechanism::OAuthBearer;
    if (offersXOAuth2)
        return EOAuthMechanism::XOAuth2;
    return EOAuthMechanism::None;
}

std::string_view OAuthMechanismName(EOAuthMechanism mechanism)
{
    switch (mechanism) {
    case EOAuthMechanism::OAuthBearer: return "OAUTHBEARER";
    case EOAuthMechanism::XOAuth2: return "XOAUTH2";
    case EOAuthMechanism::None: break;
    }
    return {};
}

std::string MakeOAuthResponse(EOAuthMechanism mechanism, std::string_view user,
                              std::string_view host, int port, std::string_view token)
{
    // An empty user or host passes. Only None, an empty token, or a control byte in the user, host
    // or token gives an empty result.
    if (mechanism == EOAuthMechanism::None || token.empty() || !IsPrintable(token) ||
        !IsPrintable(user) || !IsPrintable(host))
        return {};
    std::string message;
    if (mechanism == EOAuthMechanism::OAuthBearer) {
        // RFC 7628, section 3.1: GS2 header, then key=value pairs each
        // ended by 0x01, and a final 0x01.
        message = "n,a=" + Gs2Name(user) + ",\x01";
        message += "host=";
        message += host;
        message += "\x01port=" + std::to_string(port) + "\x01";
    } else {
        message = "user=";
        message += user;
        message += '\x01';
    }
    message += "auth=Bearer ";
    message += token;
    message += "\x01\x01";
    // Only the encoded copy leaves the function; the plain message holding the token is wiped
    // before the return.
    std::string encoded = EncodeBase64(message);
    WipeText(message);
    return encoded;
}

std::string_view OAuthErrorAcknowledgement(EOAuthMechanism mechanism)
{
    return mechanism == EOAuthMechanism::OAuthBearer ? "AQ==" : "";
}

EOAuthRefusal ReadOAuthChallenge(std::string_view base64)
{
    std::string json;
    // The length cap is tested before decoding, so an oversized challenge is never decoded. A
    // decode failure is also Other.
    if (base64.size() > kOAuthChallengeLimit || !DecodeBase64(base64, json))
        return EOAuthRefusal::Other;
    // A status that StatusOf could not read comes back empty, matches none of the names and falls
    // to Other.
    const std::string_view status = StatusOf(json);
    if (status == "invalid_token" || status == "401")
        return EOAuthRefusal::InvalidToken;
    if (status == "insufficient_scope" || status == "403")
        return EOAuthRefusal::InsufficientScope;
    if (status == "invalid_request" || status == "400")
        return EOAuthRefusal::InvalidRequest;
    return EOAuthRefusal::Other;
}

std::string EncodeBase64(std::string_view bytes)
{
    std::string out;
    // Four characters for each started group of three bytes: 5 bytes reserve (5+2)/3*4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    const auto byteAt = [&bytes](std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(bytes[at]));
    };
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned n = (byteAt(i) << 16) | (byteAt(i + 1) << 8) | byteAt(i + 2);
        out += kDigits[(n >> 18) & 63];
        out += kDigits[(n >> 12) & 63];
        out += kDigits[(n >> 6) & 63];
        out += kDigits[n & 63];
    }
    // One or two bytes remain here. One byte 0x4D gives n = 0x4D0000, so the digits are 19 and 16,
    // written TQ==. Two bytes get three digits and one '='.
    const std::size_t left = bytes.size() - i;
    if (left > 0) {
        unsigned n = byteAt(i) << 16;
        if (left == 2)
            n |= byteAt(i + 1) << 8;
        out += kDigits[(n >> 18) & 63];
        out += kDigits[(n >> 12) & 63];
        out += left == 2 ? kDigits[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

bool DecodeBase64(std::string_view text, std::string& bytes)
{
    bytes.clear();
    // A length that is not a multiple of four fails at once, so each group below has exactly four
    // characters; an empty text gives no bytes and true.
    if (text.size() % 4 != 0)
        return false;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::array<int, 4> values{};
        int padding = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // Padding only at the very end, in the last one or two places.
            if (c == '=' && i + 4 == text.size() && k >= 2) {
                ++padding;
                values[k] = 0;
                continue;
            }
            // Once a '=' has been taken, any later character fails. A=== also fails, since '=' in
            // the second place has no digit value. Only xx== and xxx= are padded forms.
            if (padding > 0)
                return false;
            values[k] = DigitValue(c);
            if (values[k] < 0)
                return false;
        }
        const unsigned n =
            (static_cast<unsigned>(values[0]) << 18) | (static_cast<unsigned>(values[1]) << 12) |
            (static_cast<unsigned>(values[2]) << 6) | static_cast<unsigned>(values[3]);
        bytes += static_cast<char>((n >> 16) & 0xFF);
        // Two pads leave one byte, one pad leaves two, none leaves three: TQ== yields the single
        // byte 0x4D.
        if (padding < 2)
            bytes += static_cast<char>((n >> 8) & 0xFF);
        if (padding < 1)
            bytes += static_cast<char>(n & 0xFF);
    }
    return true;
}
