#pragma once

#include <gio/gio.h>
#include <string>

// One asynchronous GIO call (D-Bus, the Secret Service) waited for on the
// calling thread, in a main context of its own that is the thread's default
// for the object's lifetime: nothing of another thread's loop (the tray's
// Qt loop among them) runs here, and the call's replies and prompts reach
// only this wait. When the descriptor given (a check's stop signal) turns
// readable, the call's cancellable is cancelled, so a wait for a hung
// service or for a person at a keyring prompt ends on the stop.
//
// Start a call with Cancellable(), Callback() and this as its user data,
// then Wait() for its result and pass that to the call's _finish function.
// Owned by one thread; several calls may follow one another on one object.
class CGlibCall
{
public:
    // `stopDescriptor`: a descriptor that turns readable to stop (never
    // read), or -1 for a call that only its own time-out ends.
    explicit CGlibCall(int stopDescriptor);
    ~CGlibCall();
    CGlibCall(const CGlibCall&) = delete;
    CGlibCall& operator=(const CGlibCall&) = delete;

    GCancellable* Cancellable() const { return m_cancellable; }
    static GAsyncReadyCallback Callback() { return &CGlibCall::OnReady; }

    // Runs the context until the call started last hands its result over;
    // the result stays owned here until the next Wait or the end.
    GAsyncResult* Wait();
    // Whether the stop descriptor turned readable.
    bool IsStopped() const { return g_cancellable_is_cancelled(m_cancellable); }

private:
    static void OnReady(GObject* source, GAsyncResult* result, gpointer self);
    static gboolean OnStop(gint fd, GIOCondition condition, gpointer self);
    void DropResult();

    GMainContext* m_context;
    GCancellable* m_cancellable;
    GSource* m_stopSource = nullptr;
    GAsyncResult* m_result = nullptr;
};

// The session bus as GIO shares it in this process, or null with the reason
// in `error`. The bus going away must not end the program (GIO's default for
// the session bus): the keyring and the online accounts are then simply not
// there.
GDBusConnection* SessionBus(std::string* error = nullptr);
