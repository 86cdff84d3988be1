/*
 * Runs helper programs for tests with fork and exec. The child gets the log as stdout and stderr,
 * a file or /dev/null as stdin, its own process group and default SIGPIPE, then any identity and
 * environment set beforehand. The parent keeps the pid and a pidfd. WaitForExit polls that
 * descriptor and reaps with waitpid, recording the exit code or the signal; IsRunning and Stop
 * build on it.
 */
#include "support/BackgroundProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sstream>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

CBackgroundProcess::~CBackgroundProcess()
{
    Stop();
}

std::string
CBackgroundProcess::StartAndReadLine(const std::string& program,
                                     const std::function<std::vector<std::string>(int)>& makeArgs,
                                     const std::string& logPath)
{
    int pipeFds[2];
    // O_CLOEXEC keeps both ends out of the child, except the write end, which Start makes
    // inheritable in the child alone.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {};
    const bool started = Start(program, makeArgs(pipeFds[1]), logPath, pipeFds[1]);
    ::close(pipeFds[1]);
    std::string line;
    while (started) {
        pollfd fd = {pipeFds[0], POLLIN, 0};
        // The 20 s limit applies to each byte's wait, not to the whole line. A timeout, error, end
        // of file or newline ends the line.
        const int ready = ::poll(&fd, 1, 20000);
        if (ready < 0 && errno == EINTR)
            continue;
        char c;
        if (ready <= 0 || ::read(pipeFds[0], &c, 1) != 1 || c == '\n')
            break;
        line += c;
    }
    ::close(pipeFds[0]);
    return line;
}

bool CBackgroundProcess::Start(const std::string& program, const std::vector<std::string>& args,
                               const std::string& logPath, int keepFd)
{
    // argv and envp are built before fork, so between fork and exec the child only makes system
    // calls.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : m_aEnvironment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log < 0)
        return false;

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(log, STDOUT_FILENO);
        ::dup2(log, STDERR_FILENO);
        const int input = ::open(m_inputPath.empty() ? "/dev/null" : m_inputPath.c_str(), O_RDONLY);
        ::dup2(input, STDIN_FILENO);
        if (keepFd >= 0)
            ::fcntl(keepFd, F_SETFD, 0);
        // Its own process group, so that a stop reaches its children too.
        ::setpgid(0, 0);
        // Started as a shell starts a program: SIGPIPE at its default, even
        // when this process ignores it (RunProcess does), so that a program
        // that does not guard its writes is seen to die of it.
        ::signal(SIGPIPE, SIG_DFL);
        // Groups, then group, then user: once the user is no longer root, the others could not be
        // changed. Exit code 126 marks a failed switch, 127 a failed exec.
        if (m_bOwnIdentity &&
            (::setgroups(0, nullptr) != 0 || ::setgid(m_nGid) != 0 || ::setuid(m_nUid) != 0))
            ::_exit(126);
        if (m_bOwnEnvironment)
            ::execve(program.c_str(), argv.data(), envp.data());
        else
            ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(log);
    if (pid < 0)
        return false;
    m_nPid = pid;
    m_bEnded = false;
    m_nExitCode = -1;
    m_nSignal = 0;
    m_hPidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    // Start reports success only when the pidfd opened.
    return m_hPidFd >= 0;
}

void CBackgroundProcess::SetIdentity(uid_t uid, gid_t gid)
{
    m_bOwnIdentity = true;
    m_nUid = uid;
    m_nGid = gid;
}

void CBackgroundProcess::SetEnvironment(std::vector<std::string> environment)
{
    m_bOwnEnvironment = true;
    m_aEnvironment = std::move(environment);
}

bool CBackgroundProcess::WaitForExit(std::chrono::milliseconds limit)
{
    // A process never started, or already reaped, counts as ended.
    if (m_nPid <= 0 || m_bEnded)
        return true;
    pollfd fd = {m_hPidFd, POLLIN, 0};
    int ready;
    do
        ready = ::poll(&fd, 1, static_cast<int>(limit.count()));
    while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return false;
    int status = 0;
    // The pidfd became readable when the child ended, so this reap does not block.
    if (::waitpid(m_nPid, &status, 0) == m_nPid) {
        if (WIFEXITED(status))
            m_nExitCode = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            m_nSignal = WTERMSIG(status);
    }
    m_bEnded = true;
    ::close(m_hPidFd);
    m_hPidFd = -1;
    return true;
}

bool CBackgroundProcess::IsRunning()
{
    return m_nPid > 0 && !WaitForExit(std::chrono::milliseconds(0));
}

void CBackgroundProcess::Stop()
{
    if (m_nPid <= 0 || m_bEnded)
        return;
    ::kill(-m_nPid, SIGTERM);
    ::kill(m_nPid, SIGTERM);
    if (!WaitForExit(std::chrono::seconds(5))) {
        ::kill(-m_nPid, SIGKILL);
        ::kill(m_nPid, SIGKILL);
        WaitForExit(std::chrono::seconds(5));
    }
}

std::string FindProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    // With PATH unset the search uses /usr/bin, then /bin; the first executable candidate wins.
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}
