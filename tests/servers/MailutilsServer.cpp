#include "servers/MailutilsServer.h"

#include "servers/ServerFiles.h"
#include "servers/ServerStart.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <crypt.h>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sched.h>
#include <sstream>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Written by the child into the daemon's output when it cannot enter the
// user namespace; the parent looks for it to explain the failure.
constexpr const char* s_szNoNamespace = "postlark: cannot enter a user namespace for the daemon\n";

// How long Deliver waits for a session to give the mailbox back.
constexpr auto s_lockWait = std::chrono::seconds(10);

std::string ReadFile(const std::string& strPath)
{
    std::ifstream file(strPath, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

// A string in the Mailutils configuration syntax.
std::string Quoted(const std::string& strText)
{
    std::string strOut = "\"";
    for (const char c : strText) {
        if (c == '"' || c == '\\')
            strOut += '\\';
        strOut += c;
    }
    return strOut + "\"";
}

// The "generic" authentication of Mailutils compares crypt(3) of the given
// password with the stored field, so the field holds a SHA-512 crypt hash
// with a fresh salt. Empty when the crypt library refuses.
std::string HashPassword(const std::string& strPassword)
{
    static constexpr char s_szSaltChars[] =
        "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::random_device random;
    std::string strSetting = "$6$";
    for (int i = 0; i < 16; ++i)
        strSetting += s_szSaltChars[random() % 64];
    // crypt_r wants its work area zeroed before the first use; it is large,
    // so it lives on the heap.
    auto pData = std::make_unique<crypt_data>();
    const char* pHash = crypt_r(strPassword.c_str(), strSetting.c_str(), pData.get());
    if (pHash == nullptr || std::strncmp(pHash, "$6$", 3) != 0)
        return std::string();
    return pHash;
}

// True for a name the virtual-domain lookup takes apart the way we mean:
// it splits the login at the first '@', '!' or ':', and the domain names a
// file.
bool IsPlainName(const std::string& strName)
{
    if (strName.empty() || strName == "." || strName == "..")
        return false;
    for (const char c : strName) {
        const bool bLetterOrDigit =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!bLetterOrDigit && c != '.' && c != '-' && c != '_' && c != '+')
            return false;
    }
    return true;
}

// The From_ line an mbox entry starts with; the daemons read the date in
// asctime() form (imap4d gives it as the message's INTERNALDATE).
std::string FromLine()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char szDate[64] = {};
    std::strftime(szDate, sizeof szDate, "%a %b %e %H:%M:%S %Y", &utc);
    return std::string("From MAILER-DAEMON ") + szDate + "\n";
}

// One mbox entry for a message with CRLF or LF line ends: LF line ends, a
// '>' before every line that is a From_ line behind any number of '>' (the
// daemon takes one away again when it serves the message), a blank line after it
// so that the next From_ line starts a message.
std::string MboxEntry(const std::string& strMessage)
{
    std::string strOut = FromLine();
    std::size_t nPos = 0;
    while (nPos < strMessage.size()) {
        const std::size_t nEnd = strMessage.find('\n', nPos);
        std::string_view line(strMessage);
        line = line.substr(nPos, nEnd == std::string::npos ? std::string::npos : nEnd - nPos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const std::size_t nText = line.find_first_not_of('>');
        if (nText != std::string_view::npos && line.substr(nText, 5) == "From ")
            strOut += '>';
        strOut.append(line.data(), line.size());
        strOut += '\n';
        nPos = nEnd == std::string::npos ? strMessage.size() : nEnd + 1;
    }
    strOut += '\n';
    return strOut;
}

// What the child does between fork and exec. Only async-signal-safe calls:
// the test process may have threads.
struct CChildPlan
{
    const char* pBinary = nullptr;
    char* const* ppArgv = nullptr;
    int hStdin = -1;
    int hOutput = -1;
    bool bUserNamespace = false;
    const char* pUidMap = nullptr;
    const char* pGidMap = nullptr;
};

void Say(const char* pText)
{
    const ssize_t nIgnored = write(STDERR_FILENO, pText, std::strlen(pText));
    (void)nIgnored;
}

bool WriteProcFile(const char* pPath, const char* pText)
{
    const int hFile = open(pPath, O_WRONLY | O_CLOEXEC);
    if (hFile < 0)
        return false;
    const std::size_t nLength = std::strlen(pText);
    const bool bWritten = write(hFile, pText, nLength) == static_cast<ssize_t>(nLength);
    close(hFile);
    return bWritten;
}

[[noreturn]] void RunChild(const CChildPlan& plan)
{
    // Its own process group, so Stop reaches the master and every session
    // process it forked with one signal.
    setpgid(0, 0);
    dup2(plan.hStdin, STDIN_FILENO);
    dup2(plan.hOutput, STDOUT_FILENO);
    dup2(plan.hOutput, STDERR_FILENO);

    // The test process may block or ignore signals the daemon relies on; a
    // blocked SIGTERM would keep it from stopping.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const int nSignal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD})
        signal(nSignal, SIG_DFL);

    bool bOwnHostName = false;
    if (plan.bUserNamespace) {
        // The daemon calls setgid(<mail>) and stops when that fails. In a new
        // user namespace our group is mapped to mail's number, so the call
        // sets the group it already has.
        if (unshare(CLONE_NEWUSER | CLONE_NEWUTS) != 0) {
            Say(s_szNoNamespace);
            _exit(126);
        }
        // Unprivileged gid maps need setgroups denied first; kernels before
        // 3.19 have no such file.
        if ((!WriteProcFile("/proc/self/setgroups", "deny") && errno != ENOENT) ||
            !WriteProcFile("/proc/self/uid_map", plan.pUidMap) ||
            !WriteProcFile("/proc/self/gid_map", plan.pGidMap)) {
            Say(s_szNoNamespace);
            _exit(126);
        }
        bOwnHostName = true;
    } else {
        // Best effort: without CAP_SYS_ADMIN (a container) this fails and
        // the daemon sees the real host name.
        bOwnHostName = unshare(CLONE_NEWUTS) == 0;
    }
    // The daemon puts gethostbyname(gethostname()) into its greeting. "localhost"
    // resolves from /etc/hosts, so no query leaves the machine when the
    // host's own name is unknown there. Only ever in a UTS namespace of our
    // own: never rename the machine.
    if (bOwnHostName)
        sethostname("localhost", 9);

    execve(plan.pBinary, plan.ppArgv, environ);
    Say("postlark: cannot run the daemon\n");
    _exit(127);
}

} // namespace

CMailutilsServer::CMailutilsServer(std::string strProgram, std::string strPackage,
                                   std::string strGreeting)
    : m_strProgram(std::move(strProgram))
    , m_strPackage(std::move(strPackage))
    , m_strGreeting(std::move(strGreeting))
{}

CMailutilsServer::~CMailutilsServer()
{
    Stop();
}

bool CMailutilsServer::Start(const std::string& strUser, const std::string& strPassword,
                             std::string& strError)
{
    if (IsRunning()) {
        strError = m_strProgram + " is already running";
        return false;
    }
    const std::string strBinary = FindServerProgram(m_strProgram);
    if (strBinary.empty()) {
        strError = "GNU Mailutils " + m_strProgram +
                   " is not installed: the tests against it "
                   "need the Debian package " +
                   m_strPackage + " (scripts/install-deps.sh installs it)";
        return false;
    }
    const std::size_t nAt = strUser.find('@');
    const std::string strLocalPart = strUser.substr(0, nAt);
    const std::string strDomain =
        nAt == std::string::npos ? std::string("localhost") : strUser.substr(nAt + 1);
    if (!IsPlainName(strLocalPart) || !IsPlainName(strDomain)) {
        strError = m_strProgram + "'s virtual domains need a user name of letters, digits and "
                                  ". - _ + with at most one @";
        return false;
    }
    // The password goes on one command line.
    if (strPassword.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
        strError = "the password cannot go on a command line";
        return false;
    }

    if (geteuid() != 0) {
        const group* pMail = getgrnam("mail");
        if (pMail == nullptr) {
            strError = m_strProgram + " needs the group mail, and there is none";
            return false;
        }
        m_nMailGid = pMail->gr_gid;
        m_bUserNamespace = getgid() != m_nMailGid && getegid() != m_nMailGid;
    } else {
        m_bUserNamespace = false;
    }

    char szRoot[] = "/tmp/postlark-mailutils-XXXXXX";
    if (mkdtemp(szRoot) == nullptr) {
        strError = std::string("cannot make a temporary directory: ") + std::strerror(errno);
        return false;
    }
    m_strRoot = szRoot;
    m_strLogin = strLocalPart + "@" + strDomain;

    // The port, then the TLS port where TLS is served.
    const bool tls = !m_strCertFile.empty();
    const auto attempt = [&](const std::vector<unsigned>& ports, std::string& attemptError,
                             bool& portTaken) {
        m_nPort = ports[0];
        if (tls)
            m_nTlsPort = ports[1];
        return WriteConfiguration(strLocalPart, strDomain, strPassword, attemptError) &&
               StartOnce(strBinary, attemptError, portTaken);
    };
    if (StartOnFreePorts(tls ? 2 : 1, attempt, strError))
        return true;
    Stop();
    return false;
}

bool CMailutilsServer::WriteConfiguration(const std::string& strLocalPart,
                                          const std::string& strDomain,
                                          const std::string& strPassword, std::string& strError)
{
    // The daemon runs as the user who runs the test (root in CI): virtual users
    // never change the process's user, so everything stays ours and private.
    std::error_code error;
    for (const char* pDir : {"/home", "/domains"}) {
        fs::create_directories(m_strRoot + pDir, error);
        if (!error)
            fs::permissions(m_strRoot + pDir, fs::perms::owner_all, error);
    }
    if (error) {
        strError = "cannot make the server's directories: " + error.message();
        return false;
    }

    const std::string strHash = HashPassword(strPassword);
    if (strHash.empty()) {
        strError = "the crypt library cannot make a SHA-512 password hash";
        return false;
    }
    // passwd(5) lines, one file per domain, looked up by the part after '@'.
    // The daemon reads the mailbox from <home>/INBOX; the numbers are not used to
    // switch users.
    const std::string strEntry = strLocalPart + ":" + strHash + ":" + std::to_string(geteuid()) +
                                 ":" + std::to_string(getegid()) + "::" + HomePath() +
                                 ":/bin/false\n";
    if (!WriteFile(m_strRoot + "/domains/" + strDomain, strEntry, 0600)) {
        strError = "cannot write the virtual domain's password file";
        return false;
    }
    // Start may try several ports; the mailbox stays as it is.
    if (!fs::exists(MailboxPath()) && !WriteFile(MailboxPath(), std::string(), 0600)) {
        strError = "cannot make the mailbox";
        return false;
    }

    std::ostringstream conf;
    conf << "mode daemon;\n"
         << "foreground yes;\n"
         << "pidfile " << Quoted(m_strRoot + "/" + m_strProgram + ".pid")
         << ";\n"
         // Everything to stderr, which is our log file, nothing to syslog.
         << "logging { syslog no; print-severity yes; }\n"
         // Neither /etc/hosts.allow nor /etc/hosts.deny has a say.
         << "tcp-wrappers { enable no; }\n"
         << "auth { authorization virtdomain; authentication generic; }\n"
         << "virtdomain { passwd-dir " << Quoted(m_strRoot + "/domains") << "; }\n";
    if (!m_strCertFile.empty()) {
        // The daemons refuse TLS, while still offering it, when a key file is
        // readable by others or lies in a directory others may write: the
        // tests' files live where they like.
        conf << "tls-file-checks { key-file none; cert-file none; ca-file none; }\n"
             << "tls { ssl-certificate-file " << Quoted(m_strCertFile) << "; ssl-key-file "
             << Quoted(m_strKeyFile) << "; }\n";
    }
    // The default backlog of 4 drops connections when tests open several at
    // once.
    conf << "server 127.0.0.1:" << m_nPort << " {\n  backlog 64;\n  tls-mode "
         << (m_strCertFile.empty() ? "false" : "stls") << ";\n}\n";
    if (!m_strCertFile.empty())
        conf << "server 127.0.0.1:" << m_nTlsPort
             << " {\n  backlog 64;\n  tls-mode connection;\n}\n";
    if (!WriteFile(ConfigPath(), conf.str(), 0600)) {
        strError = "cannot write " + ConfigPath();
        return false;
    }
    return true;
}

bool CMailutilsServer::StartOnce(const std::string& strBinary, std::string& strError,
                                 bool& bPortTaken)
{
    const std::string strOutput = OutputPath();
    // --config-file reads this file alone: no /etc/mailutils.conf.
    std::vector<std::string> arrArgs = {strBinary, "--config-file=" + ConfigPath()};
    std::vector<char*> arrArgv;
    for (std::string& strArg : arrArgs)
        arrArgv.push_back(strArg.data());
    arrArgv.push_back(nullptr);
    const std::string strUidMap =
        std::to_string(geteuid()) + " " + std::to_string(geteuid()) + " 1\n";
    const std::string strGidMap =
        std::to_string(m_nMailGid) + " " + std::to_string(getegid()) + " 1\n";

    const int hNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int hOutput = open(strOutput.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (hNull < 0 || hOutput < 0) {
        strError = "cannot open " + m_strProgram + "'s log: " + std::strerror(errno);
        if (hNull >= 0)
            close(hNull);
        if (hOutput >= 0)
            close(hOutput);
        return false;
    }
    CChildPlan plan;
    plan.pBinary = strBinary.c_str();
    plan.ppArgv = arrArgv.data();
    plan.hStdin = hNull;
    plan.hOutput = hOutput;
    plan.bUserNamespace = m_bUserNamespace;
    plan.pUidMap = strUidMap.c_str();
    plan.pGidMap = strGidMap.c_str();

    // fork, not posix_spawn: the child may have to enter namespaces before
    // it runs the daemon.
    const pid_t nPid = fork();
    if (nPid == 0)
        RunChild(plan);
    const int nForkError = errno;
    close(hNull);
    close(hOutput);
    if (nPid < 0) {
        strError = "cannot start " + m_strProgram + ": " + std::strerror(nForkError);
        return false;
    }
    // Also here, so the group exists before Stop could signal it.
    setpgid(nPid, nPid);
    m_nPid = nPid;
    if (WaitForGreetings(
            m_nPid, {{m_nPort, m_strGreeting}}, m_strProgram, [this] { return LogTail(); },
            strError, bPortTaken))
        return true;
    if (m_nPid == 0 && LogTail().find(s_szNoNamespace) != std::string::npos)
        strError = m_strProgram +
                   " must start with the group mail; an ordinary user gets it only in a "
                   "user namespace, and this system does not allow one (run the tests as "
                   "root, or in the group mail)";
    return false;
}

void CMailutilsServer::Stop()
{
    if (m_nPid > 0) {
        // The master passes SIGTERM on to its session processes but does not
        // wait for them; the group reaches them all at once. The master
        // alone when it never got a group of its own.
        if (kill(-m_nPid, SIGTERM) != 0)
            kill(m_nPid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        bool bEnded = false;
        bool bReapedElsewhere = false;
        while (!bEnded && std::chrono::steady_clock::now() < deadline) {
            siginfo_t info{};
            // WNOWAIT leaves the master unreaped: while it is, the number of
            // its process group cannot pass to anyone else.
            if (waitid(P_PID, static_cast<id_t>(m_nPid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
                bReapedElsewhere = errno == ECHILD;
            bEnded = bReapedElsewhere || info.si_pid == m_nPid;
            if (!bEnded)
                PauseBriefly();
        }
        if (!bReapedElsewhere) {
            // A session process that outlived its master, or a master that
            // would not end.
            if (kill(-m_nPid, SIGKILL) != 0)
                kill(m_nPid, SIGKILL);
            int nStatus = 0;
            waitpid(m_nPid, &nStatus, 0);
        }
        m_nPid = 0;
    }
    if (!m_strRoot.empty()) {
        std::error_code error;
        fs::remove_all(m_strRoot, error);
        m_strRoot.clear();
    }
}

bool CMailutilsServer::LockMailbox(std::string& strError) const
{
    // The dot-lock the daemons take themselves (INBOX.lock, made by
    // link(2)): pop3d holds it from PASS to the end of the session, and a
    // login that finds ours answers -ERR [IN-USE] at once, so we hold it
    // briefly.
    const std::string strLock = MailboxPath() + ".lock";
    const auto deadline = std::chrono::steady_clock::now() + s_lockWait;
    while (true) {
        const int hLock = open(strLock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (hLock >= 0) {
            const std::string strPid = std::to_string(getpid()) + "\n";
            const ssize_t nIgnored = write(hLock, strPid.data(), strPid.size());
            (void)nIgnored;
            close(hLock);
            return true;
        }
        if (errno != EEXIST) {
            strError = "cannot lock " + MailboxPath() + ": " + std::strerror(errno);
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            strError = "the mailbox stayed locked for 10 s: a session still holds it";
            return false;
        }
        PauseBriefly();
    }
}

void CMailutilsServer::UnlockMailbox() const
{
    unlink((MailboxPath() + ".lock").c_str());
}

bool CMailutilsServer::Deliver(const std::string& strMessage, std::string& strError)
{
    if (m_strRoot.empty()) {
        strError = m_strProgram + " is not started";
        return false;
    }
    if (!LockMailbox(strError))
        return false;
    const std::string strEntry = MboxEntry(strMessage);
    const int hMailbox = open(MailboxPath().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    bool bWritten = hMailbox >= 0;
    int nError = errno;
    std::size_t nDone = 0;
    while (bWritten && nDone < strEntry.size()) {
        const ssize_t nWritten = write(hMailbox, strEntry.data() + nDone, strEntry.size() - nDone);
        if (nWritten < 0 && errno == EINTR)
            continue;
        bWritten = nWritten > 0;
        nError = errno;
        if (bWritten)
            nDone += static_cast<std::size_t>(nWritten);
    }
    if (hMailbox >= 0)
        close(hMailbox);
    UnlockMailbox();
    if (!bWritten) {
        strError = "cannot append to " + MailboxPath() + ": " + std::strerror(nError);
        return false;
    }
    return true;
}

std::size_t CMailutilsServer::MessageCount() const
{
    if (m_strRoot.empty())
        return 0;
    // A From_ line starts a message at the top of the file or after a blank
    // line; quoted ones start with '>'.
    const std::string strText = MailboxText();
    std::size_t nCount = strText.rfind("From ", 0) == 0 ? 1 : 0;
    for (std::size_t nPos = strText.find("\n\nFrom "); nPos != std::string::npos;
         nPos = strText.find("\n\nFrom ", nPos + 1))
        ++nCount;
    return nCount;
}

std::string CMailutilsServer::MailboxText() const
{
    if (m_strRoot.empty())
        return std::string();
    return ReadFile(MailboxPath());
}

std::string CMailutilsServer::LogTail() const
{
    if (m_strRoot.empty())
        return std::string();
    return ReadTail(OutputPath(), 30);
}
