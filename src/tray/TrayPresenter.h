#pragma once

#include "engine/AccountOutcome.h"
#include "engine/CheckState.h"
#include "tray/TrayPicture.h"
#include "tray/TrayTexts.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// What the tray icon shows for what the check engine reports: a picture and
// a tool-tip per state, the check blink (green face and grey face) while a
// check runs, the new-mail blink (the red mark on and off) while new mail
// waits for the mail client, and the accounts whose last check failed.
//
// The new-mail blink ends when a check begins or the mail client is
// launched; a change to Sleeping or Stopped meanwhile shows that state's
// picture and tool-tip and lets the blink go on, so its next tick brings the
// new-mail picture back under the state's tool-tip. Each blink goes on from
// the phase where it last stopped.
//
// A failing account shows whatever the user chose for error boxes ("Ignore
// errors" is about boxes only): the tool-tip names it and why under the
// state's line ("Home: the password was refused"), the icon carries the
// failing mark over every picture, and one notice goes out when it starts
// failing, none while it keeps failing, and another when it fails again
// after a check that went well. A stopped check tells nothing of its
// account.
//
// Plain C++: each report gives back what to change on the icon, which the
// caller carries out. Main thread only, as the icon is.
class CTrayPresenter
{
public:
    enum class EBlink { Check, NewMail };
    static constexpr std::chrono::milliseconds kBlinkPeriod{500};
    // Failing accounts named in the tool-tip; more are counted in one line.
    static constexpr std::size_t kMaxFailingLines = 5;

    // A notice of an account that starts failing (its summary and body, plain
    // text), or that no longer fails: its notice is withdrawn.
    struct CFailureNotice
    {
        std::string alias;
        bool withdraw = false;
        std::string summary;
        std::string body;

        bool operator==(const CFailureNotice&) const = default;
    };

    // What to change on the icon: the picture and the tool-tip where set,
    // the failing mark where it changes, then the blinks to stop and to start
    // (every kBlinkPeriod; a blink started while it runs starts anew), and
    // the notices to give. Each tick of a blink goes to OnBlinkTick.
    struct CChange
    {
        std::optional<ETrayPicture> icon;
        std::optional<std::string> tooltip;
        std::optional<bool> failingMark;
        std::vector<EBlink> stopBlinks;
        std::vector<EBlink> startBlinks;
        std::vector<CFailureNotice> notices;
    };

    // The checker changed state.
    CChange OnStateChanged(CheckerState state);
    // New mail waits for the mail client (after a check), or no longer does
    // (the mail client was launched).
    CChange OnNewMailWaiting(bool waiting);
    // A tick of `blink`: the picture to show now.
    ETrayPicture OnBlinkTick(EBlink blink);
    // The outcome of one account's check.
    CChange OnAccountChecked(const std::string& alias, const CAccountOutcome& outcome);
    // The accounts are now those of `aliases` (after the preferences): a
    // failing account that is gone, or was renamed, is forgotten.
    CChange KeepAccounts(const std::vector<std::string>& aliases);

    bool IsFailing(const std::string& alias) const;

private:
    struct CFailing
    {
        std::string alias;
        CCheckFailure failure;
    };

    // The picture and tool-tip of `state`; the tool-tip's first line is its.
    CChange ShowState(CheckerState state);
    // The tool-tip: the line of `tip`, then a line per failing account.
    std::string Tooltip(ETrayText tip) const;
    // The tool-tip and the mark after the failing accounts changed.
    CChange ShowFailing(bool markBefore) const;

    CheckerState m_state = Stopped;
    ETrayText m_tip = ETrayText::TipStopped; // the line the tool-tip starts with
    bool m_checkPhase = false;               // true: the next tick shows the green face
    bool m_newMailPhase = false;             // true: the next tick shows the marked envelope
    std::vector<CFailing> m_failing;         // in the order they began to fail
};
