/*
 * Works out the per-user configuration and data folders from the XDG variables, falling back below
 * the home folder, and builds each Postlark file path from them. Two helpers create folder chains
 * and take group and other access away from a file. MakePrivateIfExists opens the path without
 * following links and hands the descriptor to MakePrivate.
 */
#include "settings/StorePaths.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// HOME counts only when it is absolute; otherwise the folder of the real user's password entry is
// used, and "/" when there is none.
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

std::string CStorePaths::RecordLockFile()
{
    return ConfigHome() + "/postlark/records.lock";
}

std::string CStorePaths::KeyFolder()
{
    return DataHome() + "/postlark";
}

std::string CStorePaths::KeyFile()
{
    return KeyFolder() + "/key";
}

std::string CStorePaths::AutostartFile()
{
    return ConfigHome() + "/autostart/postlark.desktop";
}

bool CStorePaths::MakeFolders(const std::string& path, unsigned mode)
{
    if (path.empty())
        return false;
    // Creates each prefix that ends before a slash, then the whole path: "/a/b" tries "/a", then
    // "/a/b". Folders that exist keep their mode; new ones get `mode` less the umask.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (mkdir(prefix.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    // EEXIST is also reported when a file has that name, so the end must be checked to be a
    // folder.
    struct stat info
    {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void CStorePaths::MakePrivate(int fd)
{
    struct stat info
    {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & 077) == 0)
        return;
    // Fails harmlessly for a file that is not ours.
    (void)fchmod(fd, 0600);
}

void CStorePaths::MakePrivateIfExists(const std::string& path)
{
    // O_NONBLOCK: a FIFO under the name must not hold the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    // A missing file, a symbolic link (O_NOFOLLOW) or a file that cannot be opened is left
    // unchanged.
    if (fd < 0)
        return;
    MakePrivate(fd);
    ::close(fd);
}
