/*
 * Exercises the preferences sheet's options page, shown at tab index 2, in the same way as the
 * notify-mode tests. Store writes a COptions record, Open shows the page, controls are found by
 * object name, and Stored reads the record back after OK or Cancel. TypeNumber imitates a user
 * replacing a number field's text, so range clamping is checked both on the text shown and on the
 * value stored. Other tests cover the download agent gating the authority controls, the trimmed
 * mail client and password, the autostart entry written only on OK, and a password whose key was
 * lost.
 */
#include "ui/OptionsPage.h"

#include "UiTest.h"
#include "settings/StorePaths.h"
#include "ui/NumberSpinBox.h"
#include "ui/PreferencesSheet.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>

#include <filesystem>

namespace {

// The sheet with its "Options" page shown.
class OptionsPageTest : public CSheetTest
{
protected:
    static void Store(const COptions& options)
    {
        COptions copy = options;
        copy.Save(); // false when auto run is off and there is no entry: fine here
    }

    static COptions Stored()
    {
        COptions options;
        // The same sentinel as in the notify-mode tests: a stored record replaces it on load, so a
        // reserved field that was lost shows as -7.
        options.m_reserved = -7;
        EXPECT_TRUE(options.Load());
        return options;
    }

    COptionsPage& Open()
    {
        OpenSheet();
        ShowPage(2);
        return m_sheet->OptionsPage();
    }

    template <class T>
    T* Control(const char* name) const
    {
        return Child<T>(m_sheet->OptionsPage(), name);
    }
    QCheckBox* Check(const char* name) const { return Control<QCheckBox>(name); }
    CNumberSpinBox* Number(const char* name) const { return Control<CNumberSpinBox>(name); }

    // Types `text` over the number field's text, as a user does.
    static void TypeNumber(CNumberSpinBox* field, const QString& text)
    {
        ASSERT_NE(field, nullptr);
        // Focus and select-all make the keys replace the whole text rather than insert at the
        // cursor.
        field->setFocus();
        field->selectAll();
        // Empty text becomes a Delete on the selection. Text whose Latin-1 and UTF-8 forms match
        // is plain ASCII and is typed key by key. Anything else, such as full-width digits, is
        // committed as input-method text.
        if (text.isEmpty())
            QTest::keyClick(field, Qt::Key_Delete);
        else if (text.toLatin1() == text.toUtf8())
            QTest::keyClicks(field, text);
        else
            CommitText(field, text); // full-width digits come from an input method
    }
};

TEST_F(OptionsPageTest, EmptyStoreShowsTheDefaults)
{
    Open();
    EXPECT_EQ(Number("intervalSpin")->EditText(), QStringLiteral("15"));
    EXPECT_EQ(Number("timeoutSpin")->EditText(), QStringLiteral("5"));
    EXPECT_EQ(Control<QLineEdit>("clientEdit")->text(), QString());
    EXPECT_TRUE(Check("ignoreErrorsCheck")->isChecked());
    EXPECT_TRUE(Check("agentCheck")->isChecked());
    EXPECT_FALSE(Check("autoRunCheck")->isChecked());
    EXPECT_FALSE(Check("autoCheckCheck")->isChecked());
    EXPECT_FALSE(Check("authorityCheck")->isChecked());
    // Authority is enabled because the download agent box defaults to on; its password field stays
    // disabled until Authority is checked.
    EXPECT_TRUE(Check("authorityCheck")->isEnabled());
    QLineEdit* password = Control<QLineEdit>("authorityPasswordEdit");
    EXPECT_FALSE(password->isEnabled());
    EXPECT_EQ(password->text(), QString());
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
}

// One typed string, the text the field must show right after typing, and the value OK must store.
struct NumberCase
{
    const char* typed;
    const char* shown;
    int stored;
};

// A field's object name with its cases; the name also chooses between m_interval and m_timeout
// when the result is read.
struct NumberField
{
    const char* name;
    std::vector<NumberCase> cases;
};

class OptionsNumberTest : public OptionsPageTest, public ::testing::WithParamInterface<NumberField>
{};

TEST_P(OptionsNumberTest, TypedValuesAreCorrectedAtOnceAndStored)
{
    const NumberField& field = GetParam();
    // Each case reopens the sheet, so it types over the value the previous case stored.
    for (const NumberCase& c : field.cases) {
        Open();
        TypeNumber(Number(field.name), QString::fromUtf8(c.typed));
        EXPECT_EQ(Number(field.name)->EditText().toStdString(), c.shown)
            << "typed '" << c.typed << "'";
        PressOk();
        const COptions stored = Stored();
        // Any name other than intervalSpin reads m_timeout, so a third field would need this
        // choice extended.
        EXPECT_EQ(std::string(field.name) == "intervalSpin" ? stored.m_interval : stored.m_timeout,
                  c.stored)
            << "typed '" << c.typed << "'";
    }
}

// Interval clamps to 1..1440: "0" and empty show 1, while "2000" and a 20-digit overflow show
// 1440. Timeout clamps to 0..1440; an empty field stays empty but stores 0. Full-width digits stay
// on screen when in range ("３０" stores 30) and are replaced by ASCII digits when clamped.
INSTANTIATE_TEST_SUITE_P(Fields, OptionsNumberTest,
                         ::testing::Values(NumberField{"intervalSpin",
                                                       {{"0", "1", 1},
                                                        {"2000", "1440", 1440},
                                                        {"1440", "1440", 1440},
                                                        {"1441", "1440", 1440},
                                                        {"7", "7", 7},
                                                        {"", "1", 1},
                                                        {"99999999999999999999", "1440", 1440},
                                                        // Full-width digits, as an input
                                                        // method types them, count by value.
                                                        {"３０", "３０", 30},
                                                        {"０", "1", 1},
                                                        {"２０００", "1440", 1440}}},
                                           NumberField{"timeoutSpin",
                                                       {{"0", "0", 0},
                                                        {"5000", "1440", 1440},
                                                        {"1440", "1440", 1440},
                                                        {"30", "30", 30},
                                                        {"", "", 0},
                                                        {"１０", "１０", 10},
                                                        {"５０００", "1440", 1440}}}),
                         [](const ::testing::TestParamInfo<NumberField>& info) {
                             // The field name becomes the instantiation's suffix, so failures name
                             // intervalSpin or timeoutSpin.
                             return std::string(info.param.name);
                         });

TEST_F(OptionsPageTest, ArrowsStopAtTheEndsOfTheRangeAndWriteThrough)
{
    struct Case
    {
        const char* name;
        const char* start;
        Qt::Key key;
        const char* shown;
    };
    // Most rows start at a range end and step outward, where the value must not move; one row per
    // field steps inward.
    const Case cases[] = {
        {"intervalSpin", "1", Qt::Key_Down, "1"},    {"intervalSpin", "1440", Qt::Key_Up, "1440"},
        {"intervalSpin", "15", Qt::Key_Up, "16"},    {"timeoutSpin", "0", Qt::Key_Down, "0"},
        {"timeoutSpin", "1440", Qt::Key_Up, "1440"}, {"timeoutSpin", "0", Qt::Key_Up, "1"},
    };
    for (const Case& c : cases) {
        Open();
        TypeNumber(Number(c.name), QString::fromLatin1(c.start));
        // The arrow key goes to the spin box, and the stored value is compared with the shown text
        // converted by stoi.
        QTest::keyClick(Number(c.name), c.key);
        EXPECT_EQ(Number(c.name)->EditText().toStdString(), c.shown)
            << c.name << " from " << c.start;
        PressOk();
        const COptions stored = Stored();
        EXPECT_EQ(std::string(c.name) == "intervalSpin" ? stored.m_interval : stored.m_timeout,
                  std::stoi(c.shown))
            << c.name << " from " << c.start;
    }
}

TEST_F(OptionsPageTest, StoredValueOutOfRangeIsShownAsItIs)
{
    COptions options;
    options.m_interval = 5000;
    Store(options);
    Open();
    // A stored 5000 is above the 1440 cap of typed values, yet opening shows it unchanged and does
    // not mark the page modified.
    EXPECT_EQ(Number("intervalSpin")->EditText(), QStringLiteral("5000"));
    EXPECT_FALSE(m_sheet->OptionsPage().IsModified());
}

TEST_F(OptionsPageTest, AgentOffDisablesAuthorityAndPasswordWhichKeepTheirValues)
{
    COptions options;
    options.m_authority = true;
    options.SetAuthorityPassword("open sesame");
    options.m_reserved = 33;
    Store(options);
    Open();
    QLineEdit* password = Control<QLineEdit>("authorityPasswordEdit");
    EXPECT_TRUE(Check("authorityCheck")->isEnabled());
    EXPECT_TRUE(password->isEnabled());

    // Unchecking the agent disables both authority controls but keeps their values, and OK stores
    // them together with the agent off.
    Click(Check("agentCheck"));
    EXPECT_FALSE(Check("authorityCheck")->isEnabled());
    EXPECT_FALSE(password->isEnabled());
    EXPECT_TRUE(Check("authorityCheck")->isChecked());
    EXPECT_EQ(password->text(), QStringLiteral("open sesame"));
    PressOk();

    const COptions stored = Stored();
    EXPECT_FALSE(stored.m_downloadAgent);
    EXPECT_TRUE(stored.m_authority);
    EXPECT_EQ(stored.GetAuthorityPassword(), "open sesame");
    EXPECT_EQ(stored.m_reserved, 33);
}

TEST_F(OptionsPageTest, AuthorityEnablesThePasswordWhichIsStoredTrimmed)
{
    Open();
    QLineEdit* password = Control<QLineEdit>("authorityPasswordEdit");
    ASSERT_FALSE(password->isEnabled());
    Click(Check("authorityCheck"));
    ASSERT_TRUE(password->isEnabled());
    TypeOver(password, QStringLiteral("  let me in "));
    EXPECT_EQ(password->text(), QStringLiteral("  let me in "));
    // Unchecking Authority disables the field again, yet the typed password is still stored,
    // trimmed.
    Click(Check("authorityCheck"));
    EXPECT_FALSE(password->isEnabled());
    PressOk();
    const COptions stored = Stored();
    EXPECT_FALSE(stored.m_authority);
    EXPECT_EQ(stored.GetAuthorityPassword(), "let me in");
}

TEST_F(OptionsPageTest, MailClientTypedOrChosenIsStoredTrimmed)
{
    Open();
    TypeOver(Control<QLineEdit>("clientEdit"), QStringLiteral(" /usr/bin/thunderbird  "));
    PressOk();
    EXPECT_EQ(Stored().GetMailClient(), "/usr/bin/thunderbird");

    Open();
    m_chosenFile = QStringLiteral("/opt/mail/bin/client");
    Click(Control<QPushButton>("clientBrowseButton"));
    // The chooser starts at the command that was stored just before.
    EXPECT_EQ(m_chooserInitialPath, QStringLiteral("/usr/bin/thunderbird"));
    EXPECT_EQ(Control<QLineEdit>("clientEdit")->text(), m_chosenFile);
    PressOk();
    EXPECT_EQ(Stored().GetMailClient(), "/opt/mail/bin/client");

    // A command is stored as typed; the chooser starts at the program it
    // names on PATH, and a chosen file replaces the whole command.
    Open();
    TypeOver(Control<QLineEdit>("clientEdit"), QStringLiteral("sh -c \"exit 0\""));
    PressOk();
    EXPECT_EQ(Stored().GetMailClient(), "sh -c \"exit 0\"");
    Open();
    Click(Control<QPushButton>("clientBrowseButton"));
    EXPECT_EQ(m_chooserInitialPath, QStandardPaths::findExecutable(QStringLiteral("sh")));
    // m_chosenFile still holds the earlier path, so the chooser's answer replaces the whole
    // command, arguments included.
    PressOk();
    EXPECT_EQ(Stored().GetMailClient(), "/opt/mail/bin/client");
}

TEST_F(OptionsPageTest, AutoRunCreatesAndRemovesTheAutostartEntryOnOk)
{
    Open();
    Click(Check("autoRunCheck"));
    EXPECT_FALSE(AutostartExists()) << "nothing is written before OK";
    PressOk();
    EXPECT_TRUE(AutostartExists());
    EXPECT_TRUE(Stored().m_autoRun);

    Open();
    ASSERT_TRUE(Check("autoRunCheck")->isChecked());
    Click(Check("autoRunCheck"));
    PressOk();
    EXPECT_FALSE(AutostartExists());
    EXPECT_FALSE(Stored().m_autoRun);
}

TEST_F(OptionsPageTest, ChangingOnlyTheIntervalRewritesTheAutostartEntryFromTheFlag)
{
    COptions options;
    options.m_autoRun = true;
    Store(options);
    // Removing the entry after saving leaves the flag on with no entry; OK after an interval-only
    // change must recreate the entry from the flag.
    ASSERT_TRUE(std::filesystem::remove(CStorePaths::AutostartFile()));
    Open();
    TypeNumber(Number("intervalSpin"), QStringLiteral("30"));
    PressOk();
    EXPECT_TRUE(AutostartExists());
    EXPECT_EQ(Stored().m_interval, 30);
}

TEST_F(OptionsPageTest, CancelAfterChangesWritesNeitherOptionsNorAutostartEntry)
{
    Open();
    Click(Check("autoRunCheck"));
    TypeNumber(Number("intervalSpin"), QStringLiteral("30"));
    PressCancel();
    // Not even an unchanged Options value exists, which shows Cancel wrote nothing at all.
    EXPECT_FALSE(StoreHasValue("Options"));
    EXPECT_FALSE(AutostartExists());
}

// A stored authority password that can no longer be decrypted shows as an
// empty field; saving the page for another reason keeps it unusable (no
// command passes) rather than making it an empty password, and a password
// typed into the field replaces it.
TEST_F(OptionsPageTest, AnUnreadableAuthorityPasswordShowsEmptyAndIsKeptUntilEnteredAgain)
{
    COptions options;
    options.m_authority = true;
    options.SetAuthorityPassword("Secret");
    Store(options);
    // With the key file gone, the stored password can no longer be decrypted.
    ASSERT_EQ(std::filesystem::remove(CStorePaths::KeyFile()), true) << "the key is lost";

    Open();
    QLineEdit* password = Control<QLineEdit>("authorityPasswordEdit");
    EXPECT_TRUE(Check("authorityCheck")->isChecked());
    EXPECT_TRUE(password->isEnabled());
    EXPECT_EQ(password->text(), QString());
    // The interval change gives OK a reason to save the page while the password field is left
    // untouched.
    TypeNumber(Number("intervalSpin"), QStringLiteral("30"));
    PressOk();
    COptions stored = Stored();
    EXPECT_EQ(stored.m_interval, 30);
    EXPECT_TRUE(stored.m_authority);
    // The password stays marked unreadable rather than being saved as the empty text the field
    // shows.
    EXPECT_TRUE(stored.IsAuthorityPasswordUnreadable());

    Open();
    TypeOver(Control<QLineEdit>("authorityPasswordEdit"), QStringLiteral("New one"));
    PressOk();
    stored = Stored();
    EXPECT_FALSE(stored.IsAuthorityPasswordUnreadable());
    EXPECT_EQ(stored.GetAuthorityPassword(), "New one");
}

} // namespace
