#pragma once

#include "engine/CheckState.h"
#include "tray/TrayMenuItem.h"

#include <string>
#include <vector>

// The rules of the tray menu: which items it holds, which are greyed and
// which is the default, for the checker's state, the stored account aliases
// (in list order) and the mail client's path. No Qt; the tray turns the
// result into a QMenu each time the menu is opened.
class CTrayMenuBuilder
{
public:
    static std::vector<CTrayMenuItem> Build(CheckerState state,
                                            const std::vector<std::string>& aliases,
                                            const std::string& mailClient);

    // Captions are the tray's words in the user's language.
    static std::vector<CTrayMenuItem> FullMenu();
};
