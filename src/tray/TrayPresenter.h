#pragma once

#include "engine/CheckState.h"
#include "tray/TrayPicture.h"
#include "tray/TrayTexts.h"

#include <chrono>
#include <optional>
#include <vector>

// What the tray icon shows for what the check engine reports: a picture and
// a tool-tip per state, the check blink (green face and grey face) while a
// check runs, and the new-mail blink (the red mark on and off) while new
// mail waits for the mail client.
//
// The new-mail blink ends when a check begins or the mail client is
// launched; a change to Sleeping or Stopped meanwhile shows that state's
// picture and tool-tip and lets the blink go on, so its next tick brings the
// new-mail picture back under the state's tool-tip. Each blink goes on from
// the phase where it last stopped.
//
// Plain C++: each report gives back what to change on the icon, which the
// caller carries out. Main thread only, as the icon is.
class CTrayPresenter
{
public:
    enum class EBlink { Check, NewMail };
    static constexpr std::chrono::milliseconds kBlinkPeriod{500};

    // What to change on the icon: the picture and the tool-tip where set,
    // then the blinks to stop and to start (every kBlinkPeriod; a blink
    // started while it runs starts anew). Each tick of a blink goes to
    // OnBlinkTick.
    struct CChange
    {
        std::optional<ETrayPicture> icon;
        std::optional<ETrayText> tooltip;
        std::vector<EBlink> stopBlinks;
        std::vector<EBlink> startBlinks;
    };

    // The checker changed state.
    CChange OnStateChanged(CheckerState state);
    // New mail waits for the mail client (after a check), or no longer does
    // (the mail client was launched).
    CChange OnNewMailWaiting(bool waiting);
    // A tick of `blink`: the picture to show now.
    ETrayPicture OnBlinkTick(EBlink blink);

private:
    static CChange ShowState(CheckerState state);

    CheckerState m_state = Stopped;
    bool m_checkPhase = false;   // true: the next tick shows the green face
    bool m_newMailPhase = false; // true: the next tick shows the marked envelope
};
