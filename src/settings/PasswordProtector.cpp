/*
 * Encrypts and decrypts stored password fields with AES-256-GCM under a per-user key file, using
 * OpenSSL. Protect makes the key on first use through LoadOrCreateKey, while Unprotect only loads
 * it, so decrypting never creates a key. A protected field is the mark followed by base64 of
 * nonce, ciphertext and tag; a field without the mark passes through as plain text. Transfer ties
 * this to record archives: loading decrypts or keeps the field that will not decrypt, and storing
 * writes that field back or encrypts the plain password.
 */
#include "settings/PasswordProtector.h"

#include "base/DescriptorIo.h"
#include "settings/RecordArchive.h"
#include "settings/SecretKeyring.h"
#include "settings/StorePaths.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr char kMark[] = "plk1:";
// Five: the mark's characters without the terminating zero byte.
constexpr std::size_t kMarkLength = sizeof kMark - 1;
constexpr std::size_t kKeySize = 32;   // AES-256
constexpr std::size_t kNonceSize = 12; // the GCM standard nonce
constexpr std::size_t kTagSize = 16;
// Binds a ciphertext to its use, so that no other blob made with the same key
// can stand in for a password.
constexpr unsigned char kAssociatedData[] = "postlark password v1";

using Key = std::array<unsigned char, kKeySize>;

// Wipes the key from memory when it goes out of scope.
struct CKeyHolder
{
    Key key{};
    ~CKeyHolder() { OPENSSL_cleanse(key.data(), key.size()); }
};

bool ReadExactly(int fd, unsigned char* data, std::size_t size)
{
    if (!ReadAllBytes(fd, data, size))
        return false;
    // A longer file is not one of our keys.
    unsigned char extra = 0;
    // read gives 0 only at end of file, so a 33rd byte or a read error both give false.
    return ::read(fd, &extra, 1) == 0;
}

bool LoadKey(Key& key)
{
    const int fd = ::open(CStorePaths::KeyFile().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    // The file is made private again when found open to others, before the key is read from it.
    CStorePaths::MakePrivate(fd);
    const bool ok = ReadExactly(fd, key.data(), key.size());
    ::close(fd);
    return ok;
}

// Makes the key file once. The key is written whole to a private temporary
// file and then linked to its name, so that two threads or processes making it
// at the same moment agree on one key and nobody reads a half-written one.
bool LoadOrCreateKey(Key& key)
{
    // A new key is made only when loading fails.
    if (LoadKey(key))
        return true;
    const std::string file = CStorePaths::KeyFile();
    const std::string folder = CStorePaths::KeyFolder();
    if (!CStorePaths::MakeFolders(folder, 0700))
        return false;

    Key fresh{};
    if (RAND_bytes(fresh.data(), static_cast<int>(fresh.size())) != 1)
        return false;
    std::string temp = folder + "/.key-XXXXXX";
    // mkstemp replaces the X characters of temp in place, so temp then names the file it made.
    const int fd = mkstemp(temp.data()); // mode 0600
    if (fd < 0) {
        OPENSSL_cleanse(fresh.data(), fresh.size());
        return false;
    }
    // The bytes are flushed before the file gets its name, so the name is only given to a complete
    // key.
    const bool written = WriteAllBytes(fd, fresh.data(), fresh.size()) && ::fsync(fd) == 0;
    ::close(fd);
    OPENSSL_cleanse(fresh.data(), fresh.size());
    const bool linked = written && ::link(temp.c_str(), file.c_str()) == 0;
    // errno is saved now because unlink below may change it.
    const int linkError = errno;
    ::unlink(temp.c_str());
    // EEXIST after a full write means another maker linked first; that key is then used. In every
    // case the temporary name is removed.
    if (!linked && !(written && linkError == EEXIST))
        return false;
    // The key is read back from the named file rather than kept from `fresh`, so every caller ends
    // up with the one key on disk.
    return LoadKey(key);
}

std::string EncodeBase64(const std::vector<unsigned char>& bytes)
{
    // Four characters for each started group of three bytes: a 33-byte blob gives 4 * 11 = 44.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

bool DecodeBase64(const std::string& text, std::vector<unsigned char>& bytes)
{
    // Base64 of a blob always has a multiple of four characters; the INT_MAX bound holds because
    // the length goes to OpenSSL as an int.
    if (text.empty() || text.size() % 4 != 0 || text.size() > INT_MAX)
        return false;
    // Three bytes per four characters, padding included: 44 characters give 33.
    bytes.resize(text.size() / 4 * 3);
    const int n = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0)
        return false;
    // EVP_DecodeBlock counts the padding as zero bytes.
    std::size_t size = static_cast<std::size_t>(n);
    // A 16-character text ending in "==" decodes to 12 bytes, two of them padding, so 10 remain.
    if (text.back() == '=')
        --size;
    if (text[text.size() - 2] == '=')
        --size;
    bytes.resize(size);
    return true;
}

} // namespace

bool CPasswordProtector::IsProtected(const std::string& stored)
{
    // Compares only the first five characters; a shorter field, the empty one included, compares
    // unequal.
    return stored.compare(0, kMarkLength, kMark) == 0;
}

std::string CPasswordProtector::KeyringField(const std::string& id)
{
    return kMark + std::string("*") + id;
}

std::string CPasswordProtector::KeyringId(const std::string& stored)
{
    // A field of only the mark fails the size test; a field with no "*" after the mark is an
    // encrypted password, not a keyring field.
    if (!IsProtected(stored) || stored.size() <= kMarkLength || stored[kMarkLength] != '*')
        return {};
    std::string id = stored.substr(kMarkLength + 1);
    return CSecretKeyring::IsId(id) ? id : std::string();
}

bool CPasswordProtector::Protect(const std::string& plain, std::string& stored)
{
    // The empty password needs no key, so an account without a password never makes the key file.
    if (plain.empty()) {
        stored.clear();
        return true;
    }
    // The blob size goes to OpenSSL as an int, so the plain length plus 28 must fit.
    if (plain.size() > INT_MAX - kNonceSize - kTagSize)
        return false;
    CKeyHolder holder;
    if (!LoadOrCreateKey(holder.key))
        return false;

    // Nonce, ciphertext, tag; GCM ciphertext is as long as the plain text, so a 5-byte password
    // gives a 33-byte blob.
    std::vector<unsigned char> blob(kNonceSize + plain.size() + kTagSize);
    unsigned char* nonce = blob.data();
    unsigned char* cipher = nonce + kNonceSize;
    unsigned char* tag = cipher + plain.size();
    // A fresh random nonce for every call, since GCM must never see one nonce twice under the same
    // key.
    if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1)
        return false;

    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    // The steps stop at the first failure. The associated data goes in first with no output
    // buffer, and sizeof counts its terminating zero byte, which Unprotect passes the same way. n
    // is then the ciphertext length written, so Final writes after it.
    bool ok =
        ctx != nullptr &&
        EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, holder.key.data(), nonce) == 1 &&
        EVP_EncryptUpdate(ctx, nullptr, &n, kAssociatedData, sizeof kAssociatedData) == 1 &&
        EVP_EncryptUpdate(ctx, cipher, &n, reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) == 1 &&
        EVP_EncryptFinal_ex(ctx, cipher + n, &n) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok)
        return false;
    stored = kMark + EncodeBase64(blob);
    return true;
}

bool CPasswordProtector::EnsureKey()
{
    CKeyHolder holder;
    return LoadOrCreateKey(holder.key);
}

bool CPasswordProtector::Unprotect(const std::string& stored, std::string& plain)
{
    // Cleared first, so every false return leaves `plain` empty.
    plain.clear();
    if (!IsProtected(stored)) {
        plain = stored;
        return true;
    }
    std::vector<unsigned char> blob;
    // A blob shorter than 28 bytes cannot hold nonce and tag. A keyring field fails here too,
    // since "*" is no base64 character.
    if (!DecodeBase64(stored.substr(kMarkLength), blob) || blob.size() < kNonceSize + kTagSize)
        return false;
    CKeyHolder holder;
    // LoadKey, not LoadOrCreateKey: a newly made key could never decrypt an existing field.
    if (!LoadKey(holder.key))
        return false;

    const std::size_t cipherSize = blob.size() - kNonceSize - kTagSize;
    unsigned char* nonce = blob.data();
    unsigned char* cipher = nonce + kNonceSize;
    unsigned char* tag = cipher + cipherSize;
    std::string decrypted(cipherSize, '\0');
    auto* out = reinterpret_cast<unsigned char*>(decrypted.data());

    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    // The expected tag is set before Final, and Final checks it; a wrong key or a changed byte
    // fails there.
    bool ok =
        ctx != nullptr &&
        EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, holder.key.data(), nonce) == 1 &&
        EVP_DecryptUpdate(ctx, nullptr, &n, kAssociatedData, sizeof kAssociatedData) == 1 &&
        EVP_DecryptUpdate(ctx, out, &n, cipher, static_cast<int>(cipherSize)) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag) == 1 &&
        EVP_DecryptFinal_ex(ctx, out + n, &n) == 1; // checks the tag
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) {
        // The partly decrypted text is wiped before returning.
        OPENSSL_cleanse(decrypted.data(), decrypted.size());
        return false;
    }
    plain = std::move(decrypted);
    return true;
}

void CPasswordProtector::Transfer(CRecordArchive& archive, std::string& plain,
                                  std::string& unreadable)
{
    std::string stored;
    // When the field cannot be read, both strings keep what they held.
    if (archive.IsLoading()) {
        if (!archive.ReadString(stored))
            return;
        if (Unprotect(stored, plain))
            unreadable.clear();
        else
            unreadable = stored;
        return;
    }
    // A field that did not decrypt is written back byte for byte, so a lost key does not erase the
    // password from the store.
    if (!unreadable.empty()) {
        archive.WriteString(unreadable);
        return;
    }
    // On failure `stored` is still empty and the archive is marked failed, so the record is not
    // written.
    if (!Protect(plain, stored))
        archive.SetFailed();
    archive.WriteString(stored);
}
