/*
 * Keeps secrets in the desktop keyring over the Secret Service D-Bus API, using libsecret. Each
 * public call makes its own CGlibCall from the stop descriptor, checks that a service owns its bus
 * name, opens a fresh service with a session, then starts one asynchronous libsecret call and
 * finishes it with the result that call.Wait() gives back. Items are found by the application and
 * id attributes of one schema. Every failure becomes an SKeyringOutcome through FromError. A
 * thread-local descriptor set by CKeyringStopScope supplies the stop for keyrings built without
 * one of their own.
 */
#include "settings/SecretKeyring.h"

#include "settings/GlibCall.h"
#include "settings/StorePaths.h"

#include <array>
#include <libsecret/secret.h>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace {

// Written as the application attribute of every item, so searches only ever match items this code
// stored.
constexpr char kApplication[] = "postlark";
// The bus name NameHasOwner asks about; a keyring that is not running has no owner for it.
constexpr char kServiceName[] = "org.freedesktop.secrets";
// Bytes of randomness per id; NewId writes each as two hex digits, so an id is 32 characters long.
constexpr std::size_t kIdBytes = 16;

// Our items' schema. The id alone finds an item: it is random per secret,
// and it is what the stored field names, so renaming an account moves
// nothing in the keyring. "store" is the store file whose list names the
// item; "account" and "kind" are there for people looking at the keyring.
const SecretSchema* Schema()
{
    // Built once on first use; the attribute list ends at the entry whose name is null, and the
    // trailing zero and nulls fill the remaining schema fields.
    static const SecretSchema schema = {
        "org.postlark.Secret",
        SECRET_SCHEMA_NONE,
        {
            {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"id", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"store", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

// Deleter that lets unique_ptr drop a GObject reference instead of calling delete.
struct CUnref
{
    void operator()(gpointer object) const { g_object_unref(object); }
};
using CServicePtr = std::unique_ptr<SecretService, CUnref>;

// Owns a GHashTable of attribute names to values for libsecret's calls; the table frees both keys
// and values with g_free.
struct CAttributes
{
    GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    ~CAttributes() { g_hash_table_unref(table); }
    // Duplicates both strings into the table and returns itself, so calls chain.
    CAttributes& Add(const char* name, const std::string& value)
    {
        g_hash_table_insert(table, g_strdup(name), g_strdup(value.c_str()));
        return *this;
    }
};

// The outcome of a failed GIO call, freeing the error.
SKeyringOutcome FromError(GError* error, const CGlibCall& call)
{
    SKeyringOutcome outcome;
    // A stop is checked before the error codes, so a call the caller stopped reads as Stopped
    // whatever error it ended with.
    if (call.IsStopped() || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        outcome.result = EKeyringResult::Stopped;
    else if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED))
        outcome.result = EKeyringResult::Locked;
    else if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
             g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER))
        outcome.result = EKeyringResult::NotRunning;
    else
        outcome.result = EKeyringResult::Failed;
    // The message is copied into the std::string before g_clear_error frees the error; a null
    // error still gets a text.
    outcome.error = error != nullptr ? error->message : "unknown failure";
    g_clear_error(&error);
    return outcome;
}

SKeyringOutcome Result(EKeyringResult result)
{
    SKeyringOutcome outcome;
    outcome.result = result;
    return outcome;
}

// Asks the bus daemon whether any process owns the Secret Service name, without starting one.
bool NameHasOwner(CGlibCall& call)
{
    GDBusConnection* bus = SessionBus();
    // No session bus means no keyring can be reached, which counts as not running.
    if (bus == nullptr)
        return false;
    g_dbus_connection_call(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", kServiceName), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, -1, call.Cancellable(), CGlibCall::Callback(), &call);
    // The error is not asked for: a failed or stopped call leaves reply null, and owned stays
    // FALSE.
    GVariant* reply = g_dbus_connection_call_finish(bus, call.Wait(), nullptr);
    g_object_unref(bus);
    gboolean owned = FALSE;
    if (reply != nullptr) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    return owned != FALSE;
}

// A service object of our own with an open session, for the calls on
// `call`'s thread. Null (with the outcome) when there is no service.
CServicePtr OpenService(CGlibCall& call, SKeyringOutcome& outcome)
{
    if (!NameHasOwner(call)) {
        // A false NameHasOwner may come from a stop ending the wait, so the stop decides between
        // Stopped and NotRunning.
        outcome = Result(call.IsStopped() ? EKeyringResult::Stopped : EKeyringResult::NotRunning);
        return nullptr;
    }
    // Not the process-wide shared service: it would keep a session with a
    // keyring that has since restarted.
    secret_service_open(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION,
                        call.Cancellable(), CGlibCall::Callback(), &call);
    GError* error = nullptr;
    SecretService* service = secret_service_open_finish(call.Wait(), &error);
    // On failure the outcome is filled and the null pointer is returned anyway, which callers
    // test.
    if (service == nullptr)
        outcome = FromError(error, call);
    return CServicePtr(service);
}

// The items of ours that `attributes` select, in `list` (owned by the
// caller: g_list_free_full with g_object_unref).
SKeyringOutcome Search(SecretService* service, CGlibCall& call, const CAttributes& attributes,
                       int flags, GList*& list)
{
    // SECRET_SEARCH_ALL asks for every matching item, not only the first; callers add UNLOCK or
    // LOAD_SECRETS through `flags`.
    secret_service_search(service, Schema(), attributes.table,
                          static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | flags),
                          call.Cancellable(), CGlibCall::Callback(), &call);
    GError* error = nullptr;
    list = secret_service_search_finish(service, call.Wait(), &error);
    // An error is tested rather than the list, because an empty result is also a null list.
    if (error != nullptr)
        return FromError(error, call);
    return Result(EKeyringResult::Done);
}

void FreeItems(GList* list)
{
    g_list_free_full(list, g_object_unref);
}

// The descriptor of the innermost live CKeyringStopScope on this thread, or -1 when there is none.
thread_local int t_scopeStop = -1;

} // namespace

// Saves the enclosing scope's descriptor so that the destructor can restore it; this is what lets
// scopes nest.
CKeyringStopScope::CKeyringStopScope(int descriptor)
    : m_previous(t_scopeStop)
{
    t_scopeStop = descriptor;
}

CKeyringStopScope::~CKeyringStopScope()
{
    t_scopeStop = m_previous;
}

int CSecretKeyring::StopDescriptor() const
{
    // A descriptor given to the constructor wins; only -1 falls back to the thread's scope.
    return m_stop >= 0 ? m_stop : t_scopeStop;
}

bool CSecretKeyring::IsRunning() const
{
    CGlibCall call(StopDescriptor());
    return NameHasOwner(call);
}

SKeyringOutcome CSecretKeyring::Store(const SKeyringItem& item, std::string_view secret) const
{
    CGlibCall call(StopDescriptor());
    SKeyringOutcome outcome;
    const CServicePtr service = OpenService(call, outcome);
    if (service == nullptr)
        return outcome;
    // The store attribute records this store's file, so that ListIds can later tell its items from
    // those of another configuration folder.
    CAttributes attributes;
    attributes.Add("application", kApplication)
        .Add("id", item.id)
        .Add("kind", item.kind)
        .Add("account", item.alias)
        .Add("store", CStorePaths::StoreFile());
    // For example, kind "password" and alias "Work" end the label with "password (Work)".
    const std::string label = "Postlark " + item.kind + " (" + item.alias + ")";
    // Held by libsecret in memory that is not swapped out, and wiped when
    // the value goes.
    SecretValue* value =
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    // Into the default collection ("login" on most desktops); libsecret
    // unlocks it first, which may prompt.
    secret_service_store(service.get(), Schema(), attributes.table, SECRET_COLLECTION_DEFAULT,
                         label.c_str(), value, call.Cancellable(), CGlibCall::Callback(), &call);
    secret_value_unref(value);
    GError* error = nullptr;
    if (!secret_service_store_finish(service.get(), call.Wait(), &error))
        return FromError(error, call);
    return Result(EKeyringResult::Done);
}

SKeyringOutcome CSecretKeyring::Lookup(const std::string& id, std::string& secret,
                                       bool unlock) const
{
    // The caller's earlier contents are wiped before clearing, so an outcome other than Done
    // leaves `secret` empty with nothing of the old value left in it.
    OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
    CGlibCall call(StopDescriptor());
    SKeyringOutcome outcome;
    const CServicePtr service = OpenService(call, outcome);
    if (service == nullptr)
        return outcome;
    CAttributes attributes;
    attributes.Add("application", kApplication).Add("id", id);
    GList* items = nullptr;
    // Unlocking a locked collection shows the keyring's prompt; dismissed,
    // the item stays locked.
    outcome = Search(service.get(), call, attributes,
                     (unlock ? SECRET_SEARCH_UNLOCK : 0) | SECRET_SEARCH_LOAD_SECRETS, items);
    if (!outcome.Ok())
        return outcome;
    // A null list means nothing matched; when several match, only the first item is used.
    if (items == nullptr)
        return Result(EKeyringResult::NotFound);
    auto* item = static_cast<SecretItem*>(items->data);
    // Still locked after the search means the prompt was dismissed, `unlock` was false, or a stop
    // ended the wait.
    if (secret_item_get_locked(item)) {
        FreeItems(items);
        return Result(call.IsStopped() ? EKeyringResult::Stopped : EKeyringResult::Locked);
    }
    SecretValue* value = secret_item_get_secret(item);
    // The value is taken before the list is freed, so the list's item references can be dropped
    // first.
    FreeItems(items);
    if (value == nullptr) {
        outcome.result = EKeyringResult::Failed;
        outcome.error = "the keyring gave no secret";
        return outcome;
    }
    gsize size = 0;
    const gchar* text = secret_value_get(value, &size);
    // The bytes are copied into `secret`; the libsecret value is released just after.
    secret.assign(text, size);
    secret_value_unref(value);
    return Result(EKeyringResult::Done);
}

SKeyringOutcome CSecretKeyring::CheckDefaultUnlocked() const
{
    CGlibCall call(StopDescriptor());
    SKeyringOutcome outcome;
    const CServicePtr service = OpenService(call, outcome);
    if (service == nullptr)
        return outcome;
    secret_collection_for_alias(service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                call.Cancellable(), CGlibCall::Callback(), &call);
    GError* error = nullptr;
    SecretCollection* collection = secret_collection_for_alias_finish(call.Wait(), &error);
    if (error != nullptr)
        return FromError(error, call);
    // A null collection with no error means there is no default alias, which counts as locked,
    // because creating one would prompt.
    if (collection == nullptr)
        return Result(EKeyringResult::Locked);
    const bool locked = secret_collection_get_locked(collection);
    g_object_unref(collection);
    return Result(locked ? EKeyringResult::Locked : EKeyringResult::Done);
}

SKeyringOutcome CSecretKeyring::Remove(const std::string& id) const
{
    CGlibCall call(StopDescriptor());
    SKeyringOutcome outcome;
    const CServicePtr service = OpenService(call, outcome);
    if (service == nullptr)
        return outcome;
    CAttributes attributes;
    attributes.Add("application", kApplication).Add("id", id);
    secret_service_clear(service.get(), Schema(), attributes.table, call.Cancellable(),
                         CGlibCall::Callback(), &call);
    GError* error = nullptr;
    const gboolean removed = secret_service_clear_finish(service.get(), call.Wait(), &error);
    if (error != nullptr)
        return FromError(error, call);
    // Clearing without an error but with nothing removed means no item had that id.
    return Result(removed ? EKeyringResult::Done : EKeyringResult::NotFound);
}

SKeyringOutcome CSecretKeyring::ListIds(const std::string& kind, std::vector<std::string>& ids,
                                        const std::string& alias) const
{
    ids.clear();
    CGlibCall call(StopDescriptor());
    SKeyringOutcome outcome;
    const CServicePtr service = OpenService(call, outcome);
    if (service == nullptr)
        return outcome;
    CAttributes attributes;
    // Only the items of this store: another store of the same user (a second
    // configuration folder) names items of its own.
    attributes.Add("application", kApplication)
        .Add("kind", kind)
        .Add("store", CStorePaths::StoreFile());
    // An empty alias adds no account attribute, so every item of the kind in this store matches.
    if (!alias.empty())
        attributes.Add("account", alias);
    GList* items = nullptr;
    outcome = Search(service.get(), call, attributes, 0, items);
    if (!outcome.Ok())
        return outcome;
    for (GList* at = items; at != nullptr; at = at->next) {
        // Attributes are readable on locked items, so no unlock is needed to list ids.
        GHashTable* found = secret_item_get_attributes(static_cast<SecretItem*>(at->data));
        const auto* id = static_cast<const char*>(g_hash_table_lookup(found, "id"));
        // An item without an id attribute is skipped rather than added as an empty id.
        if (id != nullptr)
            ids.emplace_back(id);
        g_hash_table_unref(found);
    }
    FreeItems(items);
    return outcome;
}

std::string CSecretKeyring::NewId()
{
    std::array<unsigned char, kIdBytes> bytes{};
    // A failure of the random generator gives an empty id, which IsId rejects because its length
    // is not 32.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    for (unsigned char byte : bytes) {
        // High nibble first: byte 0x3C becomes "3c".
        id += kHex[byte >> 4];
        id += kHex[byte & 15];
    }
    return id;
}

bool CSecretKeyring::IsId(std::string_view id)
{
    // Exactly 32 characters, each 0-9 or a-f; upper-case hex, as NewId never writes it, is
    // refused.
    if (id.size() != 2 * kIdBytes)
        return false;
    for (char c : id) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}
