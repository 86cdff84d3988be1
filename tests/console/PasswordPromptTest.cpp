// postlark-check --add-account at a terminal: a pseudo-terminal made by the
// test, the real program on its other side, and signals while it waits for
// the password.
#include "console/CheckProgram.h"
#include "support/ProcessRun.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// The program on the terminal side of a pseudo-terminal, in a process group
// of its own (so that a stop signal stops it); the test holds both sides.
class CTerminalRun
{
public:
    CTerminalRun()
    {
        if (openpty(&m_hMaster, &m_hSlave, nullptr, nullptr, nullptr) != 0)
            return;
        m_nPid = fork();
        if (m_nPid == 0) {
            setpgid(0, 0);
            // SIGQUIT must not leave a core file behind.
            const rlimit none{0, 0};
            setrlimit(RLIMIT_CORE, &none);
            for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
                dup2(m_hSlave, fd);
            close(m_hMaster);
            close(m_hSlave);
            const char* argv[] = {
                kProgram.c_str(), "--add-account", "Home", "127.0.0.1", "110", "bob", nullptr};
            execv(argv[0], const_cast<char* const*>(argv));
            _exit(127);
        }
    }
    ~CTerminalRun()
    {
        if (m_nPid > 0 && !m_bReaped) {
            kill(m_nPid, SIGKILL);
            waitpid(m_nPid, nullptr, 0);
        }
        if (m_hMaster >= 0)
            close(m_hMaster);
        if (m_hSlave >= 0)
            close(m_hSlave);
    }
    CTerminalRun(const CTerminalRun&) = delete;
    CTerminalRun& operator=(const CTerminalRun&) = delete;

    bool Started() const { return m_nPid > 0; }
    pid_t Pid() const { return m_nPid; }

    bool Echo()
    {
        termios settings{};
        EXPECT_EQ(tcgetattr(m_hMaster, &settings), 0);
        return (settings.c_lflag & ECHO) != 0;
    }

    // Everything the program wrote to the terminal so far.
    const std::string& Output()
    {
        char buffer[256];
        pollfd ready{m_hMaster, POLLIN, 0};
        while (poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) != 0) {
            const ssize_t n = read(m_hMaster, buffer, sizeof buffer);
            if (n <= 0)
                break;
            m_strOutput.append(buffer, static_cast<std::size_t>(n));
        }
        return m_strOutput;
    }

    // Waits until the program prompts with echo off (`echo` false) or until
    // echo is on again (`echo` true); false after a minute.
    bool WaitForEcho(bool echo)
    {
        for (int i = 0; i < 6000; ++i) {
            if (Echo() == echo && Output().find("Password: ") != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    void Type(const std::string& text)
    {
        ASSERT_EQ(write(m_hMaster, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    // waitpid with `options`; the status.
    int Wait(int options)
    {
        int status = 0;
        EXPECT_EQ(waitpid(m_nPid, &status, options), m_nPid);
        if (WIFEXITED(status) || WIFSIGNALED(status))
            m_bReaped = true;
        return status;
    }

private:
    int m_hMaster = -1;
    int m_hSlave = -1; // kept open, so that the terminal outlives the program
    pid_t m_nPid = -1;
    bool m_bReaped = false;
    std::string m_strOutput;
};

// A signal that ends the program while it waits for the password leaves the
// terminal echoing again, and no account is added.
TEST(PasswordPrompt, EndingSignalsGiveTheTerminalItsEchoBack)
{
    for (const int signal : {SIGINT, SIGTERM, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal));
        CTempHome home;
        CTerminalRun run;
        ASSERT_TRUE(run.Started());
        ASSERT_TRUE(run.WaitForEcho(false)) << run.Output();
        ASSERT_EQ(kill(run.Pid(), signal), 0);
        const int status = run.Wait(0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "ended by the signal's own default action";
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_TRUE(run.Echo());
        EXPECT_EQ(RunProcess(kProgram, {"--list-accounts"}).strOut, "");
    }
}

// A stop gives the echo back while the program is stopped; continued, it
// prompts silently again and takes the password without showing it.
TEST(PasswordPrompt, AStopGivesTheEchoBackAndAContinueTakesItAgain)
{
    CTempHome home;
    CTerminalRun run;
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitForEcho(false)) << run.Output();

    ASSERT_EQ(kill(run.Pid(), SIGTSTP), 0);
    const int stopped = run.Wait(WUNTRACED);
    ASSERT_TRUE(WIFSTOPPED(stopped));
    EXPECT_EQ(WSTOPSIG(stopped), SIGTSTP);
    EXPECT_TRUE(run.Echo()) << "a person at the shell sees what they type";

    ASSERT_EQ(kill(run.Pid(), SIGCONT), 0);
    ASSERT_TRUE(run.WaitForEcho(false)) << "silent again while the prompt waits";
    run.Type("Sh4red-Secret\n");
    const int status = run.Wait(0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << run.Output();
    EXPECT_TRUE(run.Echo());
    EXPECT_EQ(run.Output().find("Sh4red-Secret"), std::string::npos) << "never echoed";
    EXPECT_EQ(RunProcess(kProgram, {"--list-accounts"}).strOut,
              "Home\t127.0.0.1\t110\tbob\tnone\n");
}

} // namespace
