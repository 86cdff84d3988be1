#pragma once

#include "engine/AccountOutcome.h"
#include "engine/CheckPlan.h"
#include "engine/CheckState.h"

#include <chrono>
#include <string>
#include <vector>

class CNewMailList;

// What the check engine needs of the program around it: to hear of the
// checker's state, the check cycle's timers, message boxes, the new-mail
// window, sound and the download hand-off. The Qt tray program implements it
// (its presenter decides what the icon shows); the console checker and the
// tests have their own.
class CCheckerShell
{
public:
    virtual ~CCheckerShell() = default;

    // From the main thread or the check thread (StartTimer also from an idle
    // watcher's thread). An implementation whose icon and timers belong to one
    // thread forwards these there, keeping their order.
    //
    // The checker is now in `state`.
    virtual void OnStateChanged(CheckerState state) = 0;
    // After a check: new mail waits for the mail client (and the new-mail
    // window did not show it). False when the mail client was launched.
    virtual void OnNewMailWaiting(bool waiting) = 0;
    // Starting a running timer restarts it with the new period.
    virtual void StartTimer(ECycleTimer timer, std::chrono::milliseconds period) = 0;
    virtual void StopTimer(ECycleTimer timer) = 0;

    // From account threads, several at once. Each blocks its caller until the
    // request is done (the box closed, the window closed, the sound played,
    // the URL taken) or until the check is stopped: a request still pending
    // when the stop flag is raised gives up (see CPendingRequest), so that
    // Stop and Exit, which wait for the check on the main thread, never
    // deadlock with one.
    virtual void ShowErrorBox(const std::string& text) = 0;
    // Shows the new mail of one account while its session stays logged in,
    // as `spec` says; gives the message numbers the user chose to delete
    // (none when the window was just closed, or the request gave up).
    virtual std::vector<int> ShowNewMailWindow(const CNewMailList& list,
                                               const CNewMailWindowSpec& spec) = 0;
    virtual void PlaySound(const std::string& wavFile) = 0;
    // Announces one account's new mail on the desktop (a desktop
    // notification): `newCount` messages are new, and `list` holds the
    // entries fetched for them, possibly none; `offerMailer`: the notification
    // offers "Launch mailer". From account threads, when "Desktop
    // notification" is on, before the sound and the new-mail window; copies
    // what it needs and returns at once, never waiting for the user.
    virtual void NotifyNewMail(const std::string& alias, int newCount, const CNewMailList& list,
                               bool offerMailer)
    {
        (void)alias;
        (void)newCount;
        (void)list;
        (void)offerMailer;
    }
    virtual void HandOffUrl(const std::string& url) = 0;

    // The outcome of one account check, on its thread, after it logged out.
    // For front ends that report per account.
    virtual void OnAccountChecked(const std::string& alias, const CAccountOutcome& outcome)
    {
        (void)alias;
        (void)outcome;
    }
};
