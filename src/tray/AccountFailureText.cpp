#include "tray/AccountFailureText.h"

#include "tray/TrayTexts.h"

std::string FailureReason(const CCheckFailure& failure)
{
    switch (failure.cause) {
    case ECheckCause::NameNotFound: return TrayText(ETrayText::ReasonNameNotFound);
    case ECheckCause::ConnectionRefused: return TrayText(ETrayText::ReasonConnectionRefused);
    case ECheckCause::NotTls: return TrayText(ETrayText::ReasonNotTls);
    case ECheckCause::NoStartTls: return TrayText(ETrayText::ReasonNoStartTls);
    case ECheckCause::None: break;
    }
    switch (failure.kind) {
    case ECheckFailure::LoginRefused: return TrayText(ETrayText::ReasonLoginRefused);
    case ECheckFailure::ConnectionLost: return TrayText(ETrayText::ReasonConnectionLost);
    case ECheckFailure::TimedOut: return TrayText(ETrayText::ReasonTimedOut);
    case ECheckFailure::Tls: return TrayText(ETrayText::ReasonTls);
    case ECheckFailure::Setting: return TrayText(ETrayText::ReasonSetting);
    case ECheckFailure::SignInNeeded: return TrayText(ETrayText::ReasonSignInNeeded);
    // A stopped check is no failure of the account; it has no reason to show.
    case ECheckFailure::Stopped:
    case ECheckFailure::Protocol: break;
    }
    return TrayText(ETrayText::ReasonProtocol);
}

std::string FailureHint(const CCheckFailure& failure)
{
    // The box's texts are the protocol's own ("Server can not be connected!",
    // "TLS handshake failed!", "STLS failed!"); these are the cases where
    // they leave the user guessing at the wrong setting.
    switch (failure.cause) {
    case ECheckCause::NameNotFound: return TrayText(ETrayText::HintNameNotFound);
    case ECheckCause::ConnectionRefused: return TrayText(ETrayText::HintConnectionRefused);
    case ECheckCause::NotTls: return TrayText(ETrayText::HintNotTls);
    case ECheckCause::NoStartTls: return TrayText(ETrayText::HintNoStartTls);
    case ECheckCause::None: break;
    }
    return std::string();
}
