#include "engine/CheckPlan.h"

#include "settings/NotifyMode.h"
#include "settings/Options.h"

CCheckPlan PlanCheck(const COptions& options, const CNotifyMode& notifyMode, int newCount)
{
    CCheckPlan plan;
    if (newCount <= 0)
        return plan;

    if (notifyMode.m_bPopupWindow && notifyMode.m_bShowSubject)
        plan.headers = notifyMode.m_bOnlyNew ? EHeaderFetch::New : EHeaderFetch::All;
    else if (options.m_bDownloadAgent)
        plan.headers = EHeaderFetch::New;

    plan.downloadAgent = options.m_bDownloadAgent;
    plan.notification = notifyMode.m_bDesktopNotification;
    plan.offerMailer = plan.notification && !options.GetMailClient().empty();
    if (notifyMode.m_bPlayWav)
        plan.soundFile = notifyMode.GetWavFile();

    plan.window = notifyMode.m_bPopupWindow;
    if (plan.window) {
        plan.windowSpec.showSubject = notifyMode.m_bShowSubject;
        plan.windowSpec.allowDelete = notifyMode.m_bAllowDelete;
        plan.windowSpec.autoClose = options.m_bDownloadAgent;
        plan.windowSpec.intervalMinutes = options.m_nInterval;
        plan.windowSpec.mailClient = options.GetMailClient();
    }
    return plan;
}
