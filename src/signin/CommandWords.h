#pragma once

#include <string>
#include <string_view>
#include <vector>

// A command line split into program and arguments without a shell, the way
// the mail program's command is split (QProcess::splitCommand): words are
// separated by blanks, double quotes group words and are removed, and three
// double quotes in a row stand for one literal double quote. Nothing is
// expanded: no variables, no globs, no "~". Empty words are dropped, as
// there; empty when the text holds no word.
std::vector<std::string> SplitCommandWords(std::string_view command);
