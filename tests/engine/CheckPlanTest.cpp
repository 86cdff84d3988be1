/*
 * Tests PlanCheck, which takes the options, the notification mode, a count of new messages and
 * whether there was an earlier listing, and returns a CCheckPlan. The plan says which headers to
 * fetch, whether the download agent, a desktop notification, an offer of the mail client, a sound
 * and the window take part, and with which window settings. The table test writes each row's
 * settings as changes from stored defaults and its expected plan as the parts that are on. A
 * second test checks that every positive count plans alike and that a negative count plans
 * nothing.
 */
#include "engine/CheckPlan.h"

#include "settings/NotifyMode.h"
#include "settings/Options.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The settings that matter to a plan; unless a row says otherwise, as they
// are stored before anyone changes them (window on, small form, only new
// messages, agent on, desktop notification on, no sound, no mail client).
struct CSettingsRow
{
    // Defaults match the comment above, so a row names only what it changes. Because of designated
    // initialisers, the fields named in a row must appear in this order.
    bool popup = true;
    bool showSubject = false;
    bool onlyNew = true;
    bool allowDelete = false;
    bool agent = true;
    bool notification = true;
    bool playWav = false;
    std::string wavFile{};
    std::string mailClient{};
    // Two by default, so rows plan for new mail unless they set zero.
    int newCount = 2;
    bool firstListing = false; // no earlier listing: every message counts as new
};

// Every field starts off or None, so an empty row {} is the plan that does nothing.
struct CPlanRow
{
    EHeaderFetch headers = EHeaderFetch::None;
    bool agent = false;
    bool notification = false;
    bool offerMailer = false;
    std::string sound{};
    bool window = false;
    // The three window fields are checked only through windowSettings, and only when window is
    // expected; otherwise they must stay default.
    bool showSubject = false;
    bool allowDelete = false;
    bool autoClose = false;
};

// why goes to SCOPED_TRACE, so a failing row names itself.
struct CCase
{
    const char* why;
    CSettingsRow in;
    CPlanRow out;
};

// One row per combination that changes what a check does.
const CCase kCases[] = {
    {"nothing new: nothing at all, whatever is on",
     {.showSubject = true,
      .playWav = true,
      .wavFile = "/x.wav",
      .mailClient = "mutt",
      .newCount = 0},
     {}},
    {"defaults: the small window (closing itself) and the agent, which wants the new headers",
     {},
     {.headers = EHeaderFetch::New,
      .agent = true,
      .notification = true,
      .window = true,
      .autoClose = true}},
    {"the list form of the new messages",
     {.showSubject = true, .agent = false},
     {.headers = EHeaderFetch::New, .notification = true, .window = true, .showSubject = true}},
    {"the list form of the whole mailbox",
     {.showSubject = true, .onlyNew = false, .agent = false},
     {.headers = EHeaderFetch::All, .notification = true, .window = true, .showSubject = true}},
    {"the list form, all messages, with the agent: every header still",
     {.showSubject = true, .onlyNew = false, .allowDelete = true},
     {.headers = EHeaderFetch::All,
      .agent = true,
      .notification = true,
      .window = true,
      .showSubject = true,
      .allowDelete = true,
      .autoClose = true}},
    {"small form without the agent: no header is fetched",
     {.agent = false},
     {.notification = true, .window = true}},
    {"no window, agent on: the new headers, for the agent alone",
     {.popup = false, .showSubject = true, .onlyNew = false},
     {.headers = EHeaderFetch::New, .agent = true, .notification = true}},
    {"no window, no agent: nothing fetched, a notification without entries",
     {.popup = false, .showSubject = true, .agent = false},
     {.notification = true}},
    {"a notification offers the mail client when one is set",
     {.mailClient = "thunderbird"},
     {.headers = EHeaderFetch::New,
      .agent = true,
      .notification = true,
      .offerMailer = true,
      .window = true,
      .autoClose = true}},
    {"no notification, no offer",
     {.notification = false, .mailClient = "thunderbird"},
     {.headers = EHeaderFetch::New, .agent = true, .window = true, .autoClose = true}},
    {"a sound with a file",
     {.popup = false,
      .agent = false,
      .notification = false,
      .playWav = true,
      .wavFile = "/home/u/new.wav"},
     {.sound = "/home/u/new.wav"}},
    {"a sound without a file: none",
     {.popup = false, .agent = false, .notification = false, .playWav = true},
     {}},
    {"a file without the sound turned on: none",
     {.popup = false, .agent = false, .notification = false, .wavFile = "/home/u/new.wav"},
     {}},
    {"a first listing: announced as always, with the headers, but no agent",
     {.firstListing = true},
     {.headers = EHeaderFetch::New, .notification = true, .window = true, .autoClose = true}},
    {"a first listing with the list form: the headers for the window, still no agent",
     {.showSubject = true, .firstListing = true},
     {.headers = EHeaderFetch::New,
      .notification = true,
      .window = true,
      .showSubject = true,
      .autoClose = true}},
    {"a first listing without a window: the headers for the notification, no agent",
     {.popup = false, .firstListing = true},
     {.headers = EHeaderFetch::New, .notification = true}},
    {"a first listing with the agent off and no list: nothing to fetch",
     {.popup = false, .agent = false, .firstListing = true},
     {.notification = true}},
};

// Each row builds a notification mode and options from its settings and plans. The result is
// compared field by field, and the window settings as a whole.
TEST(CheckPlan, Table)
{
    for (const CCase& c : kCases) {
        SCOPED_TRACE(c.why);
        CNotifyMode notifyMode;
        notifyMode.m_popupWindow = c.in.popup;
        notifyMode.m_showSubject = c.in.showSubject;
        notifyMode.m_onlyNew = c.in.onlyNew;
        notifyMode.m_allowDelete = c.in.allowDelete;
        notifyMode.m_desktopNotification = c.in.notification;
        notifyMode.m_playWav = c.in.playWav;
        notifyMode.SetWavFile(c.in.wavFile);
        COptions options;
        options.m_downloadAgent = c.in.agent;
        // A fixed interval, which the plan must copy into intervalMinutes (40) whenever a window
        // is planned.
        options.m_interval = 40;
        options.SetMailClient(c.in.mailClient);

        const CCheckPlan plan = PlanCheck(options, notifyMode, c.in.newCount, c.in.firstListing);
        EXPECT_EQ(plan.headers, c.out.headers);
        EXPECT_EQ(plan.downloadAgent, c.out.agent);
        EXPECT_EQ(plan.notification, c.out.notification);
        EXPECT_EQ(plan.offerMailer, c.out.offerMailer);
        EXPECT_EQ(plan.soundFile, c.out.sound);
        EXPECT_EQ(plan.window, c.out.window);
        // Starts default, so a plan without a window must carry default window settings. With a
        // window, the mail client comes from the row's input, not from its expected output.
        CNewMailWindowSettings windowSettings;
        if (c.out.window) {
            windowSettings.showSubject = c.out.showSubject;
            windowSettings.allowDelete = c.out.allowDelete;
            windowSettings.autoClose = c.out.autoClose;
            windowSettings.intervalMinutes = 40;
            windowSettings.mailClient = c.in.mailClient;
        }
        EXPECT_EQ(plan.windowSettings, windowSettings) << "the window is shown as the settings say";
    }
}

// Every count of new messages above none plans alike: the plan does not
// depend on how much is new, only on whether anything is.
TEST(CheckPlan, AnyNewMailPlansAlike)
{
    // Default options and mode; under them a single new message must plan the window, which shows
    // that "one" is a real plan.
    const COptions options;
    const CNotifyMode notifyMode;
    for (bool firstListing : {false, true}) {
        const CCheckPlan one = PlanCheck(options, notifyMode, 1, firstListing);
        EXPECT_TRUE(one.window);
        // 1 << 30 checks that a very large count plans the same as one.
        for (int count : {2, 500, 1 << 30})
            EXPECT_EQ(PlanCheck(options, notifyMode, count, firstListing), one) << count;
        // A negative count must give the default plan, the same as the empty plan the table
        // expects for zero.
        EXPECT_EQ(PlanCheck(options, notifyMode, -1, firstListing), CCheckPlan())
            << "no count: nothing";
    }
}

} // namespace
