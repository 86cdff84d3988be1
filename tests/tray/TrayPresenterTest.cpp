// What the tray icon shows for the states and new mail the engine reports:
// pictures, tool-tips and the two blinks.
#include "tray/TrayPresenter.h"

#include "tray/TrayPicture.h"
#include "tray/TrayTexts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using ::testing::ElementsAreArray;

namespace {

std::string Name(CTrayPresenter::EBlink blink)
{
    return blink == CTrayPresenter::EBlink::Check ? "check" : "newmail";
}

std::string Icon(int id)
{
    return "icon " + std::to_string(id);
}

std::string Tip(ETrayText text)
{
    return "tip " + TrayText(text);
}

// What a change asks of the icon, as lines: "icon 134", "tip 303",
// "stop newmail", "start check".
std::vector<std::string> Lines(const CTrayPresenter::CChange& change)
{
    std::vector<std::string> lines;
    if (change.icon)
        lines.push_back(Icon(*change.icon));
    if (change.tooltip)
        lines.push_back("tip " + *change.tooltip);
    for (CTrayPresenter::EBlink blink : change.stopBlinks)
        lines.push_back("stop " + Name(blink));
    for (CTrayPresenter::EBlink blink : change.startBlinks)
        lines.push_back("start " + Name(blink));
    return lines;
}

// Feeds one step ("stopped", "sleeping", "checking", "waiting", "launched",
// "tick check", "tick newmail") to the presenter; what it asks of the icon.
std::vector<std::string> Feed(CTrayPresenter& presenter, const std::string& step)
{
    if (step == "stopped")
        return Lines(presenter.OnStateChanged(Stopped));
    if (step == "sleeping")
        return Lines(presenter.OnStateChanged(Sleeping));
    if (step == "checking")
        return Lines(presenter.OnStateChanged(Checking));
    if (step == "waiting")
        return Lines(presenter.OnNewMailWaiting(true));
    if (step == "launched")
        return Lines(presenter.OnNewMailWaiting(false));
    if (step == "tick check")
        return {Icon(presenter.OnBlinkTick(CTrayPresenter::EBlink::Check))};
    if (step == "tick newmail")
        return {Icon(presenter.OnBlinkTick(CTrayPresenter::EBlink::NewMail))};
    ADD_FAILURE() << "no such step: " << step;
    return {};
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
         {Icon(PICTURE_STOPPED), Tip(ETrayText::TipStopped), Icon(PICTURE_SLEEPING),
          Tip(ETrayText::TipSleeping)}},
        {"a check shows its face, ends the new-mail blink and blinks",
         {"sleeping"},
         {"checking"},
         {Icon(PICTURE_CHECKING), Tip(ETrayText::TipChecking), "stop newmail", "start check"}},
        {"the end of a check ends its blink",
         {"checking"},
         {"sleeping"},
         {Icon(PICTURE_SLEEPING), Tip(ETrayText::TipSleeping), "stop check"}},
        {"new mail waiting: the red mark and its blink",
         {"checking", "stopped"},
         {"waiting"},
         {Icon(PICTURE_NEWMAIL), Tip(ETrayText::TipNewMail), "start newmail"}},
        {"launching the mail client ends the blink and shows the state again",
         {"sleeping", "waiting"},
         {"launched"},
         {Icon(PICTURE_SLEEPING), Tip(ETrayText::TipSleeping), "stop newmail"}},
        {"launching during a check leaves the check's picture and blink",
         {"checking"},
         {"launched"},
         {"stop newmail"}},
        {"a state change during the new-mail blink lets it go on",
         {"sleeping", "waiting"},
         {"stopped", "tick newmail"},
         {Icon(PICTURE_STOPPED), Tip(ETrayText::TipStopped), Icon(PICTURE_NEWMAIL_BLINK)}},
        {"the blinks alternate their pictures, each from its own phase",
         {},
         {"tick newmail", "tick newmail", "tick check", "tick newmail", "tick check"},
         {Icon(PICTURE_NEWMAIL_BLINK), Icon(PICTURE_NEWMAIL), Icon(PICTURE_STOPPED),
          Icon(PICTURE_NEWMAIL_BLINK), Icon(PICTURE_CHECKING)}},
        {"a blink goes on where it last stopped",
         {"waiting", "tick newmail", "launched"},
         {"waiting", "tick newmail"},
         {Icon(PICTURE_NEWMAIL), Tip(ETrayText::TipNewMail), "start newmail",
          Icon(PICTURE_NEWMAIL)}},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.why);
        CTrayPresenter presenter;
        for (const std::string& step : c.before)
            Feed(presenter, step);
        std::vector<std::string> drawn;
        for (const std::string& step : c.steps) {
            const std::vector<std::string> lines = Feed(presenter, step);
            drawn.insert(drawn.end(), lines.begin(), lines.end());
        }
        EXPECT_THAT(drawn, ElementsAreArray(c.drawn));
    }
}

} // namespace
