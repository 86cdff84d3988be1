#include "tray/TrayMenuBuilder.h"

#include "base/ResourceIds.h"
#include "base/StringTable.h"

#include <algorithm>

namespace {

// Position of the "Check Now" sub-menu in the full menu. Only items after it
// are ever removed before the sub-menu is dealt with, so it keeps this place.
constexpr std::size_t kCheckNowSubMenu = 2;

CTrayMenuItem* FindCommand(std::vector<CTrayMenuItem>& items, int commandId)
{
    const auto it =
        std::find_if(items.begin(), items.end(), [commandId](const CTrayMenuItem& item) {
            return item.kind == CTrayMenuItem::Kind::Command && item.nCommandId == commandId;
        });
    return it == items.end() ? nullptr : &*it;
}

void Disable(std::vector<CTrayMenuItem>& items, int commandId)
{
    if (CTrayMenuItem* item = FindCommand(items, commandId))
        item->bEnabled = false;
}

void Remove(std::vector<CTrayMenuItem>& items, int commandId)
{
    std::erase_if(items, [commandId](const CTrayMenuItem& item) {
        return item.kind == CTrayMenuItem::Kind::Command && item.nCommandId == commandId;
    });
}

} // namespace

std::vector<CTrayMenuItem> CTrayMenuBuilder::FullMenu()
{
    using Item = CTrayMenuItem;
    return {
        Item::Command(ID_LAUNCH_MAILER, CStringTable::Get(IDS_MENU_LAUNCH_MAILER)),
        Item::Separator(),
        Item::SubMenu(CStringTable::Get(IDS_MENU_CHECK_NOW),
                      {Item::Command(ID_ALL_ACCOUNTS, CStringTable::Get(IDS_MENU_ALL_ACCOUNTS)),
                       Item::Separator()}),
        Item::Command(ID_CHECK_NOW, CStringTable::Get(IDS_MENU_CHECK_NOW)),
        Item::Command(ID_AUTO_CHECK, CStringTable::Get(IDS_MENU_AUTO_CHECK)),
        Item::Command(ID_STOP, CStringTable::Get(IDS_MENU_STOP)),
        Item::Separator(),
        Item::Command(ID_PREFERENCES, CStringTable::Get(IDS_MENU_PREFERENCES)),
        Item::Command(ID_HELP, CStringTable::Get(IDS_MENU_HELP)),
        Item::Command(ID_APP_ABOUT, CStringTable::Get(IDS_MENU_ABOUT)),
        Item::Separator(),
        Item::Command(ID_APP_EXIT, CStringTable::Get(IDS_MENU_EXIT)),
    };
}

std::vector<CTrayMenuItem> CTrayMenuBuilder::Build(CheckerState state,
                                                   const std::vector<std::string>& aliases,
                                                   const std::string& mailClient)
{
    std::vector<CTrayMenuItem> items = FullMenu();

    // Launch Mailer stays the default even when greyed, so that the menu
    // always shows what a double click would do.
    FindCommand(items, ID_LAUNCH_MAILER)->bDefault = true;
    if (mailClient.empty())
        Disable(items, ID_LAUNCH_MAILER);

    if (state == Checking) {
        items[kCheckNowSubMenu].bEnabled = false;
        Disable(items, ID_CHECK_NOW);
    }
    // The preferences may change the interval, so they are offered only
    // while no automatic check is armed.
    if (state == Checking || state == Sleeping) {
        Disable(items, ID_PREFERENCES);
        Remove(items, ID_AUTO_CHECK);
    } else {
        Remove(items, ID_STOP);
    }

    if (aliases.size() >= 2) {
        std::vector<CTrayMenuItem>& sub = items[kCheckNowSubMenu].aSubItems;
        for (std::size_t i = 0; i < aliases.size() &&
                                i <= static_cast<std::size_t>(ID_ACCOUNT_LAST - ID_ACCOUNT_FIRST);
             ++i)
            sub.push_back(
                CTrayMenuItem::Command(ID_ACCOUNT_FIRST + static_cast<int>(i), aliases[i]));
        Remove(items, ID_CHECK_NOW);
    } else {
        if (aliases.empty()) {
            Disable(items, ID_CHECK_NOW);
            Disable(items, ID_AUTO_CHECK);
        }
        items.erase(items.begin() + kCheckNowSubMenu);
    }
    return items;
}
