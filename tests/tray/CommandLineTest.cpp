/*
 * Tests two start-up helpers. CCommandLine::Parse maps the program's arguments to one Action,
 * checked over a table of argument lists. CHelpLocator::Find picks the help page for a program
 * folder and language, checked by placing pages one by one in a temporary home and watching the
 * choice change.
 */
#include "tray/CommandLine.h"

#include "base/HelpLocator.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using Action = CCommandLine::Action;

struct ArgsCase
{
    std::vector<std::string> args;
    Action expected;
};

class CommandLineTest : public ::testing::TestWithParam<ArgsCase>
{};

TEST_P(CommandLineTest, Parses)
{
    EXPECT_EQ(CCommandLine::Parse(GetParam().args), GetParam().expected);
}

// One argument is trimmed of surrounding whitespace and matched against "/uninstall" without
// regard to case; anything else unknown, even empty, means Run.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(ArgsCase{{}, Action::Run}, ArgsCase{{"/uninstall"}, Action::Uninstall},
                      ArgsCase{{"  /UNINSTALL  "}, Action::Uninstall},
                      ArgsCase{{"\t/UnInstall\n"}, Action::Uninstall},
                      // Blanks inside, a missing slash or extra letters make another word.
                      ArgsCase{{"/un install"}, Action::Run}, ArgsCase{{"uninstall"}, Action::Run},
                      ArgsCase{{"/uninstallx"}, Action::Run}, ArgsCase{{"mail.txt"}, Action::Run},
                      ArgsCase{{""}, Action::Run}, ArgsCase{{"--help"}, Action::Help},
                      ArgsCase{{"--version"}, Action::Version},
                      // Two or more: nothing at all, whatever they are.
                      ArgsCase{{"/uninstall", "x"}, Action::Quit},
                      ArgsCase{{"--help", "--version"}, Action::Quit},
                      ArgsCase{{"a", "b", "c"}, Action::Quit}));

class HelpLocatorTest : public ::testing::Test
{
protected:
    // Creates the parent folders first, so a page can be placed at any depth; only the file's
    // presence matters, not its content.
    void Touch(const std::filesystem::path& file)
    {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "<html></html>";
    }

    CTempHome m_home;
    // Declared after m_home so that m_home is built first and Root() is ready when this is
    // initialised.
    std::filesystem::path m_root{m_home.Root()};
};

// With no page Find gives ""; a page under prefix/share/postlark/help, found from prefix/bin, is
// used next; a page in bin/help then wins.
TEST_F(HelpLocatorTest, PrefersThePageBesideTheProgramThenTheShareFolder)
{
    using Lang = CStringTable::ELanguage;
    const auto bin = m_root / "prefix" / "bin";
    std::filesystem::create_directories(bin);
    EXPECT_EQ(CHelpLocator::Find(bin.string(), Lang::English), "");

    Touch(m_root / "prefix" / "share" / "postlark" / "help" / "postlark.html");
    EXPECT_EQ(CHelpLocator::Find(bin.string(), Lang::English),
              (m_root / "prefix" / "share" / "postlark" / "help" / "postlark.html").string());

    Touch(bin / "help" / "postlark.html");
    EXPECT_EQ(CHelpLocator::Find(bin.string(), Lang::English),
              (bin / "help" / "postlark.html").string());
}

// With only the English page beside the program, a Chinese request falls back to it.
TEST_F(HelpLocatorTest, ChinesePageWhenThereIsOneElseEnglish)
{
    using Lang = CStringTable::ELanguage;
    const auto bin = m_root / "bin";
    Touch(bin / "help" / "postlark.html");
    EXPECT_EQ(CHelpLocator::Find(bin.string(), Lang::SimplifiedChinese),
              (bin / "help" / "postlark.html").string());

    // A Chinese page in the share folder wins over the English page beside the program.
    Touch(m_root / "share" / "postlark" / "help" / "postlark.zh_CN.html");
    EXPECT_EQ(CHelpLocator::Find(bin.string(), Lang::SimplifiedChinese),
              (m_root / "share" / "postlark" / "help" / "postlark.zh_CN.html").string());
    EXPECT_EQ(CHelpLocator::Find(bin.string(), Lang::English),
              (bin / "help" / "postlark.html").string());
    // An empty program folder finds nothing, even though pages exist.
    EXPECT_EQ(CHelpLocator::Find("", Lang::English), "");
}

} // namespace
