#include "signin/CommandWords.h"

std::vector<std::string> SplitCommandWords(std::string_view command)
{
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    int quotes = 0;
    for (const char c : command) {
        if (c == '"') {
            // """ is one literal quote, and leaves the quoting as it was.
            if (++quotes == 3) {
                quotes = 0;
                word += c;
            }
            continue;
        }
        // A lone quote opens or closes; a pair "" changes nothing.
        if (quotes == 1)
            quoted = !quoted;
        quotes = 0;
        if (!quoted &&
            (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')) {
            if (!word.empty())
                words.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        words.push_back(std::move(word));
    return words;
}
