#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// A program the test runs beside itself (the X server, the tray host, the
// program under test): started without a shell, its output going to a log
// file, stopped when the object goes. It inherits the test's environment,
// and SIGPIPE at its default disposition.
// Owned by the test's thread.
class CBackgroundProcess
{
public:
    CBackgroundProcess() = default;
    ~CBackgroundProcess();
    CBackgroundProcess(const CBackgroundProcess&) = delete;
    CBackgroundProcess& operator=(const CBackgroundProcess&) = delete;

    // `keepFd`, when not -1, stays open in the child under the same number.
    bool Start(const std::string& program, const std::vector<std::string>& args,
               const std::string& logPath, int keepFd = -1);
    // Starts a program that announces itself on a descriptor it is given
    // (Xvfb's -displayfd, dbus-daemon's --print-address): `makeArgs` gets the
    // number of the pipe end the program inherits. Gives the first line it
    // writes there, without the line end; empty when it did not start or
    // wrote nothing within 20 seconds.
    std::string StartAndReadLine(const std::string& program,
                                 const std::function<std::vector<std::string>(int)>& makeArgs,
                                 const std::string& logPath);
    // For the starts that follow: run as this user and group instead (only
    // a process running as root can), and with exactly these "NAME=value"
    // entries as the environment instead of the test's.
    void SetIdentity(uid_t uid, gid_t gid);
    void SetEnvironment(std::vector<std::string> environment);
    // For the starts that follow: standard input reads this file instead of
    // /dev/null (a password that a program takes on its input).
    void SetInputFile(std::string path) { m_inputPath = std::move(path); }
    // Waits until the process has ended, at most `limit`; false when it has
    // not. Sleeps in poll() on a process descriptor, so the wait costs nothing.
    bool WaitForExit(std::chrono::milliseconds limit);
    bool IsRunning();
    // SIGTERM, then SIGKILL when it does not end within five seconds.
    void Stop();

    pid_t Pid() const { return m_nPid; }
    // The exit code once it has ended normally, else -1.
    int ExitCode() const { return m_nExitCode; }
    // The signal that ended it (SIGPIPE, SIGTERM, ...), else 0.
    int EndingSignal() const { return m_nSignal; }

private:
    bool m_bOwnIdentity = false;
    uid_t m_nUid = 0;
    gid_t m_nGid = 0;
    bool m_bOwnEnvironment = false;
    std::vector<std::string> m_aEnvironment;
    std::string m_inputPath;
    pid_t m_nPid = 0;
    int m_hPidFd = -1;
    int m_nExitCode = -1;
    int m_nSignal = 0;
    bool m_bEnded = false;
};

// The full path of `name` on $PATH, or empty.
std::string FindProgram(const std::string& name);
