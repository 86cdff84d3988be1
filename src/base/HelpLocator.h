#pragma once

#include "base/StringTable.h"

#include <string>

// Finds the HTML help page: beside the program (the build tree, an unpacked
// archive) in help/, or in the installed share folder
// (<prefix>/share/postlark/help/ for a program in <prefix>/bin). The page in
// the user's language when there is one, else the English page.
class CHelpLocator
{
public:
    static std::string FileName(CStringTable::ELanguage language);
    // Empty when no page is found.
    static std::string Find(const std::string& programDir, CStringTable::ELanguage language);
};
