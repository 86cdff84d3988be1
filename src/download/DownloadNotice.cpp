#include "download/DownloadNotice.h"

#include "base/ResourceIds.h"

unsigned CDownloadNotice::ReasonId(EDownloadError error)
{
    switch (error) {
    case EDownloadError::Scheme: return IDS_DOWNLOAD_WHY_SCHEME;
    case EDownloadError::TooMany: return IDS_DOWNLOAD_WHY_TOO_MANY;
    case EDownloadError::Connect: return IDS_DOWNLOAD_WHY_CONNECT;
    case EDownloadError::ServerError: return IDS_DOWNLOAD_WHY_SERVER;
    case EDownloadError::Broken: return IDS_DOWNLOAD_WHY_BROKEN;
    case EDownloadError::TooLarge: return IDS_DOWNLOAD_WHY_TOO_LARGE;
    case EDownloadError::Write: return IDS_DOWNLOAD_WHY_WRITE;
    case EDownloadError::Redirects: return IDS_DOWNLOAD_WHY_REDIRECTS;
    case EDownloadError::RedirectScheme: return IDS_DOWNLOAD_WHY_REDIRECT_SCHEME;
    case EDownloadError::Tls: return IDS_DOWNLOAD_WHY_TLS;
    case EDownloadError::Cancelled: return IDS_DOWNLOAD_WHY_CANCELLED;
    case EDownloadError::None:
    case EDownloadError::Other: break;
    }
    return IDS_DOWNLOAD_WHY_OTHER;
}

bool CDownloadNotice::IsShown(const CDownloadResult& result)
{
    return result.eOutcome != EDownloadOutcome::Cancelled;
}

CDownloadNotice CDownloadNotice::Make(const CDownloadResult& result)
{
    return Make(result, CStringTable::UserLanguage());
}

CDownloadNotice CDownloadNotice::Make(const CDownloadResult& result,
                                      CStringTable::Language language)
{
    CDownloadNotice notice;
    if (result.eOutcome == EDownloadOutcome::Finished) {
        notice.strTitle = CStringTable::Get(IDS_DOWNLOAD_FINISHED, language);
        notice.strBody = CStringTable::Format(CStringTable::Get(IDS_DOWNLOAD_SAVED, language),
                                              result.strFileName, result.strFolder);
    } else {
        notice.strTitle = CStringTable::Get(IDS_DOWNLOAD_FAILED, language);
        notice.strBody = CStringTable::Format(CStringTable::Get(IDS_DOWNLOAD_NOT_SAVED, language),
                                              result.strFileName,
                                              CStringTable::Get(ReasonId(result.eError), language));
    }
    return notice;
}
