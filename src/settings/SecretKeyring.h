#pragma once

#include <string>
#include <string_view>
#include <vector>

// How a call to the desktop keyring ended.
enum class EKeyringResult {
    Done,
    NotFound,   // no item of ours with that id
    NotRunning, // no Secret Service on the session bus (or no session bus)
    Locked,     // the keyring stayed locked: its prompt was dismissed, or none could be shown
    Stopped,    // the caller's stop ended the wait
    Failed,     // the service refused or failed; the text says why
};

struct SKeyringOutcome
{
    EKeyringResult result = EKeyringResult::Done;
    std::string error; // the service's words, for Failed

    bool Ok() const { return result == EKeyringResult::Done; }
};

// One secret of one account in the keyring: the item's attributes besides
// application=postlark.
struct SKeyringItem
{
    std::string id;    // random, made once per secret: names the item in the stored field
    std::string kind;  // kKeyringPassword, kKeyringRefreshToken or kKeyringAccessToken
    std::string alias; // for the label and for people searching the keyring; not looked up
};

inline constexpr const char* kKeyringPassword = "password";
inline constexpr const char* kKeyringRefreshToken = "refresh-token";
inline constexpr const char* kKeyringAccessToken = "access-token";

// The desktop keyring through the Secret Service API (GNOME Keyring, KWallet,
// KeePassXC), with libsecret: items of our own schema, looked up by
// application=postlark and id. Each call opens its own session with the
// service and waits for it on the calling thread (CGlibCall), never on the
// tray's: a locked keyring shows its unlock prompt, and the wait for the
// person ends when `stopDescriptor` (a check's stop signal, or -1) turns
// readable (or, without one, the calling thread's CKeyringStopScope's).
// Nothing here starts a keyring that is not running.
//
// Any thread; calls on several threads at once are independent.
class CSecretKeyring
{
public:
    explicit CSecretKeyring(int stopDescriptor = -1)
        : m_stop(stopDescriptor)
    {}

    // Whether a Secret Service owns its name on the session bus now.
    bool IsRunning() const;
    // Stores `secret` as the item (replacing one with the same id) in the
    // default collection, unlocking it first when it is locked.
    SKeyringOutcome Store(const SKeyringItem& item, std::string_view secret) const;
    // The secret of the item `id` into `secret`, unlocking its collection
    // when it is locked and `unlock` allows it (else Locked); empty unless
    // Done.
    SKeyringOutcome Lookup(const std::string& id, std::string& secret, bool unlock = true) const;
    // Whether the default collection is there and unlocked now, without
    // unlocking it: Done when it is, Locked when it is locked or missing
    // (making one would prompt for its password too).
    SKeyringOutcome CheckDefaultUnlocked() const;
    // Removes the item `id`; NotFound when there was none.
    SKeyringOutcome Remove(const std::string& id) const;
    // The ids of our items of `kind` that belong to this store (the store
    // file's path is an attribute of each), locked ones too (their
    // attributes are public), without unlocking anything; only those of the
    // account `alias` when it is not empty.
    SKeyringOutcome ListIds(const std::string& kind, std::vector<std::string>& ids,
                            const std::string& alias = {}) const;

    // A fresh id: 16 random bytes as 32 lower-case hex digits.
    static std::string NewId();
    // Whether `id` has the form NewId gives.
    static bool IsId(std::string_view id);

private:
    int StopDescriptor() const;

    int m_stop;
};

// For its lifetime, the keyring calls of the calling thread that were given
// no stop descriptor of their own end when `descriptor` turns readable: a
// check's stop reaches the keyring calls of code that knows nothing of it (the
// tokens' store, CSignInTokens). Scopes nest; the descriptor must outlive the
// scope. Made and ended on one thread.
class CKeyringStopScope
{
public:
    explicit CKeyringStopScope(int descriptor);
    ~CKeyringStopScope();
    CKeyringStopScope(const CKeyringStopScope&) = delete;
    CKeyringStopScope& operator=(const CKeyringStopScope&) = delete;

private:
    int m_previous;
};
