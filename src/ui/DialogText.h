#pragma once

#include <QString>

class QLabel;
class QWidget;

#include <cstdint>
#include <string>

// Text helpers shared by the dialogs and pages.

// A label that shows its text as it is, never as markup: mail text, aliases
// and server replies go into labels made here.
QLabel* PlainLabel(const QString& text, QWidget* parent);

// An edit field's text read as a signed decimal number, the way the number
// fields of the dialogs read it: optional blanks, an optional sign, then
// decimal digits up to the end, each read by its value whatever its script
// (so full-width "３０" is 30). Anything else reads as 0. A number too large for 32
// bits saturates at the int64 limit of its sign rather than wrapping, so
// "above the range" stays above it.
std::int64_t ReadNumber(const QString& text);

// The text of an edit field as stored in a record: UTF-8, white space
// removed at both ends.
std::string TrimmedText(const QString& text);
