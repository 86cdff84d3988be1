/*
 * Starts a private PulseAudio daemon whose home, runtime directory and socket lie in a fresh /tmp
 * directory. Start exports them through this process's environment, so later clients here reach
 * only this daemon. The destructor kills the daemon only if Start saw a zero exit, and it removes
 * the directory whenever one was made.
 */
#include "PulseAudioServer.h"

#include "support/ProcessRun.h"

#include <cstdlib>
#include <filesystem>

bool CPulseAudioServer::Start(std::string& strError)
{
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/postlark-pulse-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        strError = "cannot make a directory";
        return false;
    }
    m_strRoot = pattern;
    // The daemon's home, runtime directory and socket all live in the
    // directory; nothing of the machine's own sound set-up is used.
    ::setenv("HOME", m_strRoot.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", m_strRoot.c_str(), 1);
    ::setenv("PULSE_SERVER", ("unix:" + m_strRoot + "/native").c_str(), 1);
    const CProcessResult run = RunProcess(
        "/usr/bin/pulseaudio",
        {"--daemonize=yes", "--exit-idle-time=-1", "-n", "--use-pid-file=yes",
         "--log-target=stderr", "--load=module-null-sink",
         "--load=module-native-protocol-unix socket=" + m_strRoot + "/native auth-anonymous=1"});
    if (run.nExitCode != 0) {
        strError = "pulseaudio did not start: " + run.strErr;
        return false;
    }
    m_bRunning = true;
    return true;
}

CPulseAudioServer::~CPulseAudioServer()
{
    if (m_bRunning)
        RunProcess("/usr/bin/pulseaudio", {"--kill"});
    if (!m_strRoot.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_strRoot, ignored);
    }
}
