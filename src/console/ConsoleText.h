#pragma once

#include <string>

// Mail text made safe to print on a terminal: control characters (C0, DEL
// and the C1 range, tabs and line breaks included) and the invisible format
// characters that reorder or hide text (bidirectional embeddings, overrides
// and isolates, zero width characters and direction marks, line and
// paragraph separators, the byte order mark: IsHiddenOrControl) become
// blanks, and bytes that are not valid UTF-8 become "?". So no sender or
// subject can move the cursor, change the title, send an escape sequence or
// make a line read otherwise than it is.
std::string PlainConsoleText(const std::string& text);
