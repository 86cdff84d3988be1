/*
 * Gives a test its own home. The constructor makes a unique folder under the system temp
 * directory, records whether each of the two XDG variables was set and to what, and then points
 * both inside the folder. The destructor restores each variable as it was, unsetting one that was
 * unset, before deleting the folder.
 */
#include "support/TempHome.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

void Remember(const char* name, std::string& value, bool& had)
{
    const char* v = std::getenv(name);
    had = v != nullptr;
    if (had)
        value = v;
}

void Restore(const char* name, const std::string& value, bool had)
{
    if (had)
        setenv(name, value.c_str(), 1);
    else
        unsetenv(name);
}

} // namespace

CTempHome::CTempHome()
{
    std::string pattern =
        (std::filesystem::temp_directory_path() / "postlark-test-XXXXXX").string();
    // mkdtemp fills in the six X characters in place; if it fails, the constructor throws before
    // the environment is touched.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    m_strRoot = pattern;
    Remember("XDG_CONFIG_HOME", m_strOldConfig, m_bHadConfig);
    Remember("XDG_DATA_HOME", m_strOldData, m_bHadData);
    setenv("XDG_CONFIG_HOME", ConfigHome().c_str(), 1);
    setenv("XDG_DATA_HOME", DataHome().c_str(), 1);
}

CTempHome::~CTempHome()
{
    Restore("XDG_CONFIG_HOME", m_strOldConfig, m_bHadConfig);
    Restore("XDG_DATA_HOME", m_strOldData, m_bHadData);
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_strRoot, ec);
}

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}
