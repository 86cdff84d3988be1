/*
 * Works out and creates the user's download folder from environment variables, the password
 * database and the xdg-user-dirs file. Path calls Home, reads user-dirs.dirs from the
 * configuration folder and hands its text to FromUserDirs; when that gives nothing it falls back
 * to Downloads under the home folder. Ensure is the separate step that creates the folder.
 */
#include "download/DownloadFolder.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

std::string CDownloadFolder::Home()
{
    // A relative or empty HOME is ignored, as is a relative home from the password database.
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return home;
    // When the entry does not fit this 16 KiB buffer, getpwuid_r fails and the result is empty.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

std::string CDownloadFolder::FromUserDirs(const std::string& fileText, const std::string& home)
{
    // xdg-user-dirs: lines XDG_xxx_DIR="$HOME/yyy" or XDG_xxx_DIR="/yyy";
    // "#" starts a comment line.
    static const std::string kKey = "XDG_DOWNLOAD_DIR=";
    std::string result;
    std::istringstream lines(fileText);
    std::string line;
    while (std::getline(lines, line)) {
        std::size_t i = 0;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (line.compare(i, kKey.size(), kKey) != 0)
            continue;
        i += kKey.size();
        if (i >= line.size() || line[i] != '"')
            continue;
        std::string value;
        bool closed = false;
        for (++i; i < line.size(); ++i) {
            // A backslash takes the next character as it is; a backslash that ends the line is
            // kept as text.
            if (line[i] == '\\' && i + 1 < line.size()) {
                value.push_back(line[++i]);
            } else if (line[i] == '"') {
                closed = true;
                break;
            } else {
                value.push_back(line[i]);
            }
        }
        // A line without a closing quote is skipped.
        if (!closed)
            continue;
        std::string path;
        if (value == "$HOME")
            path = home;
        else if (value.rfind("$HOME/", 0) == 0)
            path = home.empty() ? std::string() : home + value.substr(5);
        else if (!value.empty() && value[0] == '/')
            path = value;
        if (!path.empty())
            result = path;
    }
    // Trailing slashes are dropped, but "/" itself stays.
    while (result.size() > 1 && result.back() == '/')
        result.pop_back();
    return result;
}

std::string CDownloadFolder::Path()
{
    const std::string home = Home();
    std::string configHome;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored in favour of .config under the home folder.
    if (config != nullptr && config[0] == '/')
        configHome = config;
    else if (!home.empty())
        configHome = home + "/.config";
    if (!configHome.empty()) {
        std::ifstream file(configHome + "/user-dirs.dirs");
        if (file) {
            std::ostringstream text;
            text << file.rdbuf();
            const std::string path = FromUserDirs(text.str(), home);
            if (!path.empty())
                return path;
        }
    }
    return home.empty() ? std::string() : home + "/Downloads";
}

bool CDownloadFolder::Ensure(const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return false;
    // Each prefix is made in turn: "/a/b" gives mkdir of "/a", then "/a/b". EEXIST is accepted
    // even for an entry that is not a directory, so the stat below decides the result.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = slash == std::string::npos ? path : path.substr(0, slash);
        if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    struct stat info
    {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
