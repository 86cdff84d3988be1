/*
 * Derives one account check's plan from the options and the notify mode; with no new messages, the
 * default plan fetches, plays and shows nothing.
 */
#include "engine/CheckPlan.h"

#include "settings/NotifyMode.h"
#include "settings/Options.h"

CCheckPlan PlanCheck(const COptions& options, const CNotifyMode& notifyMode, int newCount,
                     bool firstListing)
{
    CCheckPlan plan;
    if (newCount <= 0)
        return plan;

    // Off after a first listing even when the option is on, while the header fetch below still
    // follows the option.
    plan.downloadAgent = options.m_downloadAgent && !firstListing;
    // The window's list form decides first: only-new mode fetches New, otherwise All. Without a
    // list, the agent alone asks for New.
    if (notifyMode.m_popupWindow && notifyMode.m_showSubject)
        plan.headers = notifyMode.m_onlyNew ? EHeaderFetch::New : EHeaderFetch::All;
    else if (options.m_downloadAgent)
        plan.headers = EHeaderFetch::New;

    plan.notification = notifyMode.m_desktopNotification;
    plan.offerMailer = plan.notification && !options.GetMailClient().empty();
    if (notifyMode.m_playWav)
        plan.soundFile = notifyMode.GetWavFile();

    plan.window = notifyMode.m_popupWindow;
    if (plan.window) {
        plan.windowSettings.showSubject = notifyMode.m_showSubject;
        plan.windowSettings.allowDelete = notifyMode.m_allowDelete;
        plan.windowSettings.autoClose = options.m_downloadAgent;
        plan.windowSettings.intervalMinutes = options.m_interval;
        plan.windowSettings.mailClient = options.GetMailClient();
    }
    return plan;
}
