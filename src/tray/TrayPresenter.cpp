#include "tray/TrayPresenter.h"

#include "base/ResourceIds.h"

CTrayPresenter::CChange CTrayPresenter::ShowState(CheckerState state)
{
    CChange change;
    switch (state) {
    case Stopped:
        change.icon = IDI_STOPPED;
        change.tooltip = IDS_TIP_STOPPED;
        break;
    case Sleeping:
        change.icon = IDI_SLEEPING;
        change.tooltip = IDS_TIP_SLEEPING;
        break;
    case Checking:
        change.icon = IDI_CHECKING;
        change.tooltip = IDS_TIP_CHECKING;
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
        change.icon = IDI_NEWMAIL;
        change.tooltip = IDS_TIP_NEWMAIL;
        change.startBlinks.push_back(EBlink::NewMail);
        return change;
    }
    // A check's own picture and blink stay until it ends.
    CChange change = m_state != Checking ? ShowState(m_state) : CChange();
    change.stopBlinks.push_back(EBlink::NewMail);
    return change;
}

int CTrayPresenter::OnBlinkTick(EBlink blink)
{
    bool& phase = blink == EBlink::Check ? m_checkPhase : m_newMailPhase;
    int icon = 0;
    if (blink == EBlink::Check)
        icon = phase ? IDI_CHECKING : IDI_STOPPED;
    else
        icon = phase ? IDI_NEWMAIL : IDI_NEWMAIL_BLINK;
    phase = !phase;
    return icon;
}
