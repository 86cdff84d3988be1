#pragma once

#include <string>

// Replaces the RFC 2047 encoded words of one header field value by their text
// in UTF-8; true when at least one word was decoded. Words that cannot be
// decoded stay as they are. White space between two decoded words goes
// (RFC 2047 6.2), and adjacent words of one charset are converted together,
// so a character whose bytes an encoder split across two words comes out
// whole. The work is linear in the length of the value.
bool DecodeEncodedWords(std::string& value);
