#include "settings/StorePaths.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return home;
    const passwd* entry = getpwuid(getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "/";
}

std::string BaseFolder(const char* variable, const char* fallbackBelowHome)
{
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/')
        return value;
    return HomeFolder() + fallbackBelowHome;
}

} // namespace

std::string CStorePaths::ConfigHome()
{
    return BaseFolder("XDG_CONFIG_HOME", "/.config");
}

std::string CStorePaths::DataHome()
{
    return BaseFolder("XDG_DATA_HOME", "/.local/share");
}

std::string CStorePaths::StoreFile()
{
    return ConfigHome() + "/postlark/store.sqlite3";
}

std::string CStorePaths::KeyFile()
{
    return DataHome() + "/postlark/key";
}

std::string CStorePaths::AutostartFile()
{
    return ConfigHome() + "/autostart/postlark.desktop";
}

bool CStorePaths::MakeFolders(const std::string& path, unsigned mode)
{
    if (path.empty())
        return false;
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (mkdir(prefix.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    struct stat info
    {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
