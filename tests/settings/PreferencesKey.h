#pragma once

#include <string>

// The stored key of the preferences, written out here rather than taken from
// the program, so that a change of the program's path fails these tests: a
// stored path never changes.
inline const std::string kPreferences = "SOFTWARE\\Vantro\\Postlark\\Preferences\\";
