#pragma once

#include <string>
#include <vector>

// Stand-ins for the parts of the user interface that are still to come: the
// new-mail window (here a box with the count), the preferences sheet and the
// about box (boxes saying so), the sound (silent) and the download hand-off
// (dropped). Everything that later replaces them goes through this class.
//
// Main thread only; each box raises g_modalCount while it is open.
class CInterimUi
{
public:
    // A modal box "N new mail(s) arrived!" titled with the account's alias.
    // Gives the message numbers to delete: none.
    std::vector<int> ShowNewMailWindow(const std::string& alias, int newCount);
    void PlaySound(const std::string& wavFile);
    void HandOffUrl(const std::string& url);
    void ShowPreferences();
    void ShowAbout();
};
