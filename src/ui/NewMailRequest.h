#pragma once

#include "ui/NewMailWindowOptions.h"

#include <functional>
#include <vector>

class CNewMailList;
class QObject;

// Shows one account's new-mail window on the main thread for an account
// thread, and waits for it there.
//
// Each window is an ordinary (non-modal) top-level window on the main thread,
// so several accounts' windows can be open at once and each one, when it
// ends, releases only its own account thread. The list is copied on the
// calling thread before anything is handed over, so the window never reads
// the account thread's list.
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
    static std::vector<int> ShowAndWait(QObject& context, const CNewMailList& list,
                                        const SNewMailWindowOptions& options, bool autoClose,
                                        std::function<void()> launchMailer);
};
