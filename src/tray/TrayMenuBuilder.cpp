#include "tray/TrayMenuBuilder.h"

#include "tray/TrayCommand.h"
#include "tray/TrayTexts.h"

#include <algorithm>

namespace {

// Position of the "Check Now" sub-menu in the full menu. Only items after it
// are ever removed before the sub-menu is dealt with, so it keeps this place.
constexpr std::size_t kCheckNowSubMenu = 2;

CTrayMenuItem* FindCommand(std::vector<CTrayMenuItem>& items, int commandId)
{
    const auto it =
        std::find_if(items.begin(), items.end(), [commandId](const CTrayMenuItem& item) {
            return item.kind == CTrayMenuItem::Kind::Command && item.commandId == commandId;
        });
    return it == items.end() ? nullptr : &*it;
}

void Disable(std::vector<CTrayMenuItem>& items, int commandId)
{
    if (CTrayMenuItem* item = FindCommand(items, commandId))
        item->enabled = false;
}

void Remove(std::vector<CTrayMenuItem>& items, int commandId)
{
    std::erase_if(items, [commandId](const CTrayMenuItem& item) {
        return item.kind == CTrayMenuItem::Kind::Command && item.commandId == commandId;
    });
}

} // namespace

std::vector<CTrayMenuItem> CTrayMenuBuilder::FullMenu()
{
    using Item = CTrayMenuItem;
    return {
        Item::Command(COMMAND_LAUNCH_MAILER, TrayText(ETrayText::MenuLaunchMailer)),
        Item::Separator(),
        Item::SubMenu(TrayText(ETrayText::MenuCheckNow),
                      {Item::Command(COMMAND_ALL_ACCOUNTS, TrayText(ETrayText::MenuAllAccounts)),
                       Item::Separator()}),
        Item::Command(COMMAND_CHECK_NOW, TrayText(ETrayText::MenuCheckNow)),
        Item::Command(COMMAND_AUTO_CHECK, TrayText(ETrayText::MenuAutoCheck)),
        Item::Command(COMMAND_STOP, TrayText(ETrayText::MenuStop)),
        Item::Separator(),
        Item::Command(COMMAND_PREFERENCES, TrayText(ETrayText::MenuPreferences)),
        Item::Command(COMMAND_HELP, TrayText(ETrayText::MenuHelp)),
        Item::Command(COMMAND_ABOUT, TrayText(ETrayText::MenuAbout)),
        Item::Separator(),
        Item::Command(COMMAND_EXIT, TrayText(ETrayText::MenuExit)),
    };
}

std::vector<CTrayMenuItem> CTrayMenuBuilder::Build(CheckerState state,
                                                   const std::vector<std::string>& aliases,
                                                   const std::string& mailClient)
{
    std::vector<CTrayMenuItem> items = FullMenu();

    // Launch Mailer stays the default even when greyed, so that the menu
    // always shows what a double click would do.
    FindCommand(items, COMMAND_LAUNCH_MAILER)->isDefault = true;
    if (mailClient.empty())
        Disable(items, COMMAND_LAUNCH_MAILER);

    if (state == Checking) {
        items[kCheckNowSubMenu].enabled = false;
        Disable(items, COMMAND_CHECK_NOW);
    }
    // The preferences may change the interval, so they are offered only
    // while no automatic check is armed.
    if (state == Checking || state == Sleeping) {
        Disable(items, COMMAND_PREFERENCES);
        Remove(items, COMMAND_AUTO_CHECK);
    } else {
        Remove(items, COMMAND_STOP);
    }

    if (aliases.size() >= 2) {
        std::vector<CTrayMenuItem>& sub = items[kCheckNowSubMenu].subItems;
        for (std::size_t i = 0;
             i < aliases.size() &&
             i <= static_cast<std::size_t>(COMMAND_ACCOUNT_LAST - COMMAND_ACCOUNT_FIRST);
             ++i)
            sub.push_back(
                CTrayMenuItem::Command(COMMAND_ACCOUNT_FIRST + static_cast<int>(i), aliases[i]));
        Remove(items, COMMAND_CHECK_NOW);
    } else {
        if (aliases.empty()) {
            Disable(items, COMMAND_CHECK_NOW);
            Disable(items, COMMAND_AUTO_CHECK);
        }
        items.erase(items.begin() + kCheckNowSubMenu);
    }
    return items;
}
