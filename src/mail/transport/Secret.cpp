#include "mail/transport/Secret.h"

#include <openssl/crypto.h>

void WipeBytes(void* data, std::size_t size)
{
    if (data != nullptr && size > 0)
        OPENSSL_cleanse(data, size);
}

void WipeText(std::string& text)
{
    // Bytes past the size may still hold an earlier, longer content (or, in
    // a short string, what a move left behind): the whole capacity goes.
    text.resize(text.capacity());
    WipeBytes(text.data(), text.size());
    text.clear();
}

CSecret::CSecret(std::string_view text)
{
    m_text.assign(text);
}

CSecret::CSecret(CSecret&& other) noexcept
    : m_text(std::move(other.m_text))
{
    // A short string is moved by copying its bytes, which stay in the
    // other's inline buffer.
    WipeText(other.m_text);
}

CSecret& CSecret::operator=(CSecret&& other) noexcept
{
    if (this != &other) {
        Wipe();
        m_text = std::move(other.m_text);
        WipeText(other.m_text);
    }
    return *this;
}
