#pragma once

#include <string>

// A throw-away home for one test: a fresh directory, with XDG_CONFIG_HOME and
// XDG_DATA_HOME pointing inside it, removed again (with everything in it) when
// the object goes. Every CTest test runs in its own process, so changing the
// environment here touches no other test.
class CTempHome
{
public:
    CTempHome();
    ~CTempHome();
    CTempHome(const CTempHome&) = delete;
    CTempHome& operator=(const CTempHome&) = delete;

    const std::string& Root() const { return m_strRoot; }
    std::string ConfigHome() const { return m_strRoot + "/config"; }
    std::string DataHome() const { return m_strRoot + "/data"; }

private:
    std::string m_strRoot;
    std::string m_strOldConfig;
    std::string m_strOldData;
    bool m_bHadConfig = false;
    bool m_bHadData = false;
};

// The whole content of a file, or empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);
