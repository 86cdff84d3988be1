#pragma once

#include "engine/CheckState.h"

#include <chrono>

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
// Plain C++: it draws through CFace. Main thread only, as the icon is.
class CTrayPresenter
{
public:
    enum class EBlink { Check, NewMail };
    static constexpr std::chrono::milliseconds kBlinkPeriod{500};

    // Where the presenter draws: the tray icon and the blinks' timers.
    class CFace
    {
    public:
        virtual ~CFace() = default;
        virtual void ShowIcon(int iconId) = 0;
        virtual void ShowTooltip(unsigned stringId) = 0;
        // Starting a running blink starts it anew; each tick comes back as
        // OnBlinkTick.
        virtual void StartBlink(EBlink blink, std::chrono::milliseconds period) = 0;
        virtual void StopBlink(EBlink blink) = 0;
    };

    explicit CTrayPresenter(CFace& face)
        : m_face(face)
    {}

    // The checker changed state.
    void OnStateChanged(CheckerState state);
    // New mail waits for the mail client (after a check), or no longer does
    // (the mail client was launched).
    void OnNewMailWaiting(bool waiting);
    void OnBlinkTick(EBlink blink);

private:
    void ShowState(CheckerState state);

    CFace& m_face;
    CheckerState m_state = Stopped;
    bool m_checkPhase = false;   // true: the next tick shows the green face
    bool m_newMailPhase = false; // true: the next tick shows the marked envelope
};
