/*
 * Produces the random verifier and state values of a sign-in and the S256 code challenge of a
 * verifier, all in base64url without padding, built from OpenSSL's generator and SHA-256.
 */
#include "signin/Pkce.h"

#include "mail/transport/OAuthSasl.h"
#include "mail/transport/Secret.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <vector>

std::string EncodeBase64Url(std::string_view bytes)
{
    std::string text = EncodeBase64(bytes);
    // Example: 32 bytes give 44 base64 characters ending in one '=', so 43 remain.
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    for (char& c : text) {
        if (c == '+')
            c = '-';
        else if (c == '/')
            c = '_';
    }
    return text;
}

std::string MakeRandomWord(std::size_t bytes)
{
    std::vector<unsigned char> random(bytes);
    if (bytes == 0 || RAND_bytes(random.data(), static_cast<int>(bytes)) != 1)
        return {};
    std::string word =
        EncodeBase64Url(std::string_view(reinterpret_cast<const char*>(random.data()), bytes));
    // The random bytes are overwritten once they are encoded; the returned word still carries them
    // in encoded form.
    WipeBytes(random.data(), random.size());
    return word;
}

std::string MakeCodeChallenge(std::string_view verifier)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(verifier.data(), verifier.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return {};
    // SHA-256 gives 32 bytes, so a challenge is always 43 characters.
    return EncodeBase64Url(std::string_view(reinterpret_cast<const char*>(digest), length));
}
