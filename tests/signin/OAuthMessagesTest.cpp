// The pieces of the browser sign-in that read and write the wire: PKCE's
// challenge, form fields, the token endpoint's JSON read as hostile input,
// and which addresses count as endpoints.
#include "signin/FormEncoding.h"
#include "signin/JsonObject.h"
#include "signin/OAuthProvider.h"
#include "signin/Pkce.h"
#include "signin/TokenEndpoint.h"

#include <gtest/gtest.h>

#include <ctime>
#include <set>

// RFC 7636 appendix B, and the shape of fresh verifiers.
TEST(OAuthMessages, PkceChallengeAndRandomWords)
{
    EXPECT_EQ(MakeCodeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    // Base64url without padding: 0xFB 0xFF are the bits 111110 111111 1111, padded to 111100. That
    // gives the values 62, 63 and 60, written as '-', '_' and '8'.
    EXPECT_EQ(EncodeBase64Url(std::string("\xfb\xff", 2)), "-_8");
    std::set<std::string> words;
    // Twenty fresh words must all differ and use only the base64url alphabet. 32 bytes are 256
    // bits, and at 6 bits a character that rounds up to the 43 characters expected.
    for (int i = 0; i < 20; ++i) {
        const std::string word = MakeRandomWord(32);
        EXPECT_EQ(word.size(), 43u);
        EXPECT_EQ(word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                         "0123456789-_"),
                  std::string::npos);
        words.insert(word);
    }
    EXPECT_EQ(words.size(), 20u);
}

TEST(OAuthMessages, FormFields)
{
    // Only letters, digits and -._~ pass through. The blank becomes %20 rather than '+', hex is
    // upper case, and each byte of the UTF-8 é is escaped on its own.
    EXPECT_EQ(PercentEncode("a b/c?d=e&f~g.h-i_j\xc3\xa9"), "a%20b%2Fc%3Fd%3De%26f~g.h-i_j%C3%A9");
    struct SCase
    {
        const char* text;
        bool readable;
        std::map<std::string, std::string> fields;
    };
    // Readable rows show that '+' reads as a blank, empty pieces between ampersands are skipped,
    // and a name without '=' gets an empty value. Bad or cut-short percent escapes, a repeated
    // name and an empty name make the whole text unreadable.
    const SCase cases[] = {
        {"code=a%2Bb+c&state=x", true, {{"code", "a+b c"}, {"state", "x"}}},
        {"&&error=access_denied&", true, {{"error", "access_denied"}}},
        {"flag", true, {{"flag", ""}}},
        {"", true, {}},
        {"code=%zz", false, {}},
        {"code=%4", false, {}},
        {"code=1&code=2", false, {}},
        {"=value", false, {}},
    };
    for (const SCase& row : cases) {
        SCOPED_TRACE(row.text);
        std::map<std::string, std::string> fields;
        // The fields are compared only for readable rows; what a failed parse leaves in the map is
        // not checked.
        EXPECT_EQ(ParseFormFields(row.text, fields), row.readable);
        if (row.readable) {
            EXPECT_EQ(fields, row.fields);
        }
    }
}

TEST(OAuthMessages, TokenAnswersAreReadAsHostileJson)
{
    struct SCase
    {
        const char* name;
        std::string text;
        bool readable;
    };
    // Accepted: nested arrays and objects, which are skipped, and escapes including a surrogate
    // pair. Refused: a top level other than an object, text after it, a repeated name, a lone
    // surrogate, an escaped NUL, a raw tab, a leading zero, a broken literal, a missing comma, 40
    // levels of nesting, and a text of kTextLimit letters plus its 8 characters of framing.
    const SCase cases[] = {
        {"plain", R"({"access_token":"a","expires_in":3599,"ok":true,"x":null})", true},
        {"nested skipped", R"( {"scope":["a",{"b":[1,2.5e3,-0]}],"access_token":"a"} )", true},
        {"empty", "{}", true},
        {"escapes", R"({"access_token":"\u00e9\ud83d\ude00\"\\\/\n"})", true},
        {"not an object", R"(["access_token"])", false},
        {"trailing", R"({"access_token":"a"} x)", false},
        {"twice", R"({"access_token":"a","access_token":"b"})", false},
        {"lone surrogate", R"({"access_token":"\udc00"})", false},
        {"NUL escape", R"({"access_token":"a\u0000b"})", false},
        {"raw control", "{\"access_token\":\"a\tb\"}", false},
        {"unterminated", R"({"access_token":"a)", false},
        {"leading zero", R"({"expires_in":0123})", false},
        {"bad literal", R"({"ok":tru})", false},
        {"missing comma", R"({"a":1 "b":2})", false},
        {"too deep", std::string("{\"a\":") + std::string(40, '[') + std::string(40, ']') + "}",
         false},
        {"too long", "{\"a\":\"" + std::string(CJsonObject::kTextLimit, 'x') + "\"}", false},
    };
    for (const SCase& row : cases) {
        SCOPED_TRACE(row.name);
        CJsonObject object;
        EXPECT_EQ(object.Read(row.text), row.readable);
    }
    CJsonObject object;
    ASSERT_TRUE(object.Read(R"({"access_token":"\u00e9\ud83d\ude00","expires_in":3599,)"
                            R"("n":"12","big":12345678901234567890,"neg":-5})"));
    ASSERT_NE(object.String("access_token"), nullptr);
    EXPECT_EQ(*object.String("access_token"), "\xc3\xa9\xf0\x9f\x98\x80");
    // String answers null for a name whose value is a number.
    EXPECT_EQ(object.String("expires_in"), nullptr);
    long long number = 0;
    EXPECT_TRUE(object.WholeNumber("expires_in", number));
    EXPECT_EQ(number, 3599);
    // WholeNumber refuses a number written as a string, one beyond long long (12345678901234567890
    // exceeds 9223372036854775807), and a negative one.
    EXPECT_FALSE(object.WholeNumber("n", number));
    EXPECT_FALSE(object.WholeNumber("big", number));
    EXPECT_FALSE(object.WholeNumber("neg", number));
}

TEST(OAuthMessages, EndpointsAndTokens)
{
    // The scheme is matched in any case. A missing host, a blank, a fragment, the DEL byte and any
    // scheme but https are refused.
    EXPECT_TRUE(IsHttpsAddress("https://login.example.com/oauth2/token"));
    EXPECT_TRUE(IsHttpsAddress("HTTPS://login.example.com/authorize?tenant=x"));
    for (const char* bad : {"http://login.example.com/token", "https://", "https:///token",
                            "https://a.example/t oken", "https://a.example/#x", "ftp://a.example/",
                            "https://a.example/\x7f"})
        EXPECT_FALSE(IsHttpsAddress(bad)) << bad;

    // Token text may hold . - _ ~ + / and =. Empty text, blanks, line breaks, non-ASCII bytes and
    // 16385 characters are refused.
    EXPECT_TRUE(IsTokenText("ya29.a0Af-_~+/=="));
    for (const std::string& bad : {std::string(), std::string("a b"), std::string("a\nb"),
                                   std::string("\xc3\xa9"), std::string(16385, 'a')})
        EXPECT_FALSE(IsTokenText(bad));

    // A negative lifetime gives 0. 3600 s must land within a second of now plus 3600, since the
    // clock may tick between the calls. 2^40 s is held under 367 days.
    const long long now = static_cast<long long>(std::time(nullptr));
    EXPECT_EQ(ExpiryFromNow(-1), 0u);
    EXPECT_GE(static_cast<long long>(ExpiryFromNow(3600)), now + 3600);
    EXPECT_LE(static_cast<long long>(ExpiryFromNow(3600)), now + 3601);
    EXPECT_LE(static_cast<long long>(ExpiryFromNow(1LL << 40)), now + 367LL * 24 * 3600);
}
