#pragma once

#include <cstddef>
#include <string>

// UTF-8 helpers for text that a mail or a server chose and that we show: on a
// terminal, in a file name. No locale is consulted.

// Length of the valid UTF-8 sequence at `text[at]` and its code point in
// `code`; 0 when the bytes there are not one (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF, no sequence cut short by the end).
std::size_t DecodeUtf8At(const std::string& text, std::size_t at, char32_t& code);

// Code points that must not reach a person's screen as they are: control
// characters (C0, DEL, C1) and the invisible format characters that reorder
// or hide text, so that what is shown is not what is there: bidirectional
// embeddings and overrides (U+202A-U+202E), isolates (U+2066-U+2069), zero
// width characters and direction marks (U+200B-U+200F), the line and
// paragraph separators (U+2028, U+2029) and the byte order mark (U+FEFF).
bool IsHiddenOrControl(char32_t code);

// Appends the UTF-8 form of `code` (a Unicode scalar value) to `out`.
void AppendUtf8(std::string& out, char32_t code);
