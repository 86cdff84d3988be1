/*
 * Gets a keyring-held password into the account before it is used, or turns the keyring's answer
 * into how the check ends: a stop ends it without a message, and every other failure first reports
 * a setting text.
 */
#include "engine/KeyringPassword.h"

#include "engine/EngineTexts.h"
#include "engine/FailureReporter.h"
#include "mail/transport/Secret.h"
#include "mail/transport/StopSignal.h"
#include "settings/Account.h"
#include "settings/SecretKeyring.h"

#include <string>

std::optional<CAccountOutcome> FetchKeyringPassword(CAccount& account, CFailureReporter& failures)
{
    if (!account.IsPasswordInKeyring())
        return std::nullopt;
    const CSecretKeyring keyring(GetThreadStopDescriptor());
    std::string password;
    const SKeyringOutcome found = keyring.Lookup(account.GetKeyringId(), password);
    if (found.Ok()) {
        account.SetPassword(password);
        // Once the account holds the password, the local copy is wiped.
        WipeText(password);
        return std::nullopt;
    }
    switch (found.result) {
    // A stop reports nothing to the user, and its outcome carries the extra true flag.
    case EKeyringResult::Stopped: return failures.Outcome(0, true);
    case EKeyringResult::Locked:
        failures.ReportSetting(EngineText(EEngineText::KeyringLocked));
        break;
    case EKeyringResult::NotRunning:
        failures.ReportSetting(EngineText(EEngineText::KeyringNotRunning));
        break;
    case EKeyringResult::NotFound:
        failures.ReportSetting(EngineText(EEngineText::KeyringNoPassword));
        break;
    default:
        // The service's own words (D-Bus errors of the keyring program) are
        // not shown: they are not in the user's language, and not ours.
        failures.ReportSetting(EngineText(EEngineText::KeyringFailed));
        break;
    }
    // Each reported failure ends the check with this same outcome.
    return failures.Outcome(0);
}
