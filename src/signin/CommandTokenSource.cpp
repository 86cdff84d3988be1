#include "signin/CommandTokenSource.h"

#include "base/StringTable.h"
#include "mail/transport/Secret.h"
#include "mail/transport/StopSignal.h"
#include "signin/CommandWords.h"
#include "signin/SignInTexts.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A descriptor closed when it goes.
class CDescriptor
{
public:
    CDescriptor() = default;
    explicit CDescriptor(int fd)
        : m_fd(fd)
    {}
    ~CDescriptor() { Close(); }
    CDescriptor(const CDescriptor&) = delete;
    CDescriptor& operator=(const CDescriptor&) = delete;

    int Get() const { return m_fd; }
    bool IsOpen() const { return m_fd >= 0; }
    void Reset(int fd)
    {
        Close();
        m_fd = fd;
    }
    void Close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

// One pipe: the end we read, without blocking, and the end the program
// writes, blocking as every program expects its standard output to be (a
// full pipe must make it wait, not fail with EAGAIN).
bool MakePipe(CDescriptor& readEnd, CDescriptor& writeEnd)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    readEnd.Reset(ends[0]);
    writeEnd.Reset(ends[1]);
    const int flags = ::fcntl(ends[0], F_GETFL);
    return flags >= 0 && ::fcntl(ends[0], F_SETFL, flags | O_NONBLOCK) == 0;
}

// What one read of a pipe gave: more bytes, its end, or nothing for now.
enum class ERead { Bytes, End, Empty };

ERead ReadSome(int fd, std::string& into, std::size_t keep)
{
    std::array<char, 4096> buffer;
    const ssize_t count = ::read(fd, buffer.data(), buffer.size());
    if (count > 0) {
        const std::size_t room = keep > into.size() ? keep - into.size() : 0;
        into.append(buffer.data(), std::min<std::size_t>(room, static_cast<std::size_t>(count)));
        WipeBytes(buffer.data(), buffer.size());
        return ERead::Bytes;
    }
    if (count < 0 && (errno == EAGAIN || errno == EINTR))
        return ERead::Empty;
    return ERead::End;
}

// The first line of what a program wrote to its standard error, fit for a
// message box: control characters become blanks, no more than `limit`
// bytes (never cutting a UTF-8 sequence), blanks around it trimmed.
std::string FirstLineShown(std::string_view text, std::size_t limit)
{
    text = text.substr(0, text.find('\n'));
    if (text.size() > limit) {
        std::size_t cut = limit;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        text = text.substr(0, cut);
    }
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        shown += byte < 0x20 || byte == 0x7F ? ' ' : c;
    }
    const std::size_t first = shown.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return shown.substr(first, shown.find_last_not_of(' ') - first + 1);
}

std::string_view Trimmed(std::string_view line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
    return line;
}

// Starts `words` with its standard output and error on the given pipes' write
// ends and its standard input on /dev/null; the signals a check's thread may
// block or ignore are set back for it. 0 on success, else the error number.
int Spawn(const std::vector<std::string>& words, int outFd, int errFd, pid_t& pid)
{
    std::vector<char*> argv;
    for (const std::string& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int result = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return result;
}

// The program, until it has been waited for: killed and reaped when it goes
// earlier (a time-out, a stop, an output too long).
class CChild
{
public:
    explicit CChild(pid_t pid)
        : m_pid(pid)
        , m_exitFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)))
    {}
    ~CChild()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    CChild(const CChild&) = delete;
    CChild& operator=(const CChild&) = delete;

    // Readable once the program has ended; -1 where the kernel has no
    // pidfd (then the end of its standard output stands for its end).
    int ExitDescriptor() const { return m_exitFd.Get(); }
    // Reaps the program when it has ended; true then, with its status.
    bool TryReap(int& status)
    {
        const pid_t reaped = ::waitpid(m_pid, &status, WNOHANG);
        if (reaped != m_pid)
            return false;
        m_pid = -1;
        return true;
    }
    // Waits for the end (after its output ended, where no pidfd is).
    bool Reap(int& status)
    {
        pid_t reaped;
        while ((reaped = ::waitpid(m_pid, &status, 0)) < 0 && errno == EINTR) {
        }
        m_pid = -1;
        return reaped > 0;
    }

private:
    pid_t m_pid;
    CDescriptor m_exitFd;
};

} // namespace

CCommandTokenSource::CCommandTokenSource(std::string command, std::chrono::milliseconds timeLimit)
    : m_command(std::move(command))
    , m_timeLimit(timeLimit)
{}

ETokenFailure CCommandTokenSource::GetAccessToken(bool /*renew*/, CSecret& token,
                                                  std::string& error)
{
    token.Wipe();
    const std::vector<std::string> words = SplitCommandWords(m_command);
    if (words.empty()) {
        error = SignInText(ESignInText::NoTokenCommand);
        return ETokenFailure::Setting;
    }
    CDescriptor outRead, outWrite, errRead, errWrite;
    pid_t pid = -1;
    int spawned = EMFILE;
    if (MakePipe(outRead, outWrite) && MakePipe(errRead, errWrite))
        spawned = Spawn(words, outWrite.Get(), errWrite.Get(), pid);
    if (spawned != 0) {
        error = CStringTable::Format(SignInText(ESignInText::TokenCommandNotStarted),
                                     words.front() + " (" + std::strerror(spawned) + ")", {});
        return ETokenFailure::Unavailable;
    }
    outWrite.Close();
    errWrite.Close();
    CChild child(pid);

    // The first line, and at most the limit of it; the rest is dropped.
    // Room for the longest line and one read beyond it, taken at once: no
    // growth leaves a copy of the token behind in a freed buffer.
    std::string out;
    out.reserve(kOutputLimit + 4096 + 1);
    std::string err;
    bool outEnded = false;
    bool errEnded = false;
    bool exited = false;
    int status = 0;
    const Clock::time_point deadline = Clock::now() + m_timeLimit;
    const int stopFd = GetThreadStopDescriptor();
    const auto fail = [&](ETokenFailure failure, std::string text) {
        WipeText(out);
        error = std::move(text);
        return failure;
    };
    for (;;) {
        if (IsStopRaised())
            return fail(ETokenFailure::Stopped, {});
        if (out.size() > kOutputLimit && out.find('\n') == std::string::npos)
            return fail(ETokenFailure::Unavailable, SignInText(ESignInText::TokenCommandTooLong));
        // Once the program ended, whatever it wrote is in the pipes: what a
        // program left behind it (holding them open) is not waited for.
        if (exited || (outEnded && errEnded && child.ExitDescriptor() < 0))
            break;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return fail(ETokenFailure::Unavailable,
                        CStringTable::Format(SignInText(ESignInText::TokenCommandTimedOut),
                                             std::to_string((m_timeLimit.count() + 999) / 1000),
                                             {}));
        std::array<pollfd, 4> waits{};
        nfds_t count = 0;
        const auto watch = [&](int fd) {
            waits[count].fd = fd;
            waits[count].events = POLLIN;
            ++count;
        };
        watch(outEnded ? -1 : outRead.Get());
        watch(errEnded ? -1 : errRead.Get());
        watch(child.ExitDescriptor());
        watch(stopFd);
        if (::poll(waits.data(), count,
                   static_cast<int>(std::min<long long>(left.count(), 60000))) < 0 &&
            errno != EINTR)
            return fail(ETokenFailure::Unavailable,
                        CStringTable::Format(SignInText(ESignInText::TokenCommandNotStarted),
                                             words.front(), {}));
        // A line beyond the limit fails above; up to the limit and one read
        // more is kept, what follows the first line's end is not needed.
        const std::size_t keep =
            out.find('\n') == std::string::npos ? kOutputLimit + 1 : out.size();
        while (!outEnded && waits[0].revents != 0) {
            const ERead read = ReadSome(outRead.Get(), out, keep);
            outEnded = read == ERead::End;
            if (read != ERead::Bytes)
                break;
        }
        while (!errEnded && waits[1].revents != 0) {
            const ERead read = ReadSome(errRead.Get(), err, kErrorLimit * 4);
            errEnded = read == ERead::End;
            if (read != ERead::Bytes)
                break;
        }
        if (waits[2].revents != 0)
            exited = child.TryReap(status);
    }
    if (!exited) {
        // No pidfd: both pipes ended, so the program has closed them.
        child.Reap(status);
    } else {
        const std::size_t keep =
            out.find('\n') == std::string::npos ? kOutputLimit + 1 : out.size();
        while (!outEnded && ReadSome(outRead.Get(), out, keep) == ERead::Bytes) {
        }
        while (!errEnded && ReadSome(errRead.Get(), err, kErrorLimit * 4) == ERead::Bytes) {
        }
    }
    const std::size_t lineEnd = out.find('\n');
    if (lineEnd == std::string::npos ? out.size() > kOutputLimit : lineEnd >= kOutputLimit)
        return fail(ETokenFailure::Unavailable, SignInText(ESignInText::TokenCommandTooLong));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        const std::string code = WIFEXITED(status) ? std::to_string(WEXITSTATUS(status))
                                                   : "signal " + std::to_string(WTERMSIG(status));
        return fail(ETokenFailure::Unavailable,
                    CStringTable::Format(SignInText(ESignInText::TokenCommandFailed), code,
                                         FirstLineShown(err, kErrorLimit)));
    }
    const std::string_view line = Trimmed(std::string_view(out).substr(0, lineEnd));
    if (line.empty())
        return fail(ETokenFailure::Unavailable, SignInText(ESignInText::TokenCommandSilent));
    token = CSecret(line);
    WipeText(out);
    error.clear();
    return ETokenFailure::None;
}
