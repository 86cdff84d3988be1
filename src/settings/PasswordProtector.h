#pragma once

#include <string>

class CRecordArchive;

// Keeps passwords out of the store in the clear.
//
// A protected field is "plk1:" followed by base64 of nonce (12 bytes),
// ciphertext and GCM tag (16 bytes): AES-256-GCM under a random per-user key
// kept in the file KeyFile() (mode 0600, and made so again when it is found
// open to others), made on first use. Fields without the
// mark are taken as plain passwords, so that lists stored before protection
// existed still read. Safe to call from several threads at once.
class CPasswordProtector
{
public:
    // The stored form of `plain` into `stored`; the empty password is stored
    // as the empty string. False when no key could be had or made; `stored`
    // is then untouched and nothing should be written.
    static bool Protect(const std::string& plain, std::string& stored);

    // The password a stored field stands for, into `plain`: the field itself
    // when it carries no mark. False, with `plain` empty, when it carries the
    // mark but does not decrypt (another user's key, a lost key, damaged
    // bytes). Never gives the marked text.
    static bool Unprotect(const std::string& stored, std::string& plain);

    static bool IsProtected(const std::string& stored);

    // The stored field of a secret that the desktop keyring holds: the mark,
    // then "*" and the keyring item's id (CSecretKeyring). "*" is no base64,
    // so a version that knows nothing of the keyring reads such a field as a
    // password that does not decrypt: it never logs in with it, asks the
    // user to enter the password again, and writes the field back unchanged.
    static std::string KeyringField(const std::string& id);
    // The item id a stored field names, when it is a keyring field; else
    // empty.
    static std::string KeyringId(const std::string& stored);

    // Loads the key, making it when there is none: whether Protect can work
    // now. For telling the user before a save that would store nothing.
    static bool EnsureKey();

    // A password field of a record: stored protected, loaded as plain text.
    // When protection fails the archive is marked failed, so the record is not
    // written at all rather than written with the password in the clear.
    // `unreadable` holds the stored field when it could not be decrypted at
    // loading, or when it is a keyring field (empty otherwise; `plain` is
    // then empty), and while it is not empty, storing writes it back
    // unchanged instead of `plain`.
    static void Transfer(CRecordArchive& archive, std::string& plain, std::string& unreadable);
};
