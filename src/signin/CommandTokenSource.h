#pragma once

#include "signin/TokenSource.h"

#include <chrono>
#include <cstddef>
#include <string>

// The access token that a command of the user's prints: the first line of
// its standard output, blanks around it trimmed. The command line is split
// into program and arguments (SplitCommandWords) and run without a shell,
// its standard input /dev/null, in this process's environment; with `renew`
// it is simply run again (it knows best how to get a fresh token).
//
// A run is bounded: it ends after the time limit or when the thread's stop is
// raised (the program is then killed), and no more than kOutputLimit bytes of
// its output are looked at for the token. What it writes beyond the first line
// is read and dropped, so that a chatty program is not killed by a broken pipe.
//
// Made for one check and used on its thread.
class CCommandTokenSource : public CTokenSource
{
public:
    // The longest first line taken as a token, with its line end. Access
    // tokens of the big providers are 1 to 3 KiB.
    static constexpr std::size_t kOutputLimit = 16 * 1024;
    // How much of the first line of its standard error a failed command's
    // text shows.
    static constexpr std::size_t kErrorLimit = 200;
    static constexpr std::chrono::milliseconds kTimeLimit{30000};

    explicit CCommandTokenSource(std::string command,
                                 std::chrono::milliseconds timeLimit = kTimeLimit);

    ETokenFailure GetAccessToken(bool renew, CSecret& token, std::string& error) override;

private:
    std::string m_command;
    std::chrono::milliseconds m_timeLimit;
};
