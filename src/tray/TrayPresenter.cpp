#include "tray/TrayPresenter.h"

#include "tray/TrayPicture.h"
#include "tray/TrayTexts.h"

CTrayPresenter::CChange CTrayPresenter::ShowState(CheckerState state)
{
    CChange change;
    switch (state) {
    case Stopped:
        change.icon = PICTURE_STOPPED;
        change.tooltip = ETrayText::TipStopped;
        break;
    case Sleeping:
        change.icon = PICTURE_SLEEPING;
        change.tooltip = ETrayText::TipSleeping;
        break;
    case Checking:
        change.icon = PICTURE_CHECKING;
        change.tooltip = ETrayText::TipChecking;
        break;
    }
    return change;
}

CTrayPresenter::CChange CTrayPresenter::OnStateChanged(CheckerState state)
{
    const CheckerState before = m_state;
    m_state = state;
    CChange change = ShowState(state);
    if (state == Checking) {
        change.stopBlinks.push_back(EBlink::NewMail);
        change.startBlinks.push_back(EBlink::Check);
    } else if (before == Checking) {
        change.stopBlinks.push_back(EBlink::Check);
    }
    return change;
}

CTrayPresenter::CChange CTrayPresenter::OnNewMailWaiting(bool waiting)
{
    if (waiting) {
        CChange change;
        change.icon = PICTURE_NEWMAIL;
        change.tooltip = ETrayText::TipNewMail;
        change.startBlinks.push_back(EBlink::NewMail);
        return change;
    }
    // A check's own picture and blink stay until it ends.
    CChange change = m_state != Checking ? ShowState(m_state) : CChange();
    change.stopBlinks.push_back(EBlink::NewMail);
    return change;
}

ETrayPicture CTrayPresenter::OnBlinkTick(EBlink blink)
{
    bool& phase = blink == EBlink::Check ? m_checkPhase : m_newMailPhase;
    ETrayPicture icon = PICTURE_STOPPED;
    if (blink == EBlink::Check)
        icon = phase ? PICTURE_CHECKING : PICTURE_STOPPED;
    else
        icon = phase ? PICTURE_NEWMAIL : PICTURE_NEWMAIL_BLINK;
    phase = !phase;
    return icon;
}
