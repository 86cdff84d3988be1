#pragma once

#include "support/BackgroundProcess.h"

#include <string>

// An X server of the test's own (Xvfb) on a free display number of its own,
// so that tests running at the same time never meet. Stopped when the object
// goes.
class CXDisplay
{
public:
    // Starts Xvfb and waits until it accepts clients. False with the reason.
    bool Start(const std::string& logDir, std::string& error);
    // ":N"
    const std::string& Name() const { return m_strName; }

private:
    CBackgroundProcess m_server;
    std::string m_strName;
};
