#include "download/DownloadFolder.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

TEST(DownloadFolderTest, UserDirsTable)
{
    struct Case
    {
        std::string text;
        std::string expected;
        const char* why;
    };
    const Case cases[] = {
        {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", "/home/u/Downloads", "the usual line"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n", "/home/u/Téléchargements",
         "a translated name"},
        {"XDG_DOWNLOAD_DIR=\"/srv/in\"\n", "/srv/in", "an absolute path"},
        {"XDG_DOWNLOAD_DIR=\"$HOME\"\n", "/home/u", "the home itself"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/My\\\"Files\"\n", "/home/u/My\"Files", "an escaped quote"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/sub/\"\n", "/home/u/sub", "a trailing slash goes"},
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_DOWNLOAD_DIR=\"$HOME/d\"\n",
         "/home/u/d", "other lines and indentation"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"\n", "/home/u/b",
         "the last line wins"},
        {"XDG_DOWNLOAD_DIR=\"relative/x\"\n", "", "a relative path is not usable"},
        {"XDG_DOWNLOAD_DIR=\"$HOMEx\"\n", "", "not $HOME"},
        {"XDG_DOWNLOAD_DIR=$HOME/d\n", "", "no quotes"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/d\n", "", "no closing quote"},
        {"#XDG_DOWNLOAD_DIR=\"$HOME/d\"\n", "", "commented out"},
        {"", "", "empty file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(CDownloadFolder::FromUserDirs(c.text, "/home/u"), c.expected);
    }
}

// Changes HOME for one test and puts it back.
class CHomeOverride
{
public:
    explicit CHomeOverride(const std::string& home)
    {
        if (const char* old = std::getenv("HOME"))
            m_oldValue = old;
        setenv("HOME", home.c_str(), 1);
    }
    ~CHomeOverride() { setenv("HOME", m_oldValue.c_str(), 1); }

private:
    std::string m_oldValue;
};

TEST(DownloadFolderTest, PathComesFromTheUserDirsFileElseHomeDownloads)
{
    CTempHome temp;
    const std::string home = temp.Root() + "/home";
    CHomeOverride override(home);
    EXPECT_EQ(CDownloadFolder::Path(), home + "/Downloads") << "no user-dirs.dirs";

    std::filesystem::create_directories(temp.ConfigHome());
    std::ofstream(temp.ConfigHome() + "/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n";
    EXPECT_EQ(CDownloadFolder::Path(), home + "/Fetched");

    std::ofstream(temp.ConfigHome() + "/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"nonsense\"\n";
    EXPECT_EQ(CDownloadFolder::Path(), home + "/Downloads") << "an unusable line";
}

TEST(DownloadFolderTest, EnsureCreatesMissingParentsAndRefusesFiles)
{
    CTempHome temp;
    const std::string deep = temp.Root() + "/a/b/c";
    EXPECT_TRUE(CDownloadFolder::Ensure(deep));
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    EXPECT_TRUE(CDownloadFolder::Ensure(deep)) << "an existing folder";

    const std::string file = temp.Root() + "/plain";
    std::ofstream(file) << "x";
    EXPECT_FALSE(CDownloadFolder::Ensure(file));
    EXPECT_FALSE(CDownloadFolder::Ensure(file + "/below"));
    EXPECT_FALSE(CDownloadFolder::Ensure("relative/dir"));
    EXPECT_FALSE(CDownloadFolder::Ensure(""));
}

} // namespace
