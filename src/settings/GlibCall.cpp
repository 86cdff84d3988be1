#include "settings/GlibCall.h"

#include <glib-unix.h>
#include <string>

CGlibCall::CGlibCall(int stopDescriptor)
    : m_context(g_main_context_new())
    , m_cancellable(g_cancellable_new())
{
    g_main_context_push_thread_default(m_context);
    if (stopDescriptor >= 0) {
        m_stopSource = g_unix_fd_source_new(stopDescriptor, G_IO_IN);
        g_source_set_callback(m_stopSource, G_SOURCE_FUNC(&CGlibCall::OnStop), this, nullptr);
        g_source_attach(m_stopSource, m_context);
    }
}

CGlibCall::~CGlibCall()
{
    DropResult();
    if (m_stopSource != nullptr) {
        g_source_destroy(m_stopSource);
        g_source_unref(m_stopSource);
    }
    // What the calls left queued (a late signal, an idle of GIO's) is run
    // here, while the context is still this thread's default.
    while (g_main_context_iteration(m_context, FALSE)) {
    }
    g_main_context_pop_thread_default(m_context);
    g_object_unref(m_cancellable);
    g_main_context_unref(m_context);
}

void CGlibCall::DropResult()
{
    if (m_result != nullptr) {
        g_object_unref(m_result);
        m_result = nullptr;
    }
}

void CGlibCall::OnReady(GObject*, GAsyncResult* result, gpointer self)
{
    auto* call = static_cast<CGlibCall*>(self);
    call->m_result = G_ASYNC_RESULT(g_object_ref(result));
}

gboolean CGlibCall::OnStop(gint, GIOCondition, gpointer self)
{
    // The call then ends with G_IO_ERROR_CANCELLED; a keyring prompt open
    // for it is dismissed.
    g_cancellable_cancel(static_cast<CGlibCall*>(self)->m_cancellable);
    return G_SOURCE_REMOVE;
}

GAsyncResult* CGlibCall::Wait()
{
    DropResult();
    // Every GIO call hands its result over exactly once, cancelled or not,
    // so this sleeps in poll() until then.
    while (m_result == nullptr)
        g_main_context_iteration(m_context, TRUE);
    return m_result;
}

GDBusConnection* SessionBus(std::string* error)
{
    // Only a bus that the session announces: without one GIO would try to
    // start a bus of its own (dbus-launch), which would outlive us.
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    const bool announced =
        (address != nullptr && *address != '\0') ||
        (runtime != nullptr && *runtime == '/' &&
         g_file_test((std::string(runtime) + "/bus").c_str(), G_FILE_TEST_EXISTS));
    if (!announced) {
        if (error != nullptr)
            *error = "no session bus";
        return nullptr;
    }
    GError* failure = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
    if (bus == nullptr) {
        if (error != nullptr)
            *error = failure != nullptr ? failure->message : "no session bus";
        g_clear_error(&failure);
        return nullptr;
    }
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    return bus;
}
