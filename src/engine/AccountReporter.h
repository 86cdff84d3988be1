#pragma once

#include "engine/AccountOutcome.h"
#include "engine/CheckPlan.h"

#include <memory>
#include <string>
#include <vector>

class CNewMailList;

// What an account check needs of the program around it: error boxes, the
// new-mail window, the desktop notification, the sound, the download
// hand-off, and to hear each account's outcome. The Qt tray program
// implements all of it; the console checker and the tests what they use.
// Each method's default shows nothing and returns at once.
//
// Called from account threads, several at once (and from the check thread,
// which checks a single account itself).
class CAccountReporter
{
public:
    virtual ~CAccountReporter() = default;

    // The blocking requests: each blocks its caller until the request is
    // done (the box closed, the window closed, the sound played, the URL
    // taken) or until the check is stopped: a request still pending then
    // gives up (see CPendingRequest and CCheckStopScope), so that Stop and
    // Exit, which wait for the check on the main thread, never deadlock with
    // one.
    // The box of one account's failure: `alias` names the account (the
    // box's title), `failure` says what failed (its text and kind, and what
    // more is known, for a line that says more where the text misleads).
    virtual void ShowErrorBox(const std::string& alias, const CCheckFailure& failure)
    {
        (void)alias;
        (void)failure;
    }
    // Shows the new mail of one account while its session stays logged in,
    // as `windowSettings` says; gives the message numbers the user chose to delete
    // (none when the window was just closed, or the request gave up). The
    // list is shared, not copied: it may be kept as long as it is needed
    // (a window that closes after the request gave up, a report), and is
    // never changed.
    virtual std::vector<int> ShowNewMailWindow(const std::shared_ptr<const CNewMailList>& list,
                                               const CNewMailWindowSettings& windowSettings)
    {
        (void)list;
        (void)windowSettings;
        return {};
    }
    virtual void PlaySound(const std::string& wavFile) { (void)wavFile; }
    virtual void HandOffUrl(const std::string& url) { (void)url; }

    // Announces one account's new mail on the desktop (a desktop
    // notification): `newCount` messages are new, and `list` holds the
    // entries fetched for them, possibly none; `offerMailer`: the notification
    // offers "Launch mailer". When "Desktop notification" is on, before the
    // sound and the new-mail window; copies what it needs and returns at
    // once, never waiting for the user.
    virtual void NotifyNewMail(const std::string& alias, int newCount, const CNewMailList& list,
                               bool offerMailer)
    {
        (void)alias;
        (void)newCount;
        (void)list;
        (void)offerMailer;
    }

    // The outcome of one account check, on its thread, after it logged out.
    virtual void OnAccountChecked(const std::string& alias, const CAccountOutcome& outcome)
    {
        (void)alias;
        (void)outcome;
    }
};
