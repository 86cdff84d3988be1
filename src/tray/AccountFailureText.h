#pragma once

#include "engine/AccountOutcome.h"

#include <string>

// What the tray says of an account whose check failed, in the user's
// language: why, in a few words for the tool-tip and the notification ("the
// password was refused"), from the failure's kind and what more is known of
// it; and, where the text of the error box alone would mislead, a line that
// says more (a plain port taken for SSL/TLS, STARTTLS not offered, a name
// that does not resolve against a refused connection).
//
// Plain C++; any thread.
std::string FailureReason(const CCheckFailure& failure);
// Empty where the box's own text says enough.
std::string FailureHint(const CCheckFailure& failure);
