// What the tray icon shows for the states and new mail the engine reports:
// pictures, tool-tips and the two blinks.
#include "tray/TrayPresenter.h"

#include "base/ResourceIds.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using ::testing::ElementsAreArray;

namespace {

// Records what the presenter draws: "icon 134", "tip 303", "start check 500",
// "stop newmail".
class CRecordingFace : public CTrayPresenter::CFace
{
public:
    void ShowIcon(int iconId) override { m_lines.push_back("icon " + std::to_string(iconId)); }
    void ShowTooltip(unsigned stringId) override
    {
        m_lines.push_back("tip " + std::to_string(stringId));
    }
    void StartBlink(CTrayPresenter::EBlink blink, std::chrono::milliseconds period) override
    {
        m_lines.push_back("start " + Name(blink) + " " + std::to_string(period.count()));
    }
    void StopBlink(CTrayPresenter::EBlink blink) override
    {
        m_lines.push_back("stop " + Name(blink));
    }

    std::vector<std::string> m_lines;

private:
    static std::string Name(CTrayPresenter::EBlink blink)
    {
        return blink == CTrayPresenter::EBlink::Check ? "check" : "newmail";
    }
};

std::string Icon(int id)
{
    return "icon " + std::to_string(id);
}

std::string Tip(unsigned id)
{
    return "tip " + std::to_string(id);
}

// Feeds one step ("stopped", "sleeping", "checking", "waiting", "launched",
// "tick check", "tick newmail") to the presenter.
void Feed(CTrayPresenter& presenter, const std::string& step)
{
    if (step == "stopped")
        presenter.OnStateChanged(Stopped);
    else if (step == "sleeping")
        presenter.OnStateChanged(Sleeping);
    else if (step == "checking")
        presenter.OnStateChanged(Checking);
    else if (step == "waiting")
        presenter.OnNewMailWaiting(true);
    else if (step == "launched")
        presenter.OnNewMailWaiting(false);
    else if (step == "tick check")
        presenter.OnBlinkTick(CTrayPresenter::EBlink::Check);
    else if (step == "tick newmail")
        presenter.OnBlinkTick(CTrayPresenter::EBlink::NewMail);
    else
        FAIL() << "no such step: " << step;
}

struct CCase
{
    const char* why;
    std::vector<std::string> before; // steps whose drawing is not looked at
    std::vector<std::string> steps;
    std::vector<std::string> drawn;
};

TEST(TrayPresenter, Table)
{
    const CCase cases[] = {
        {"each state has its picture and tool-tip",
         {},
         {"stopped", "sleeping"},
         {Icon(IDI_STOPPED), Tip(IDS_TIP_STOPPED), Icon(IDI_SLEEPING), Tip(IDS_TIP_SLEEPING)}},
        {"a check shows its face, ends the new-mail blink and blinks",
         {"sleeping"},
         {"checking"},
         {Icon(IDI_CHECKING), Tip(IDS_TIP_CHECKING), "stop newmail", "start check 500"}},
        {"the end of a check ends its blink",
         {"checking"},
         {"sleeping"},
         {Icon(IDI_SLEEPING), Tip(IDS_TIP_SLEEPING), "stop check"}},
        {"new mail waiting: the red mark and its blink",
         {"checking", "stopped"},
         {"waiting"},
         {Icon(IDI_NEWMAIL), Tip(IDS_TIP_NEWMAIL), "start newmail 500"}},
        {"launching the mail client ends the blink and shows the state again",
         {"sleeping", "waiting"},
         {"launched"},
         {"stop newmail", Icon(IDI_SLEEPING), Tip(IDS_TIP_SLEEPING)}},
        {"launching during a check leaves the check's picture and blink",
         {"checking"},
         {"launched"},
         {"stop newmail"}},
        {"a state change during the new-mail blink lets it go on",
         {"sleeping", "waiting"},
         {"stopped", "tick newmail"},
         {Icon(IDI_STOPPED), Tip(IDS_TIP_STOPPED), Icon(IDI_NEWMAIL_BLINK)}},
        {"the blinks alternate their pictures, each from its own phase",
         {},
         {"tick newmail", "tick newmail", "tick check", "tick newmail", "tick check"},
         {Icon(IDI_NEWMAIL_BLINK), Icon(IDI_NEWMAIL), Icon(IDI_STOPPED), Icon(IDI_NEWMAIL_BLINK),
          Icon(IDI_CHECKING)}},
        {"a blink goes on where it last stopped",
         {"waiting", "tick newmail", "launched"},
         {"waiting", "tick newmail"},
         {Icon(IDI_NEWMAIL), Tip(IDS_TIP_NEWMAIL), "start newmail 500", Icon(IDI_NEWMAIL)}},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.why);
        CRecordingFace face;
        CTrayPresenter presenter(face);
        for (const std::string& step : c.before)
            Feed(presenter, step);
        face.m_lines.clear();
        for (const std::string& step : c.steps)
            Feed(presenter, step);
        EXPECT_THAT(face.m_lines, ElementsAreArray(c.drawn));
    }
}

} // namespace
