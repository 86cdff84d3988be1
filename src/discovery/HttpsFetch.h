#pragma once

#include "discovery/LookupSettings.h"

#include <string>

class CLookupStop;

// Fetches one small document over HTTPS: the server's certificate must
// verify for its name, redirections lead to HTTPS only, the body may be at
// most settings.maxDocumentBytes, and the whole fetch is bounded in time;
// `stop` ends it at once. Only a reply of status 200 counts. True with the
// body; false for anything else, whatever it was.
//
// On the calling thread (a lookup's own).
bool FetchHttpsDocument(const std::string& url, const SLookupSettings& settings,
                        const CLookupStop& stop, std::string& body);
