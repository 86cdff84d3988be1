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

    static std::string StoreFile();     // <config>/postlark/store.sqlite3
    static std::string KeyFile();       // <data>/postlark/key
    static std::string AutostartFile(); // <config>/autostart/postlark.desktop

    // Creates `path` and its missing parents; new folders get `mode`.
    static bool MakeFolders(const std::string& path, unsigned mode);
};
