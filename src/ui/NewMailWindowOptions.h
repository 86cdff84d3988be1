#pragma once

#include <string>

// What one new-mail window shows and does, taken by whoever asks for the
// window from the settings of the check that found the mail. The window keeps
// its own copy, so a check that reads the settings again changes nothing in a
// window already open.
struct SNewMailWindowOptions
{
    bool showSubject = true;  // the list form; without it the small form
    bool allowDelete = false; // check boxes and Delete in the list form
    int intervalMinutes = 15; // the auto-close waits a twentieth of it
    // Started by "Launch mailer" when the window has no launcher of its own.
    std::string mailClient;
};
