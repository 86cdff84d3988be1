/*
 * Drives the preferences sheet's notify-mode page and checks what it shows and what it stores.
 * Each test writes a CNotifyMode record with Store, then opens the sheet on tab index 1. It clicks
 * or types into controls that it finds by object name, presses OK or Cancel, and reads the record
 * back with Stored. Enabled packs six dependent controls' enabled flags into one string, so a
 * single comparison checks which boxes gate which controls. The parameterised suite runs that
 * comparison over combinations of the popup, subject and WAV boxes.
 */
#include "ui/NotifyModePage.h"

#include "UiTest.h"
#include "ui/PreferencesSheet.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

// The sheet with its "Notify mode" page shown.
class NotifyModePageTest : public CSheetTest
{
protected:
    // Saves through a local copy because Save is not called on the const argument. ASSERT_TRUE in
    // a void helper only returns from the helper, so the calling test goes on after a failed save.
    static void Store(const CNotifyMode& mode)
    {
        CNotifyMode copy = mode;
        ASSERT_TRUE(copy.Save());
    }

    static CNotifyMode Stored()
    {
        CNotifyMode mode;
        // Start from values no stored record has, so a missing one shows.
        mode.m_reserved = -7;
        // EXPECT rather than ASSERT because gtest's ASSERT_* cannot be used in a function that
        // returns a value; a failed load still returns the record as Load left it.
        EXPECT_TRUE(mode.Load());
        return mode;
    }

    CNotifyModePage& Open()
    {
        OpenSheet();
        // Index 1 is the notify-mode tab; the sheet tests check the tab order Accounts, Notify
        // mode, Options.
        ShowPage(1);
        return m_sheet->NotifyModePage();
    }

    template <class T>
    T* Control(const char* name) const
    {
        // Looks the control up by object name under the page on each call instead of caching the
        // pointer, so helpers stay valid across repeated Open calls in one test.
        return Child<T>(m_sheet->NotifyModePage(), name);
    }
    QCheckBox* Check(const char* name) const { return Control<QCheckBox>(name); }
    QRadioButton* Radio(const char* name) const { return Control<QRadioButton>(name); }

    // Enabled states of Show subject, Only new, All, Allow delete, the WAV
    // path and its button, as a string of 0 and 1.
    std::string Enabled() const
    {
        std::string bits;
        // The list order fixes the bit positions. For example, "111100" means Show subject, both
        // radios and Allow delete are enabled, while the WAV path and its button are disabled.
        for (QWidget* w : std::initializer_list<QWidget*>{
                 Check("subjectCheck"), Radio("onlyNewRadio"), Radio("allRadio"),
                 Check("allowDeleteCheck"), Control<QLineEdit>("wavEdit"),
                 Control<QPushButton>("wavBrowseButton")})
            bits += w->isEnabled() ? '1' : '0';
        return bits;
    }
};

TEST_F(NotifyModePageTest, EmptyStoreShowsTheDefaults)
{
    Open();
    EXPECT_TRUE(Check("popupCheck")->isChecked());
    EXPECT_FALSE(Check("subjectCheck")->isChecked());
    EXPECT_TRUE(Radio("onlyNewRadio")->isChecked());
    EXPECT_FALSE(Radio("allRadio")->isChecked());
    EXPECT_FALSE(Check("allowDeleteCheck")->isChecked());
    EXPECT_FALSE(Check("playWavCheck")->isChecked());
    EXPECT_TRUE(Check("desktopCheck")->isChecked());
    EXPECT_EQ(Control<QLineEdit>("wavEdit")->text(), QString());
    // Only the first bit is set: popup is checked by default, which enables Show subject. The
    // radios and Allow delete also need Show subject, which is off, and the WAV pair needs the
    // unchecked Play WAV box.
    EXPECT_EQ(Enabled(), "100000");
}

// "Desktop notification" depends on no other box: it stays usable with the
// new-mail window off, and its own state is stored beside the record.
TEST_F(NotifyModePageTest, DesktopNotificationIsItsOwnSettingAndIsStored)
{
    CNotifyMode mode;
    mode.m_popupWindow = false;
    // A nonzero reserved value lets the test see that saving the page writes back a field that no
    // control shows.
    mode.m_reserved = 5;
    Store(mode);
    Open();
    QCheckBox* desktop = Check("desktopCheck");
    // Only popup was set off before storing, yet the box is checked, so the default-constructed
    // record has desktop notification on.
    ASSERT_TRUE(desktop->isChecked());
    EXPECT_TRUE(desktop->isEnabled()) << "usable without the new-mail window";
    Click(desktop);
    EXPECT_TRUE(desktop->isEnabled());
    // Popup and Play WAV are both off here, so every bit is 0 before and after the click; the
    // Desktop box gates nothing.
    EXPECT_EQ(Enabled(), "000000") << "no other control follows it";
    PressOk();
    CNotifyMode stored = Stored();
    EXPECT_FALSE(stored.m_desktopNotification);
    EXPECT_FALSE(stored.m_popupWindow);
    EXPECT_EQ(stored.m_reserved, 5);

    Open();
    EXPECT_FALSE(Check("desktopCheck")->isChecked()) << "the stored setting is shown";
    Click(Check("desktopCheck"));
    // The click gives Cancel a real change to discard.
    PressCancel();
    EXPECT_FALSE(Stored().m_desktopNotification) << "Cancel stores nothing";

    Open();
    // From the stored off state, one click turns it back on.
    Click(Check("desktopCheck"));
    PressOk();
    EXPECT_TRUE(Stored().m_desktopNotification);
}

// One row of the enable table: the wanted states of the three gating boxes and the Enabled()
// string expected for them.
struct EnableCase
{
    bool popup;
    bool subject;
    bool wav;
    const char* enabled;
};

class NotifyModeEnableTest : public NotifyModePageTest,
                             public ::testing::WithParamInterface<EnableCase>
{};

TEST_P(NotifyModeEnableTest, DependentControlsFollowTheirBoxes)
{
    const EnableCase& c = GetParam();
    // Stored with the opposite states; the clicks bring them to the case's.
    CNotifyMode mode;
    mode.m_popupWindow = !c.popup;
    mode.m_showSubject = !c.subject;
    mode.m_playWav = !c.wav;
    Store(mode);
    Open();
    // "Show subject" takes a click only while "Popup window" is checked.
    if (c.popup) {
        Click(Check("popupCheck"));
        Click(Check("subjectCheck"));
    } else {
        Click(Check("subjectCheck"));
        Click(Check("popupCheck"));
    }
    // Play WAV was stored inverted and depends on no other box, so one click always reaches the
    // case's state.
    Click(Check("playWavCheck"));
    // ASSERT before the string check, so a click sequence that missed a state is reported as that
    // rather than as a wrong enable string.
    ASSERT_EQ(Check("popupCheck")->isChecked(), c.popup);
    ASSERT_EQ(Check("subjectCheck")->isChecked(), c.subject);
    ASSERT_EQ(Check("playWavCheck")->isChecked(), c.wav);
    EXPECT_EQ(Enabled(), c.enabled);
}

// The rows trace the gating. Show subject's bit needs popup. The radios and Allow delete need both
// popup and subject: "111100" with popup on, "000000" with it off. The WAV pair needs only Play
// WAV, so it reads "000011" even with popup off.
INSTANTIATE_TEST_SUITE_P(States, NotifyModeEnableTest,
                         ::testing::Values(EnableCase{false, false, false, "000000"},
                                           EnableCase{false, true, false, "000000"},
                                           EnableCase{true, false, false, "100000"},
                                           EnableCase{true, true, false, "111100"},
                                           EnableCase{false, true, true, "000011"},
                                           EnableCase{true, true, true, "111111"}));

TEST_F(NotifyModePageTest, DisabledControlsKeepTheirValuesAndAreSaved)
{
    CNotifyMode mode;
    mode.m_popupWindow = true;
    mode.m_showSubject = true;
    mode.m_onlyNew = false;
    mode.m_allowDelete = true;
    mode.m_playWav = true;
    mode.SetWavFile("/usr/share/sounds/bell.wav");
    mode.m_reserved = 42;
    Store(mode);
    Open();
    // Unchecking subject disables the radios and Allow delete; the WAV pair stays enabled, giving
    // "100011", and the disabled controls still show their stored values.
    Click(Check("subjectCheck"));
    EXPECT_EQ(Enabled(), "100011");
    EXPECT_TRUE(Radio("allRadio")->isChecked());
    EXPECT_TRUE(Check("allowDeleteCheck")->isChecked());
    Click(Check("popupCheck"));
    Click(Check("playWavCheck"));
    EXPECT_EQ(Enabled(), "000000");
    EXPECT_EQ(Control<QLineEdit>("wavEdit")->text(), QStringLiteral("/usr/share/sounds/bell.wav"));
    PressOk();

    const CNotifyMode stored = Stored();
    // Disabled controls are saved with what they show: Only new stays false from All, Allow delete
    // stays true, and the path survives though Play WAV is off.
    EXPECT_FALSE(stored.m_popupWindow);
    EXPECT_FALSE(stored.m_showSubject);
    EXPECT_FALSE(stored.m_onlyNew);
    EXPECT_TRUE(stored.m_allowDelete);
    EXPECT_FALSE(stored.m_playWav);
    EXPECT_EQ(stored.GetWavFile(), "/usr/share/sounds/bell.wav");
    EXPECT_EQ(stored.m_reserved, 42);
}

TEST_F(NotifyModePageTest, AllStoresZeroAndOnlyNewStoresOne)
{
    CNotifyMode mode;
    // Show subject on, with popup on by default, enables the radios so they take clicks.
    mode.m_showSubject = true;
    Store(mode);
    Open();
    Click(Radio("allRadio"));
    EXPECT_FALSE(Radio("onlyNewRadio")->isChecked());
    PressOk();
    EXPECT_FALSE(Stored().m_onlyNew);

    Open();
    EXPECT_TRUE(Radio("allRadio")->isChecked());
    Click(Radio("onlyNewRadio"));
    EXPECT_FALSE(Radio("allRadio")->isChecked());
    PressOk();
    EXPECT_TRUE(Stored().m_onlyNew);
}

TEST_F(NotifyModePageTest, ChosenFileFillsThePathAndIsStored)
{
    CNotifyMode mode;
    mode.m_playWav = true;
    mode.SetWavFile("/old/ding.wav");
    Store(mode);
    Open();

    m_chosenFile.clear(); // the user cancels the chooser first
    Click(Control<QPushButton>("wavBrowseButton"));
    EXPECT_EQ(m_chooserOpened, 1);
    EXPECT_EQ(m_chooserInitialPath, QStringLiteral("/old/ding.wav"));
    // WAV and the desktop's own Ogg Vorbis sounds.
    for (const char* pattern : {"*.wav", "*.oga", "*.ogg"})
        EXPECT_TRUE(m_chooserFilter.contains(QLatin1String(pattern))) << pattern;
    // A chooser answered with an empty path counts as no change to the page.
    EXPECT_FALSE(m_sheet->NotifyModePage().IsModified());

    m_chosenFile = QStringLiteral("/home/u/sounds/new mail.wav");
    Click(Control<QPushButton>("wavBrowseButton"));
    EXPECT_EQ(Control<QLineEdit>("wavEdit")->text(), m_chosenFile);
    PressOk();
    EXPECT_EQ(Stored().GetWavFile(), "/home/u/sounds/new mail.wav");
}

TEST_F(NotifyModePageTest, TypedPathIsStoredTrimmedWhileTheFieldKeepsTheBlanks)
{
    CNotifyMode mode;
    mode.m_playWav = true;
    // Play WAV on so the path field is enabled and accepts typing.
    Store(mode);
    Open();
    TypeOver(Control<QLineEdit>("wavEdit"), QStringLiteral("  /home/u/a b.wav  "));
    EXPECT_EQ(Control<QLineEdit>("wavEdit")->text(), QStringLiteral("  /home/u/a b.wav  "));
    PressOk();
    EXPECT_EQ(Stored().GetWavFile(), "/home/u/a b.wav");
}

TEST_F(NotifyModePageTest, CancelAfterChangesStoresNothing)
{
    CNotifyMode mode;
    mode.m_reserved = 9;
    Store(mode);
    Open();
    Click(Check("popupCheck"));
    Click(Check("playWavCheck"));
    PressCancel();
    const CNotifyMode stored = Stored();
    // These are the values stored before opening: popup defaults to on and Play WAV to off, so the
    // two clicks were discarded.
    EXPECT_TRUE(stored.m_popupWindow);
    EXPECT_FALSE(stored.m_playWav);
    EXPECT_EQ(stored.m_reserved, 9);
}

} // namespace
