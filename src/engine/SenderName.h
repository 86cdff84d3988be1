#pragma once

#include <string>

// The name a decoded From field gives its sender, as a list of senders shows
// it: the display name without its quotes and escapes ("Ann \"A.\" Example"
// <ann@example.org> gives Ann "A." Example), else the address without its
// angle brackets (when they hold one: an '@'), else the field as it is
// (trimmed). Mail chooses the text:
// the result is still text from mail, to be shown plain and bounded by its
// user.
std::string SenderDisplayName(const std::string& from);
