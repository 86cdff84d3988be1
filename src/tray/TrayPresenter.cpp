/*
 * Turns the check engine's reports into CChange records that say what the tray icon must show,
 * leaving the caller to apply them. It keeps the checker's state, the line the tool-tip starts
 * with, one phase per blink and the list of failing accounts. Every report updates these and
 * rebuilds the tool-tip from them through Tooltip, so a state change and a failure change both
 * keep the failing lines. ShowState and ShowFailing build the shared parts of a change, and
 * OnBlinkTick only flips phases.
 */
#include "tray/TrayPresenter.h"

#include "base/StringTable.h"
#include "tray/AccountFailureText.h"
#include "tray/TrayPicture.h"
#include "tray/TrayTexts.h"

#include <algorithm>

namespace {

// An alias on one line of the tool-tip: a line break in it would make a
// line of its own.
std::string OneLine(const std::string& text)
{
    // Only ASCII control bytes and DEL become spaces. The bytes of other UTF-8 characters are all
    // 0x80 or higher and stay, so "Home\nWork" becomes "Home Work" and non-Latin aliases are kept
    // whole.
    std::string out = text;
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            c = ' ';
    }
    return out;
}

std::string FailingLine(const std::string& alias, const CCheckFailure& failure)
{
    // With the English table this gives "Home: the password was refused"; only the alias is
    // flattened here.
    return CStringTable::Format(TrayText(ETrayText::FailingLine), OneLine(alias),
                                FailureReason(failure));
}

} // namespace

CTrayPresenter::CChange CTrayPresenter::ShowState(CheckerState state)
{
    CChange change;
    switch (state) {
    case Stopped:
        change.icon = PICTURE_STOPPED;
        m_tip = ETrayText::TipStopped;
        break;
    case Sleeping:
        change.icon = PICTURE_SLEEPING;
        m_tip = ETrayText::TipSleeping;
        break;
    case Checking:
        change.icon = PICTURE_CHECKING;
        m_tip = ETrayText::TipChecking;
        break;
    }
    change.tooltip = Tooltip(m_tip);
    return change;
}

std::string CTrayPresenter::Tooltip(ETrayText tip) const
{
    std::string text = TrayText(tip);
    // With seven failing accounts, the first five get a line each, in the order they began to
    // fail, and one more line reads "and 2 more". FailingMore has no second placeholder, hence the
    // empty argument.
    for (std::size_t i = 0; i < m_failing.size() && i < kMaxFailingLines; ++i)
        text += "\n" + FailingLine(m_failing[i].alias, m_failing[i].failure);
    if (m_failing.size() > kMaxFailingLines)
        text += "\n" + CStringTable::Format(TrayText(ETrayText::FailingMore),
                                            std::to_string(m_failing.size() - kMaxFailingLines),
                                            std::string());
    return text;
}

CTrayPresenter::CChange CTrayPresenter::OnStateChanged(CheckerState state)
{
    const CheckerState before = m_state;
    m_state = state;
    CChange change = ShowState(state);
    // Entering Checking stops the new-mail blink and starts the check blink, even from Checking,
    // where the running check blink starts anew. Leaving Checking stops it, and any other change
    // touches no blink.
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
        m_tip = ETrayText::TipNewMail;
        change.tooltip = Tooltip(m_tip);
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
    // The picture is chosen from the phase before it flips. With both phases starting false, the
    // first check tick shows the grey face and the next the green one, and the first new-mail tick
    // shows the picture without its mark.
    bool& phase = blink == EBlink::Check ? m_checkPhase : m_newMailPhase;
    ETrayPicture icon = PICTURE_STOPPED;
    if (blink == EBlink::Check)
        icon = phase ? PICTURE_CHECKING : PICTURE_STOPPED;
    else
        icon = phase ? PICTURE_NEWMAIL : PICTURE_NEWMAIL_BLINK;
    phase = !phase;
    return icon;
}

bool CTrayPresenter::IsFailing(const std::string& alias) const
{
    return std::any_of(m_failing.begin(), m_failing.end(),
                       [&alias](const CFailing& failing) { return failing.alias == alias; });
}

CTrayPresenter::CChange CTrayPresenter::ShowFailing(bool markBefore) const
{
    CChange change;
    change.tooltip = Tooltip(m_tip);
    // The mark is sent only when the list goes from empty to not empty or back. A second failing
    // account, or one of two recovering, leaves failingMark unset.
    if (markBefore != !m_failing.empty())
        change.failingMark = !m_failing.empty();
    return change;
}

CTrayPresenter::CChange CTrayPresenter::OnAccountChecked(const std::string& alias,
                                                         const CAccountOutcome& outcome)
{
    // A stopped check neither clears nor adds a failure, and changes nothing on the icon.
    if (outcome.Stopped())
        return CChange();
    const bool markBefore = !m_failing.empty();
    const auto found =
        std::find_if(m_failing.begin(), m_failing.end(),
                     [&alias](const CFailing& failing) { return failing.alias == alias; });
    if (outcome.Ok()) {
        if (found == m_failing.end())
            return CChange();
        m_failing.erase(found);
        CChange change = ShowFailing(markBefore);
        change.notices.push_back(CFailureNotice{alias, true, std::string(), std::string()});
        return change;
    }
    if (found != m_failing.end()) {
        // Still failing: the reason may have changed; no second notice.
        found->failure = *outcome.failure;
        return ShowFailing(markBefore);
    }
    // Appended at the end, so Tooltip names the earliest failures first.
    m_failing.push_back(CFailing{alias, *outcome.failure});
    CChange change = ShowFailing(markBefore);
    std::string body = FailingLine(alias, *outcome.failure);
    if (const std::string hint = FailureHint(*outcome.failure); !hint.empty())
        body += "\n" + hint;
    change.notices.push_back(CFailureNotice{
        alias, false,
        CStringTable::Format(TrayText(ETrayText::FailingSummary), OneLine(alias), std::string()),
        body});
    return change;
}

CTrayPresenter::CChange CTrayPresenter::KeepAccounts(const std::vector<std::string>& aliases)
{
    const bool markBefore = !m_failing.empty();
    std::vector<std::string> gone;
    for (const CFailing& failing : m_failing) {
        if (std::find(aliases.begin(), aliases.end(), failing.alias) == aliases.end())
            gone.push_back(failing.alias);
    }
    if (gone.empty())
        return CChange();
    std::erase_if(m_failing, [&gone](const CFailing& failing) {
        return std::find(gone.begin(), gone.end(), failing.alias) != gone.end();
    });
    CChange change = ShowFailing(markBefore);
    for (const std::string& alias : gone)
        change.notices.push_back(CFailureNotice{alias, true, std::string(), std::string()});
    return change;
}
