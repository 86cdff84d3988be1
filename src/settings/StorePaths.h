#pragma once

#include <string>

// Where Postlark keeps its files, after the XDG base directory rules: a
// variable that is unset, empty or not an absolute path falls back to the
// default under the home folder.
class CStorePaths
{
public:
    static std::string ConfigHome(); // $XDG_CONFIG_HOME or ~/.config
    static std::string DataHome();   // $XDG_DATA_HOME or ~/.local/share

    static std::string StoreFile();      // <config>/postlark/store.sqlite3
    static std::string RecordLockFile(); // <config>/postlark/records.lock
    static std::string KeyFolder();      // <data>/postlark
    static std::string KeyFile();        // <data>/postlark/key
    static std::string AutostartFile();  // <config>/autostart/postlark.desktop

    // Creates `path` and its missing parents; new folders get `mode`.
    static bool MakeFolders(const std::string& path, unsigned mode);

    // Takes every access for group and others away from the regular file
    // open as `fd` (mode 0600), when it has any: a file copied in, made under
    // a loose umask or by an older version. A file of another owner stays as
    // it is (the change is not ours to make).
    static void MakePrivate(int fd);
    // The same for the file at `path` when there is one; a symbolic link is
    // not followed.
    static void MakePrivateIfExists(const std::string& path);
};
