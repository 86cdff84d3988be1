#pragma once

#include "ui/NewMailWindowOptions.h"

#include <functional>
#include <memory>
#include <vector>

class CNewMailList;
class QObject;

// Shows one account's new-mail window on the main thread for an account
// thread, and waits for it there.
//
// Each window is an ordinary (non-modal) top-level window on the main thread,
// so several accounts' windows can be open at once and each one, when it
// ends, releases only its own account thread. The list is shared with the
// main thread, not copied: it is complete and no longer changed when it is
// handed over, and the main thread holds it for as long as it needs it (a
// window made after the request gave up is never made; the list then goes
// with the last holder).
//
// When the check is stopped while the window is open, the wait gives up at
// once (CPendingRequest) and the window is closed from the main thread's
// event loop as soon as the main thread gets to it.
class CNewMailRequest
{
public:
    // `context` is an object of the main thread through which the window is
    // made; `options` say what it shows; `launchMailer` is what the window's
    // "Launch mailer" runs (may be empty). Gives the message numbers ticked for Delete; none when
    // the window ended any other way or the check was stopped.
    static std::vector<int> ShowAndWait(QObject& context,
                                        const std::shared_ptr<const CNewMailList>& list,
                                        const SNewMailWindowOptions& options, bool autoClose,
                                        std::function<void()> launchMailer);
};
