#pragma once

#include <cstdint>
#include <string>

class CNotifyMode;
class COptions;

// Which headers an account check fetches once it knows its new messages.
enum class EHeaderFetch {
    None, // nothing shows them and no download command is looked for
    New,  // the new messages' only
    All,  // every message's: the window lists the whole mailbox
};

// How one account's new-mail window shows its list and ends. The front end's
// window keeps its own copy.
struct CNewMailWindowSettings
{
    bool showSubject = false; // the list form; without it the small form
    bool allowDelete = false; // check boxes and Delete in the list form
    bool autoClose = false;   // ends itself after a twentieth of the interval
    std::int32_t intervalMinutes = 15;
    std::string mailClient; // what "Launch mailer" starts; empty when none is set

    bool operator==(const CNewMailWindowSettings&) const = default;
};

// What one account check does with the new mail it found.
struct CCheckPlan
{
    EHeaderFetch headers = EHeaderFetch::None;
    bool downloadAgent = false; // looks for download commands in the new subjects
    bool notification = false;  // a desktop notification, beside the window
    bool offerMailer = false;   // the notification offers "Launch mailer"
    std::string soundFile;      // played before the window when not empty
    bool window = false;        // the new-mail window, as windowSettings says
    CNewMailWindowSettings windowSettings;

    bool operator==(const CCheckPlan&) const = default;
};

// Decides from the settings what a check that found `newCount` new messages
// does with them; with none, nothing. Headers are fetched for the window's
// list (the new messages, or every one when the window lists them all) or,
// without a list to show, for the download agent alone; a notification and a
// sound never cost a fetch of their own. The download agent runs only where
// the new messages are known to have arrived since an earlier check: not
// after a first listing (`firstListing`: the account's first check, or one
// whose record was lost), where every message in the mailbox counts as new
// and old download commands would be fetched again. Such a check announces
// as any other, with the headers the agent would have read: the notification
// and the tray show the senders and subjects of whatever a check fetched.
CCheckPlan PlanCheck(const COptions& options, const CNotifyMode& notifyMode, int newCount,
                     bool firstListing);
