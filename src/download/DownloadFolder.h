#pragma once

#include <string>

// The user's download folder, after the XDG user directories: the
// XDG_DOWNLOAD_DIR line of $XDG_CONFIG_HOME/user-dirs.dirs (default
// ~/.config/user-dirs.dirs) when it is there and valid, else ~/Downloads.
class CDownloadFolder
{
public:
    // The folder's path (not created).
    static std::string Path();
    // The XDG_DOWNLOAD_DIR value in the text of a user-dirs.dirs file:
    // "$HOME/..." or an absolute path, in double quotes, with \-escapes;
    // empty when the file holds no usable line. The last such line wins.
    static std::string FromUserDirs(const std::string& fileText, const std::string& home);
    // Creates `path` and its missing parents (mode 0755 before the umask);
    // true when it is a directory afterwards.
    static bool Ensure(const std::string& path);
    // $HOME, else the password database's home; empty when neither is known.
    static std::string Home();
};
