/*
 * Checks the tray menu that CTrayMenuBuilder::Build makes from an engine state, a list of account
 * aliases and a mail-client path. Render flattens each built item tree into one text line per
 * entry, so a whole menu can be compared with a table of expected lines. A parameterised suite
 * runs the rows of kCases under the C locale. Two more tests check how alias text is kept and
 * numbered, and that captions follow the message locale.
 */
#include "tray/TrayMenuBuilder.h"

#include "tray/TrayCommand.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

using ::testing::ElementsAreArray;

namespace {

// One line per visible entry: the caption, then "[id]", then " bold" for the
// default item and " grey" for a disabled one; sub-items indented, "----"
// for a separator.
void Render(const std::vector<CTrayMenuItem>& items, const std::string& indent,
            std::vector<std::string>& lines)
{
    // Each sub-menu level adds two spaces of indent, so "  Home [32781]" sits under the "Check Now
    // >" line that owns it.
    for (const CTrayMenuItem& item : items) {
        std::string line = indent;
        switch (item.kind) {
        // A separator is pushed as it is and the loop moves on, so it never gets the bold or grey
        // suffix, whatever its flags are.
        case CTrayMenuItem::Kind::Separator: lines.push_back(indent + "----"); continue;
        case CTrayMenuItem::Kind::SubMenu: line += item.text + " >"; break;
        case CTrayMenuItem::Kind::Command:
            line += item.text + " [" + std::to_string(item.commandId) + "]";
            break;
        }
        if (item.isDefault)
            line += " bold";
        if (!item.enabled)
            line += " grey";
        lines.push_back(line);
        // Sub-items are written right after their parent's line, which keeps the menu's
        // depth-first order.
        if (item.kind == CTrayMenuItem::Kind::SubMenu)
            Render(item.subItems, indent + "  ", lines);
    }
}

// Starts the recursion with no indent and a fresh list.
std::vector<std::string> Render(const std::vector<CTrayMenuItem>& items)
{
    std::vector<std::string> lines;
    Render(items, "", lines);
    return lines;
}

// One row of the table: name becomes the suffix of the test's name, the next three fields are
// Build's inputs, and expected is the whole rendered menu in order.
struct MenuCase
{
    const char* name;
    CheckerState state;
    std::vector<std::string> aliases;
    std::string mailClient;
    std::vector<std::string> expected;
};

class TrayMenuBuilderTest : public ::testing::TestWithParam<MenuCase>
{
protected:
    void SetUp() override
    {
        // Captions in English, whatever the machine's locale.
        ::unsetenv("LC_ALL");
        ::unsetenv("LC_MESSAGES");
        ::setenv("LANG", "C", 1);
    }
};

// Three aliases are enough to turn Check Now into a sub-menu with one item per alias.
const std::vector<std::string> kThree = {"Home", "Work", "Old box"};

// Across the rows: with no alias, Check Now is grey, and so is Auto Check when stopped. One alias
// gives a plain Check Now, and two or more give a sub-menu of All Accounts, a separator and the
// aliases. Sleeping and Checking put Stop where Auto Check was and grey Preferences. Checking also
// greys Check Now.
const MenuCase kCases[] = {
    {"StoppedNoAccounts",
     Stopped,
     {},
     "/usr/bin/thunderbird",
     {"Launch Mailer [32775] bold", "----", "Check Now [32776] grey", "Auto Check [32777] grey",
      "----", "Preferences... [32774]", "Help [57670]", "About... [57664]", "----",
      "Exit [57665]"}},
    // One account: a plain Check Now, no sub-menu, no account items.
    {"StoppedOneAccount",
     Stopped,
     {"Home"},
     "/usr/bin/thunderbird",
     {"Launch Mailer [32775] bold", "----", "Check Now [32776]", "Auto Check [32777]", "----",
      "Preferences... [32774]", "Help [57670]", "About... [57664]", "----", "Exit [57665]"}},
    {"SleepingOneAccount",
     Sleeping,
     {"Home"},
     "/usr/bin/thunderbird",
     {"Launch Mailer [32775] bold", "----", "Check Now [32776]", "Stop [32779]", "----",
      "Preferences... [32774] grey", "Help [57670]", "About... [57664]", "----", "Exit [57665]"}},
    {"SleepingThreeAccounts",
     Sleeping,
     kThree,
     "/usr/bin/thunderbird",
     {"Launch Mailer [32775] bold", "----", "Check Now >", "  All Accounts [32780]", "  ----",
      "  Home [32781]", "  Work [32782]", "  Old box [32783]", "Stop [32779]", "----",
      "Preferences... [32774] grey", "Help [57670]", "About... [57664]", "----", "Exit [57665]"}},
    {"CheckingThreeAccounts",
     Checking,
     kThree,
     "/usr/bin/thunderbird",
     {"Launch Mailer [32775] bold", "----", "Check Now > grey", "  All Accounts [32780]", "  ----",
      "  Home [32781]", "  Work [32782]", "  Old box [32783]", "Stop [32779]", "----",
      "Preferences... [32774] grey", "Help [57670]", "About... [57664]", "----", "Exit [57665]"}},
    {"CheckingOneAccount",
     Checking,
     {"Home"},
     "/usr/bin/thunderbird",
     {"Launch Mailer [32775] bold", "----", "Check Now [32776] grey", "Stop [32779]", "----",
      "Preferences... [32774] grey", "Help [57670]", "About... [57664]", "----", "Exit [57665]"}},
    {"StoppedTwoAccounts",
     Stopped,
     {"Home", "Work"},
     "/usr/bin/thunderbird",
     {"Launch Mailer [32775] bold", "----", "Check Now >", "  All Accounts [32780]", "  ----",
      "  Home [32781]", "  Work [32782]", "Auto Check [32777]", "----", "Preferences... [32774]",
      "Help [57670]", "About... [57664]", "----", "Exit [57665]"}},
    // Without a mail client Launch Mailer is greyed but stays the default.
    {"NoMailClient",
     Stopped,
     {"Home"},
     "",
     {"Launch Mailer [32775] bold grey", "----", "Check Now [32776]", "Auto Check [32777]", "----",
      "Preferences... [32774]", "Help [57670]", "About... [57664]", "----", "Exit [57665]"}},
    {"NoMailClientSleepingNoAccounts",
     Sleeping,
     {},
     "",
     {"Launch Mailer [32775] bold grey", "----", "Check Now [32776] grey", "Stop [32779]", "----",
      "Preferences... [32774] grey", "Help [57670]", "About... [57664]", "----", "Exit [57665]"}},
};

TEST_P(TrayMenuBuilderTest, BuildsTheMenuForStateAccountsAndClient)
{
    const MenuCase& c = GetParam();
    // ElementsAreArray checks both the count and the order of lines, so an extra or missing
    // separator fails the case.
    EXPECT_THAT(Render(CTrayMenuBuilder::Build(c.state, c.aliases, c.mailClient)),
                ElementsAreArray(c.expected));
}

// Each instance is named after MenuCase::name, so those names must be unique and use only
// characters allowed in a test name.
INSTANTIATE_TEST_SUITE_P(Cases, TrayMenuBuilderTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TrayMenuBuilder, AliasesAreTakenAsWrittenAndNumberedByListPosition)
{
    // Aliases are the user's text: kept byte for byte, markup and all; ids
    // follow the list position, not the text.
    const std::vector<std::string> aliases = {"<b>x</b>", "A&B", "家里", "<b>x</b>"};
    // With Stopped and four aliases, the item at index 2, after Launch Mailer and a separator, is
    // the Check Now sub-menu.
    const auto items = CTrayMenuBuilder::Build(Stopped, aliases, "mutt");
    const CTrayMenuItem& sub = items.at(2);
    ASSERT_EQ(sub.kind, CTrayMenuItem::Kind::SubMenu);
    // The six sub-items are All Accounts, a separator and the four aliases, and the aliases begin
    // at index 2.
    ASSERT_EQ(sub.subItems.size(), 6u);
    for (std::size_t i = 0; i < aliases.size(); ++i) {
        EXPECT_EQ(sub.subItems[2 + i].text, aliases[i]);
        // The alias repeated at positions 0 and 3 gets two ids, COMMAND_ACCOUNT_FIRST and
        // COMMAND_ACCOUNT_FIRST + 3.
        EXPECT_EQ(sub.subItems[2 + i].commandId, COMMAND_ACCOUNT_FIRST + static_cast<int>(i));
    }
}

TEST(TrayMenuBuilder, CaptionsFollowTheUserLanguage)
{
    ::unsetenv("LC_ALL");
    ::setenv("LC_MESSAGES", "zh_CN.UTF-8", 1);
    // One alias keeps Check Now a plain command, so once separators are dropped the top level
    // holds seven captions.
    const auto items = CTrayMenuBuilder::Build(Stopped, {"Home"}, "mutt");
    std::vector<std::string> captions;
    for (const CTrayMenuItem& item : items) {
        if (item.kind != CTrayMenuItem::Kind::Separator)
            captions.push_back(item.text);
    }
    EXPECT_THAT(captions, ElementsAreArray({"启动邮件程序", "立即检查", "自动检查",
                                            "个人喜好设置...", "帮助", "关于...", "退出"}));
}

} // namespace
