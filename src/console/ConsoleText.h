#pragma once

#include <string>

// Mail text made safe to print on a terminal: control characters (C0, DEL
// and the C1 range, tabs and line breaks included) become blanks and bytes
// that are not valid UTF-8 become "?", so that no sender or subject can move
// the cursor, change the title or send an escape sequence.
std::string PlainConsoleText(const std::string& text);
