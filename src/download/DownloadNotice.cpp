#include "download/DownloadNotice.h"

#include "base/ResourceIds.h"

namespace {

// `pattern` with %1 and %2 replaced in one pass, so that a "%2" inside the
// first argument (a file name chosen by a server) stays as it is.
std::string Format(const std::string& pattern, const std::string& first, const std::string& second)
{
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() &&
            (pattern[i + 1] == '1' || pattern[i + 1] == '2')) {
            out += pattern[i + 1] == '1' ? first : second;
            ++i;
        } else {
            out.push_back(pattern[i]);
        }
    }
    return out;
}

} // namespace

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
        notice.strBody = Format(CStringTable::Get(IDS_DOWNLOAD_SAVED, language), result.strFileName,
                                result.strFolder);
    } else {
        notice.strTitle = CStringTable::Get(IDS_DOWNLOAD_FAILED, language);
        notice.strBody =
            Format(CStringTable::Get(IDS_DOWNLOAD_NOT_SAVED, language), result.strFileName,
                   CStringTable::Get(ReasonId(result.eError), language));
    }
    return notice;
}
