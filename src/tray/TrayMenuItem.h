#pragma once

#include <string>
#include <vector>

// One entry of the tray menu as the menu rules leave it: a command, a
// separator or a sub-menu. Plain data, so the rules can be tested without a
// display and the Qt side only has to draw it.
struct CTrayMenuItem
{
    enum class Kind { Command, Separator, SubMenu };

    Kind kind = Kind::Command;
    int commandId = 0; // Command only
    std::string text;  // UTF-8; Command and SubMenu
    bool enabled = true;
    bool isDefault = false;              // drawn in bold
    std::vector<CTrayMenuItem> subItems; // SubMenu only

    bool operator==(const CTrayMenuItem&) const = default;

    static CTrayMenuItem Command(int commandId, std::string text)
    {
        CTrayMenuItem item;
        item.commandId = commandId;
        item.text = std::move(text);
        return item;
    }
    static CTrayMenuItem Separator()
    {
        CTrayMenuItem item;
        item.kind = Kind::Separator;
        return item;
    }
    static CTrayMenuItem SubMenu(std::string text, std::vector<CTrayMenuItem> items)
    {
        CTrayMenuItem item;
        item.kind = Kind::SubMenu;
        item.text = std::move(text);
        item.subItems = std::move(items);
        return item;
    }
};
