/*
 * Tests the stored preferences: the COptions and CNotifyMode records, the separate desktop
 * notification value kept beside CNotifyMode, and the autostart entry that COptions::Save writes
 * or removes. Each store test runs in a fresh CTempHome and reads or plants raw values under
 * kPreferences to fix the byte form. The tests check the defaults, round trips, and what Load
 * keeps when a value is missing, damaged or of the wrong kind. Save reports autostart trouble in
 * its result even when the options were stored, and the last tests fix how the program path is
 * quoted and which paths the entry refuses.
 */
#include "settings/Options.h"

#include "RecordBytes.h"
#include "settings/AutostartEntry.h"
#include "settings/NotifyMode.h"
#include "settings/PreferencesKey.h"
#include "settings/StoreKey.h"
#include "settings/StorePaths.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

namespace {

TEST(Options, DefaultRecordsEncodeExactly)
{
    COptions options;
    // 0F 00 00 00 is the interval 15 and 05 00 00 00 the timeout 5, matching the defaults the next
    // test checks.
    EXPECT_EQ(Hex(Encode(options)),
              "0F 00 00 00 05 00 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 "
              "01 00 00 00 01 00 00 00 00 00 00 00 00");
    CNotifyMode notify;
    EXPECT_EQ(Hex(Encode(notify)),
              "01 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 00");
}

TEST(Options, LoadFromAnEmptyStoreKeepsDefaults)
{
    CTempHome home;
    COptions options;
    // With nothing stored, Load still succeeds and keeps the constructor's defaults.
    ASSERT_TRUE(options.Load());
    EXPECT_EQ(options.m_interval, 15);
    EXPECT_EQ(options.m_timeout, 5);
    EXPECT_FALSE(options.m_autoCheck);
    EXPECT_FALSE(options.m_autoRun);
    EXPECT_TRUE(options.m_ignoreErrors);
    EXPECT_TRUE(options.m_downloadAgent);
    EXPECT_FALSE(options.m_authority);
    EXPECT_EQ(options.GetMailClient(), "");
    EXPECT_EQ(options.GetAuthorityPassword(), "");

    CNotifyMode notify;
    ASSERT_TRUE(notify.Load());
    EXPECT_TRUE(notify.m_popupWindow);
    EXPECT_FALSE(notify.m_showSubject);
    EXPECT_TRUE(notify.m_onlyNew);
    EXPECT_FALSE(notify.m_allowDelete);
    EXPECT_FALSE(notify.m_playWav);
    EXPECT_EQ(notify.GetWavFile(), "");
    EXPECT_TRUE(notify.m_desktopNotification);
}

TEST(Options, RecordsRoundTripThroughTheStore)
{
    CTempHome home;
    COptions options;
    options.m_interval = 1440;
    options.m_timeout = 0;
    options.SetMailClient("/usr/bin/thunderbird");
    options.m_autoCheck = true;
    options.m_reserved = 77;
    options.m_ignoreErrors = false;
    options.m_downloadAgent = false;
    options.m_authority = true;
    options.SetAuthorityPassword("Open Sesame");
    // The result is not checked: autorun is off and there is no entry to remove, which makes Save
    // report false while the options are still stored, as a later test shows.
    options.Save();

    CNotifyMode notify;
    notify.m_popupWindow = false;
    notify.m_showSubject = true;
    notify.m_onlyNew = false;
    notify.m_allowDelete = true;
    notify.m_playWav = true;
    notify.m_reserved = -5;
    notify.SetWavFile("/usr/share/sounds/new mail.wav");
    ASSERT_TRUE(notify.Save());

    COptions o;
    ASSERT_TRUE(o.Load());
    EXPECT_EQ(o.m_interval, 1440);
    EXPECT_EQ(o.m_timeout, 0);
    EXPECT_EQ(o.GetMailClient(), "/usr/bin/thunderbird");
    EXPECT_TRUE(o.m_autoCheck);
    EXPECT_EQ(o.m_reserved, 77) << "the reserved word is written back as loaded";
    EXPECT_FALSE(o.m_ignoreErrors);
    EXPECT_FALSE(o.m_downloadAgent);
    EXPECT_TRUE(o.m_authority);
    EXPECT_EQ(o.GetAuthorityPassword(), "Open Sesame");

    CNotifyMode n;
    ASSERT_TRUE(n.Load());
    EXPECT_FALSE(n.m_popupWindow);
    EXPECT_TRUE(n.m_showSubject);
    EXPECT_FALSE(n.m_onlyNew);
    EXPECT_TRUE(n.m_allowDelete);
    EXPECT_TRUE(n.m_playWav);
    EXPECT_EQ(n.m_reserved, -5);
    EXPECT_EQ(n.GetWavFile(), "/usr/share/sounds/new mail.wav");

    // "All" is stored as 0 in the third field.
    CStoreKey key;
    ASSERT_TRUE(key.Open(EStoreRoot::User, kPreferences));
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(key.ReadBinary("NotifyMode", bytes));
    // Bytes 8 to 11 hold the third four-byte field, which m_onlyNew false turned to 0 here while
    // the default record holds 01.
    EXPECT_EQ(Hex({bytes.begin() + 8, bytes.begin() + 12}), "00 00 00 00");
}

TEST(Options, AFlagStoredAsSevenReadsAsOn)
{
    CTempHome home;
    CStoreKey key;
    ASSERT_TRUE(OpenOrCreate(key, EStoreRoot::User, kPreferences));
    // The first word, m_popupWindow, is 0 and the second, m_showSubject, is 7: any nonzero word
    // reads as on.
    ASSERT_TRUE(
        key.WriteBinary("NotifyMode", Unhex("00 00 00 00 07 00 00 00 00 00 00 00 00 00 00 00 "
                                            "00 00 00 00 01 00 00 00 00")));
    CNotifyMode notify;
    ASSERT_TRUE(notify.Load());
    EXPECT_TRUE(notify.m_showSubject);
    EXPECT_FALSE(notify.m_popupWindow);
}

// The desktop notification setting lives in a value of its own beside the
// record: the record's bytes stay exactly as before, a store from before the
// setting existed reads as on, and a value that cannot be read keeps what the
// record held.
TEST(Options, DesktopNotificationIsStoredBesideTheNotifyModeRecord)
{
    CTempHome home;
    {
        CNotifyMode off;
        off.m_desktopNotification = false;
        ASSERT_TRUE(off.Save());
        CStoreKey key;
        ASSERT_TRUE(key.Open(EStoreRoot::User, kPreferences));
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(key.ReadBinary("NotifyMode", bytes));
        EXPECT_EQ(Hex(bytes),
                  "01 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 00")
            << "the record's stored form does not change";
        // The setting is stored as its own four-byte word, 0 for off.
        ASSERT_TRUE(key.ReadBinary("DesktopNotification", bytes));
        EXPECT_EQ(Hex(bytes), "00 00 00 00");
    }

    struct Case
    {
        const char* why;
        std::function<void(CStoreKey&)> store;
        bool held; // what the record held before the load
        bool expected;
    };
    // binary(bytes) makes a store step that plants those raw bytes as the value; none removes the
    // value instead.
    const auto binary = [](const char* bytes) {
        return [bytes](CStoreKey& key) {
            ASSERT_TRUE(key.WriteBinary("DesktopNotification", Unhex(bytes)));
        };
    };
    const auto none = [](CStoreKey& key) { key.DeleteValue("DesktopNotification"); };
    // When the value is missing, cut short or not binary, Load keeps what m_desktopNotification
    // held before; only a full word sets it, 0 as off and anything else as on.
    const Case cases[] = {
        {"no value: a store from before the setting", none, true, true},
        {"no value keeps what a loaded record held", none, false, false},
        {"stored off", binary("00 00 00 00"), true, false},
        {"stored on", binary("01 00 00 00"), false, true},
        {"any word but 0 is on", binary("07 00 00 00"), false, true},
        {"cut off", binary("00 00"), true, true},
        {"a value of the wrong kind",
         [](CStoreKey& key) { ASSERT_TRUE(key.WriteString("DesktopNotification", "0")); }, true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        CNotifyMode stored;
        stored.m_showSubject = true;
        // This Save also rewrites the desktop value from the default, before the case's step
        // replaces or removes it.
        ASSERT_TRUE(stored.Save());
        {
            CStoreKey key;
            ASSERT_TRUE(key.Open(EStoreRoot::User, kPreferences));
            c.store(key);
        }
        CNotifyMode loaded;
        loaded.m_desktopNotification = c.held;
        ASSERT_TRUE(loaded.Load());
        EXPECT_EQ(loaded.m_desktopNotification, c.expected);
        EXPECT_TRUE(loaded.m_showSubject) << "the record itself reads as before";
    }
}

TEST(Options, ALoadThatFindsNothingKeepsThePreviousValues)
{
    CTempHome home;
    COptions options;
    options.m_interval = 3;
    CStoreKey key;
    ASSERT_TRUE(OpenOrCreate(key, EStoreRoot::User, kPreferences));
    ASSERT_TRUE(key.WriteString("Options", "not a record"));
    // The string value counts as no record, so m_interval keeps 3.
    EXPECT_TRUE(options.Load()) << "a value of another kind still loads";
    EXPECT_EQ(options.m_interval, 3);
}

TEST(Options, SaveWritesAndRemovesTheAutostartEntry)
{
    CTempHome home;
    COptions options;
    options.m_autoRun = true;
    ASSERT_TRUE(options.Save());
    // With autorun on, Save writes a desktop entry file into the autostart folder.
    ASSERT_TRUE(CAutostartEntry::Exists());

    std::string program;
    ASSERT_TRUE(CAutostartEntry::ProgramPath(program));
    const std::string entry = ReadWholeFile(CStorePaths::AutostartFile());
    EXPECT_NE(entry.find("[Desktop Entry]\n"), std::string::npos);
    // The Exec line must hold the running program's path in double quotes, with each key on its
    // own line.
    EXPECT_NE(entry.find("\nExec=\"" + program + "\"\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nType=Application\n"), std::string::npos);

    options.m_autoRun = false;
    EXPECT_TRUE(options.Save());
    EXPECT_FALSE(CAutostartEntry::Exists());

    options.m_interval = 42;
    // Turning autorun off already removed the entry, so this Save finds nothing to remove and
    // reports false.
    EXPECT_FALSE(options.Save()) << "nothing to remove";
    COptions stored;
    ASSERT_TRUE(stored.Load());
    EXPECT_EQ(stored.m_interval, 42) << "the options were stored all the same";
}

TEST(Options, AutostartFailureStillStoresTheOptions)
{
    CTempHome home;
    // A file where the autostart folder should be: the folder cannot be made.
    ASSERT_TRUE(CStorePaths::MakeFolders(home.ConfigHome(), 0700));
    FILE* blocker = std::fopen((home.ConfigHome() + "/autostart").c_str(), "w");
    ASSERT_NE(blocker, nullptr);
    std::fclose(blocker);

    COptions options;
    options.m_autoRun = true;
    options.m_interval = 9;
    // The entry cannot be written, so Save reports false, yet m_interval 9 loads back below.
    EXPECT_FALSE(options.Save());
    COptions stored;
    ASSERT_TRUE(stored.Load());
    EXPECT_EQ(stored.m_interval, 9);
}

TEST(AutostartEntry, ExecQuotesAndEscapesThePath)
{
    // ExecValue quotes the path, doubles %, and escapes $, ", ` and backslash for the quoted
    // argument, then doubles each backslash for the string level of the desktop entry format.
    // Trace: $ gets one escape backslash, which is doubled to two; a lone backslash becomes two
    // and then four.
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/postlark", "\"/usr/bin/postlark\""},
        {"/opt/my apps/postlark", "\"/opt/my apps/postlark\""},
        {"/opt/100%/postlark", "\"/opt/100%%/postlark\""},
        {"/opt/$HOME/a\"b`c", "\"/opt/\\\\$HOME/a\\\\\"b\\\\`c\""},
        {"/opt/back\\slash", "\"/opt/back\\\\\\\\slash\""},
    };
    for (const auto& [path, exec] : cases)
        EXPECT_EQ(CAutostartEntry::ExecValue(path), exec) << path;
}

TEST(AutostartEntry, RefusesPathsThatWouldBreakTheEntry)
{
    CTempHome home;
    ASSERT_TRUE(CAutostartEntry::PrepareFolder());
    // A line break in the path would start a new key in the file, and a relative path is not a
    // program location; Write refuses both and leaves no entry.
    EXPECT_FALSE(CAutostartEntry::Write("/opt/evil\nExec=/bin/sh"));
    EXPECT_FALSE(CAutostartEntry::Write("relative/postlark"));
    EXPECT_FALSE(CAutostartEntry::Exists());
}

} // namespace
