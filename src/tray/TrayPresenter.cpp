#include "tray/TrayPresenter.h"

#include "base/ResourceIds.h"

void CTrayPresenter::ShowState(CheckerState state)
{
    switch (state) {
    case Stopped:
        m_face.ShowIcon(IDI_STOPPED);
        m_face.ShowTooltip(IDS_TIP_STOPPED);
        break;
    case Sleeping:
        m_face.ShowIcon(IDI_SLEEPING);
        m_face.ShowTooltip(IDS_TIP_SLEEPING);
        break;
    case Checking:
        m_face.ShowIcon(IDI_CHECKING);
        m_face.ShowTooltip(IDS_TIP_CHECKING);
        break;
    }
}

void CTrayPresenter::OnStateChanged(CheckerState state)
{
    const CheckerState before = m_state;
    m_state = state;
    ShowState(state);
    if (state == Checking) {
        m_face.StopBlink(EBlink::NewMail);
        m_face.StartBlink(EBlink::Check, kBlinkPeriod);
    } else if (before == Checking) {
        m_face.StopBlink(EBlink::Check);
    }
}

void CTrayPresenter::OnNewMailWaiting(bool waiting)
{
    if (waiting) {
        m_face.ShowIcon(IDI_NEWMAIL);
        m_face.ShowTooltip(IDS_TIP_NEWMAIL);
        m_face.StartBlink(EBlink::NewMail, kBlinkPeriod);
        return;
    }
    m_face.StopBlink(EBlink::NewMail);
    // A check's own picture and blink stay until it ends.
    if (m_state != Checking)
        ShowState(m_state);
}

void CTrayPresenter::OnBlinkTick(EBlink blink)
{
    switch (blink) {
    case EBlink::Check:
        m_face.ShowIcon(m_checkPhase ? IDI_CHECKING : IDI_STOPPED);
        m_checkPhase = !m_checkPhase;
        break;
    case EBlink::NewMail:
        m_face.ShowIcon(m_newMailPhase ? IDI_NEWMAIL : IDI_NEWMAIL_BLINK);
        m_newMailPhase = !m_newMailPhase;
        break;
    }
}
