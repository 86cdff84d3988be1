// What the tray icon shows for the states and new mail the engine reports:
// pictures, tool-tips and the two blinks.
#include "tray/TrayPresenter.h"

#include "tray/TrayPicture.h"
#include "tray/TrayTexts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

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

// What a change asks of the icon about failing accounts, as lines: "tip
// ...", "mark on", "mark off", "notice SUMMARY | BODY", "withdraw ALIAS".
std::vector<std::string> FailingLines(const CTrayPresenter::CChange& change)
{
    std::vector<std::string> lines;
    if (change.icon)
        lines.push_back(Icon(*change.icon));
    if (change.tooltip)
        lines.push_back("tip " + *change.tooltip);
    if (change.failingMark)
        lines.push_back(*change.failingMark ? "mark on" : "mark off");
    for (const CTrayPresenter::CFailureNotice& notice : change.notices)
        lines.push_back(notice.withdraw ? "withdraw " + notice.alias
                                        : "notice " + notice.summary + " | " + notice.body);
    return lines;
}

CAccountOutcome Failed(ECheckFailure kind, ECheckCause cause = ECheckCause::None)
{
    CAccountOutcome outcome;
    outcome.failure = CCheckFailure{kind, "Server can not be connected!", cause};
    return outcome;
}

CAccountOutcome Ok(int newCount = 0)
{
    CAccountOutcome outcome;
    outcome.newCount = newCount;
    return outcome;
}

class TrayPresenterFailing : public ::testing::Test
{
protected:
    // The words are compared as the English table writes them.
    void SetUp() override { setenv("LC_ALL", "C", 1); }
    void TearDown() override { unsetenv("LC_ALL"); }

    std::vector<std::string> Checked(const std::string& alias, const CAccountOutcome& outcome)
    {
        return FailingLines(m_presenter.OnAccountChecked(alias, outcome));
    }

    CTrayPresenter m_presenter;
};

// "Ignore errors" shows no box, but the tray still tells: the tool-tip names
// the account and why under the state's line, the icon is marked, and one
// notice says it began; a second failure of the same account tells the
// tool-tip only, and the notice is withdrawn when it works again.
TEST_F(TrayPresenterFailing, AnAccountThatStartsFailingIsToldOnceAndUntilItWorks)
{
    FailingLines(m_presenter.OnStateChanged(Sleeping));
    EXPECT_THAT(Checked("Home", Failed(ECheckFailure::LoginRefused)),
                ElementsAre("tip Postlark_Sleeping.\nHome: the password was refused", "mark on",
                            "notice Home cannot be checked | Home: the password was refused"));
    EXPECT_TRUE(m_presenter.IsFailing("Home"));
    // Still failing, now for another reason: the tool-tip follows, no notice.
    EXPECT_THAT(Checked("Home", Failed(ECheckFailure::TimedOut)),
                ElementsAre("tip Postlark_Sleeping.\nHome: the server did not answer in time"));
    // The state's line changes above the account's.
    EXPECT_THAT(FailingLines(m_presenter.OnStateChanged(Checking)),
                ElementsAre(Icon(PICTURE_CHECKING),
                            "tip Postlark_Checking...\nHome: the server did not answer in time"));
    // A stopped check says nothing of its account.
    CAccountOutcome stopped;
    stopped.failure = CCheckFailure{ECheckFailure::Stopped, "stopped"};
    EXPECT_THAT(Checked("Home", stopped), IsEmpty());
    EXPECT_TRUE(m_presenter.IsFailing("Home"));
    // It works again: the tool-tip is the state's alone, the mark goes.
    EXPECT_THAT(Checked("Home", Ok(2)),
                ElementsAre("tip Postlark_Checking...", "mark off", "withdraw Home"));
    EXPECT_FALSE(m_presenter.IsFailing("Home"));
    EXPECT_THAT(Checked("Home", Ok()), IsEmpty());
    // And fails anew: told anew.
    EXPECT_THAT(Checked("Home", Failed(ECheckFailure::LoginRefused)),
                ElementsAre("tip Postlark_Checking...\nHome: the password was refused", "mark on",
                            "notice Home cannot be checked | Home: the password was refused"));
}

// Where the failure's kind alone would mislead, the reason is the cause, and
// the notice says more on a second line, as the error box does.
TEST_F(TrayPresenterFailing, ReasonAndSecondLineFollowWhatIsKnownOfTheFailure)
{
    struct Case
    {
        CAccountOutcome outcome;
        const char* reason;
        const char* hint; // empty: no second line
    };
    const Case cases[] = {
        {Failed(ECheckFailure::ConnectionLost, ECheckCause::NameNotFound),
         "the server's name was not found", "The server's name was not found: is it spelt right?"},
        {Failed(ECheckFailure::ConnectionLost, ECheckCause::ConnectionRefused),
         "the server refused the connection",
         "The server's address answered, but nothing listens on this port: is the port right?"},
        {Failed(ECheckFailure::Tls, ECheckCause::NotTls), "the server did not answer in SSL/TLS",
         "The server answered in plain text: is the port right for SSL/TLS?"},
        {Failed(ECheckFailure::Protocol, ECheckCause::NoStartTls),
         "the server does not offer STARTTLS",
         "The server does not offer STARTTLS: choose SSL/TLS and its port, if the server has "
         "them."},
        {Failed(ECheckFailure::ConnectionLost), "the server could not be reached", ""},
        {Failed(ECheckFailure::Tls), "the secure connection failed", ""},
        {Failed(ECheckFailure::Protocol), "the server's reply could not be used", ""},
        {Failed(ECheckFailure::Setting), "a setting must be entered again", ""},
    };
    for (const Case& c : cases) {
        CTrayPresenter presenter;
        const CTrayPresenter::CChange change = presenter.OnAccountChecked("Work", c.outcome);
        ASSERT_EQ(change.notices.size(), 1u) << c.reason;
        const std::string line = std::string("Work: ") + c.reason;
        EXPECT_EQ(change.notices[0].body, *c.hint == '\0' ? line : line + "\n" + c.hint);
        EXPECT_EQ(*change.tooltip, "Postlark_Stopped!\n" + line);
    }
}

// Several accounts: each has its line, in the order they began to fail, up
// to a few; the rest are counted. The mark stays while any fails. Accounts
// removed in the preferences are forgotten, with their notices.
TEST_F(TrayPresenterFailing, SeveralAccountsEachHaveTheirLineUpToAFew)
{
    const std::size_t many = CTrayPresenter::kMaxFailingLines + 2;
    std::vector<std::string> aliases;
    for (std::size_t i = 0; i < many; ++i) {
        aliases.push_back("Account " + std::to_string(i));
        const std::vector<std::string> lines =
            Checked(aliases.back(), Failed(ECheckFailure::LoginRefused));
        // Only the first failing account turns the mark on.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "mark on"), i == 0 ? 1 : 0) << i;
    }
    std::string tip = "tip Postlark_Stopped!";
    for (std::size_t i = 0; i < CTrayPresenter::kMaxFailingLines; ++i)
        tip += "\n" + aliases[i] + ": the password was refused";
    tip += "\nand 2 more";
    EXPECT_THAT(FailingLines(m_presenter.OnStateChanged(Stopped)),
                ElementsAre(Icon(PICTURE_STOPPED), tip));

    // A line break in an alias makes no line of its own.
    CTrayPresenter odd;
    EXPECT_EQ(*odd.OnAccountChecked("Odd\nName", Failed(ECheckFailure::TimedOut)).tooltip,
              "Postlark_Stopped!\nOdd Name: the server did not answer in time");
    Checked("Odd\nName", Failed(ECheckFailure::TimedOut));

    // One working account of many: the mark stays.
    EXPECT_THAT(Checked(aliases[0], Ok()), ::testing::Not(::testing::Contains("mark off")));
    // Only two accounts are left in the preferences.
    const std::vector<std::string> left =
        FailingLines(m_presenter.KeepAccounts({aliases[1], "New"}));
    EXPECT_THAT(left, ::testing::Contains("withdraw " + aliases[2]));
    EXPECT_THAT(left, ::testing::Contains("withdraw Odd\nName"));
    EXPECT_THAT(left, ::testing::Contains("tip Postlark_Stopped!\n" + aliases[1] +
                                          ": the password was refused"));
    EXPECT_FALSE(m_presenter.IsFailing(aliases[2]));
    EXPECT_THAT(FailingLines(m_presenter.KeepAccounts({})),
                ElementsAre("tip Postlark_Stopped!", "mark off", "withdraw " + aliases[1]));
}

} // namespace
