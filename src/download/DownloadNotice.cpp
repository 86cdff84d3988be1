/*
 * Turns a CDownloadResult into the title and body a front end shows, in the chosen language or the
 * user's. A finished download names the file and the folder; any other outcome names the file and
 * the reason mapped from its error.
 */
#include "download/DownloadNotice.h"

EDownloadText CDownloadNotice::ReasonId(EDownloadError error)
{
    // Each error kind maps to its reason text; None, Other and any value not listed fall to the
    // generic reason.
    switch (error) {
    case EDownloadError::Scheme: return EDownloadText::WhyScheme;
    case EDownloadError::TooMany: return EDownloadText::WhyTooMany;
    case EDownloadError::Connect: return EDownloadText::WhyConnect;
    case EDownloadError::ServerError: return EDownloadText::WhyServer;
    case EDownloadError::Broken: return EDownloadText::WhyBroken;
    case EDownloadError::TooLarge: return EDownloadText::WhyTooLarge;
    case EDownloadError::Write: return EDownloadText::WhyWrite;
    case EDownloadError::Redirects: return EDownloadText::WhyRedirects;
    case EDownloadError::RedirectScheme: return EDownloadText::WhyRedirectScheme;
    case EDownloadError::Tls: return EDownloadText::WhyTls;
    case EDownloadError::Cancelled: return EDownloadText::WhyCancelled;
    case EDownloadError::None:
    case EDownloadError::Other: break;
    }
    return EDownloadText::WhyOther;
}

bool CDownloadNotice::IsShown(const CDownloadResult& result)
{
    // Refused and failed downloads are shown; only cancelled ones, which CancelAll reports, are
    // not.
    return result.outcome != EDownloadOutcome::Cancelled;
}

CDownloadNotice CDownloadNotice::Make(const CDownloadResult& result)
{
    return Make(result, CStringTable::UserLanguage());
}

CDownloadNotice CDownloadNotice::Make(const CDownloadResult& result,
                                      CStringTable::ELanguage language)
{
    CDownloadNotice notice;
    if (result.outcome == EDownloadOutcome::Finished) {
        notice.title = DownloadText(EDownloadText::FinishedTitle, language);
        notice.body = CStringTable::Format(DownloadText(EDownloadText::Saved, language),
                                           result.fileName, result.folder);
    } else {
        // Refused, Failed and Cancelled all take this branch, and the reason text fills the second
        // placeholder of NotSaved.
        notice.title = DownloadText(EDownloadText::FailedTitle, language);
        notice.body =
            CStringTable::Format(DownloadText(EDownloadText::NotSaved, language), result.fileName,
                                 DownloadText(ReasonId(result.error), language));
    }
    return notice;
}
