#include "console/PasswordPrompt.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace {

// The signals that can end or stop the program while a person types.
constexpr std::array<int, 4> kSignals = {SIGINT, SIGQUIT, SIGTERM, SIGTSTP};

// The terminal as it was before the prompt, and as the prompt wants it; set
// before the handlers are installed and only read by them.
termios g_savedTerminal{};
termios g_quietTerminal{};

// Async-signal-safe throughout: tcsetattr, sigaction, sigprocmask and raise.
void OnPromptSignal(int signal)
{
    const int savedErrno = errno;
    tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);

    // The default action, at once: the signal is blocked while its handler
    // runs, so it is unblocked before it is raised again.
    struct sigaction byDefault
    {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    struct sigaction ours
    {};
    sigaction(signal, &byDefault, &ours);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);

    // Only a stop comes back here, when the program is continued: the
    // prompt is still waiting, so echo goes off again and the handler stays.
    sigprocmask(SIG_BLOCK, &only, nullptr);
    sigaction(signal, &ours, nullptr);
    tcsetattr(STDIN_FILENO, TCSANOW, &g_quietTerminal);
    errno = savedErrno;
}

// The prompt's handlers while it lives; the previous ones afterwards.
class CPromptSignals
{
public:
    CPromptSignals()
    {
        struct sigaction action
        {};
        action.sa_handler = OnPromptSignal;
        sigemptyset(&action.sa_mask);
        // No other of these may interrupt a handler half-way.
        for (int signal : kSignals)
            sigaddset(&action.sa_mask, signal);
        // A read interrupted by a stop and continue goes on by itself.
        action.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < kSignals.size(); ++i)
            m_bInstalled[i] = sigaction(kSignals[i], &action, &m_previous[i]) == 0;
    }
    ~CPromptSignals()
    {
        for (std::size_t i = 0; i < kSignals.size(); ++i) {
            if (m_bInstalled[i])
                sigaction(kSignals[i], &m_previous[i], nullptr);
        }
    }
    CPromptSignals(const CPromptSignals&) = delete;
    CPromptSignals& operator=(const CPromptSignals&) = delete;

private:
    std::array<struct sigaction, kSignals.size()> m_previous{};
    std::array<bool, kSignals.size()> m_bInstalled{};
};

bool ReadLine(std::string& line)
{
    line.clear();
    bool gotLine = false;
    for (int c; (c = std::fgetc(stdin)) != EOF;) {
        gotLine = true;
        if (c == '\n')
            break;
        line += static_cast<char>(c);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return gotLine;
}

} // namespace

bool ReadPassword(std::string& password)
{
    if (isatty(STDIN_FILENO) == 0 || tcgetattr(STDIN_FILENO, &g_savedTerminal) != 0)
        return ReadLine(password);

    std::fputs("Password: ", stderr);
    std::fflush(stderr);
    g_quietTerminal = g_savedTerminal;
    g_quietTerminal.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    bool gotLine = false;
    {
        // Installed before echo goes off, so that no moment is left in which
        // a signal would leave the terminal silent.
        CPromptSignals signals;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_quietTerminal);
        gotLine = ReadLine(password);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
    }
    std::fputs("\n", stderr);
    return gotLine;
}
