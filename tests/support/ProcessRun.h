#pragma once

#include <string>
#include <vector>

// The result of running a program to its end.
struct CProcessResult
{
    int nExitCode = -1; // -1 when it could not be started or did not exit normally
    std::string strOut;
    std::string strErr;
};

// Runs `program` with `args` (no shell), feeds it `input` on standard input,
// and collects its output. It inherits this process's environment.
CProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                          const std::string& input = "");
