/*
 * Runs a real gnome-keyring-daemon on a private D-Bus bus for tests and drives it over D-Bus.
 * StartBus starts the bus, saves DBUS_SESSION_BUS_ADDRESS and XDG_RUNTIME_DIR, and points them at
 * the bus and a runtime folder; the destructor puts them back. Start needs the bus first, because
 * the daemon registers on whatever bus the environment names. Readiness and shutdown are judged by
 * who owns the secrets name: WaitForOwner watches it on a connection of the test's own, in a main
 * context of its own. LockLogin and UnlockLogin are single D-Bus calls on such a connection.
 */
#include "support/KeyringDaemon.h"

#include <cstdlib>
#include <fstream>
#include <gio/gio.h>
#include <sys/stat.h>

namespace {

constexpr char kSecrets[] = "org.freedesktop.secrets";
constexpr char kServicePath[] = "/org/freedesktop/secrets";
constexpr char kLoginPath[] = "/org/freedesktop/secrets/collection/login";

// Puts a variable back as StartBus found it: set to the saved value if it existed, removed if it
// did not.
void SetOrUnset(const char* name, bool had, const std::string& value)
{
    if (had)
        setenv(name, value.c_str(), 1);
    else
        unsetenv(name);
}

// A connection of the test's own to the private bus (not GIO's shared one,
// which the code under test uses), closed when the object goes.
class CTestConnection
{
public:
    CTestConnection()
    {
        // The address is read at construction, so the connection goes to whatever bus StartBus put
        // in the variable. With the variable unset, m_bus stays null and every Call returns null.
        const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (address == nullptr)
            return;
        m_bus = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
    }
    ~CTestConnection()
    {
        if (m_bus != nullptr) {
            g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
            g_object_unref(m_bus);
        }
    }
    CTestConnection(const CTestConnection&) = delete;
    CTestConnection& operator=(const CTestConnection&) = delete;

    GDBusConnection* Get() const { return m_bus; }

    // A call to the keyring; its reply, or null.
    GVariant* Call(const char* path, const char* interface, const char* method, GVariant* args)
    {
        if (m_bus == nullptr)
            return nullptr;
        // Errors are thrown away and the timeout is 20000 ms, so a refusal, a timeout or a missing
        // bus all come back as null.
        return g_dbus_connection_call_sync(m_bus, kSecrets, path, interface, method, args, nullptr,
                                           G_DBUS_CALL_FLAGS_NONE, 20000, nullptr, nullptr);
    }

private:
    GDBusConnection* m_bus = nullptr;
};

// State shared by WaitForOwner's loop and the three callbacks; settled turns true once ownership
// matches wanted.
struct SNameWait
{
    bool owned = false;
    bool settled = false;
    bool wanted = true;
    bool timedOut = false;
};

// The name has an owner, which settles a wait for ownership only.
void OnAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer data)
{
    auto* wait = static_cast<SNameWait*>(data);
    wait->owned = true;
    wait->settled = wait->wanted;
}

// The name has no owner, which settles a wait for absence only.
void OnVanished(GDBusConnection*, const gchar*, gpointer data)
{
    auto* wait = static_cast<SNameWait*>(data);
    wait->owned = false;
    wait->settled = !wait->wanted;
}

// Sets a flag that stops the wait loop. G_SOURCE_REMOVE makes the timer fire only once.
gboolean OnTimeout(gpointer data)
{
    static_cast<SNameWait*>(data)->timedOut = true;
    return G_SOURCE_REMOVE;
}

} // namespace

// The daemon stops first, while the bus it uses still runs. The variables are restored only when
// StartBus succeeded, since only then were they saved and replaced.
CKeyringDaemon::~CKeyringDaemon()
{
    m_daemon.Stop();
    if (m_busStarted) {
        SetOrUnset("DBUS_SESSION_BUS_ADDRESS", m_hadBus, m_oldBus);
        SetOrUnset("XDG_RUNTIME_DIR", m_hadRuntime, m_oldRuntime);
    }
}

// Idempotent: a second call returns true and ignores its `dir`. The old values are saved before
// anything overwrites them.
bool CKeyringDaemon::StartBus(const std::string& dir, std::string& error)
{
    if (m_busStarted)
        return true;
    if (!m_bus.Start(dir, error))
        return false;
    m_busStarted = true;
    m_dir = dir;
    if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        m_hadBus = true;
        m_oldBus = old;
    }
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) {
        m_hadRuntime = true;
        m_oldRuntime = old;
    }
    // The daemon's control socket goes into the runtime folder, which must
    // be the user's alone.
    const std::string runtime = dir + "/runtime";
    ::mkdir(runtime.c_str(), 0700);
    // Set only after the bus started, so a failed start leaves the environment unchanged.
    setenv("DBUS_SESSION_BUS_ADDRESS", m_bus.Address().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    return true;
}

bool CKeyringDaemon::StartBusOnly(const std::string& dir, std::string& error)
{
    return StartBus(dir, error);
}

bool CKeyringDaemon::Start(const std::string& dir, std::string& error)
{
    const std::string program = FindProgram("gnome-keyring-daemon");
    if (program.empty()) {
        error = "gnome-keyring-daemon is not installed (scripts/install-deps.sh installs it)";
        return false;
    }
    if (!StartBus(dir, error))
        return false;
    const std::string input = dir + "/keyring-password";
    // This file becomes the daemon's standard input, which --unlock reads the login keyring's
    // password from.
    std::ofstream(input) << kPassword; // no line end: it reads up to the end
    m_daemon.SetInputFile(input);
    if (!m_daemon.Start(program, {"--foreground", "--unlock", "--components=secrets"},
                        dir + "/gnome-keyring-daemon.log")) {
        error = "gnome-keyring-daemon did not start";
        return false;
    }
    // A running process is not yet a ready daemon; it is ready only once it owns the secrets name.
    if (!WaitForOwner(true)) {
        error =
            "gnome-keyring-daemon did not take its name; see " + dir + "/gnome-keyring-daemon.log";
        return false;
    }
    return true;
}

bool CKeyringDaemon::StopDaemon()
{
    m_daemon.Stop();
    return WaitForOwner(false);
}

// A fresh context is pushed as the thread default so the watch callbacks and the timeout run only
// inside this loop. Example: with wanted false and the name still owned, OnAppeared leaves settled
// false and the loop goes on.
bool CKeyringDaemon::WaitForOwner(bool owned)
{
    CTestConnection connection;
    if (connection.Get() == nullptr)
        return false;
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    SNameWait wait;
    wait.wanted = owned;
    const guint watch =
        g_bus_watch_name_on_connection(connection.Get(), kSecrets, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                       &OnAppeared, &OnVanished, &wait, nullptr);
    // A bound for a daemon that never comes, not a pace: the wait ends on
    // the bus's word that the name changed hands.
    GSource* timeout = g_timeout_source_new_seconds(20);
    g_source_set_callback(timeout, &OnTimeout, &wait, nullptr);
    g_source_attach(timeout, context);
    while (!wait.settled && !wait.timedOut)
        g_main_context_iteration(context, TRUE);
    g_source_destroy(timeout);
    g_source_unref(timeout);
    g_bus_unwatch_name(watch);
    // Runs whatever is still queued while `wait` is still in scope, before the context is dropped.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    // False after the 20 s bound or when there is no bus.
    return wait.settled;
}

bool CKeyringDaemon::LockLogin()
{
    CTestConnection connection;
    // Service.Lock takes an array of object paths; only the login collection is passed.
    const char* paths[] = {kLoginPath};
    GVariant* reply = connection.Call(kServicePath, "org.freedesktop.Secret.Service", "Lock",
                                      g_variant_new("(@ao)", g_variant_new_objv(paths, 1)));
    if (reply == nullptr)
        return false;
    g_variant_unref(reply);
    return true;
}

bool CKeyringDaemon::UnlockLogin()
{
    CTestConnection connection;
    // A plain session: the password goes to the daemon as it is, over the
    // private bus.
    GVariant* opened =
        connection.Call(kServicePath, "org.freedesktop.Secret.Service", "OpenSession",
                        g_variant_new("(sv)", "plain", g_variant_new_string("")));
    if (opened == nullptr)
        return false;
    GVariant* output = nullptr;
    const gchar* session = nullptr;
    // `&o` borrows the path from `opened`, so it is copied into sessionPath before `opened` is
    // released.
    g_variant_get(opened, "(v&o)", &output, &session);
    const std::string sessionPath = session;
    g_variant_unref(output);
    g_variant_unref(opened);
    const std::string password = kPassword;
    // The secret is the session path, empty parameters, the password bytes and a content type. The
    // floating pieces are taken over by the outer g_variant_new in the call below.
    GVariant* secret = g_variant_new(
        "(o@ay@ays)", sessionPath.c_str(), g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password.data(), password.size(), 1),
        "text/plain");
    GVariant* reply = connection.Call(
        kServicePath, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
        "UnlockWithMasterPassword", g_variant_new("(o@(oayays))", kLoginPath, secret));
    if (reply == nullptr)
        return false;
    g_variant_unref(reply);
    return true;
}
