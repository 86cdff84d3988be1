/*
 * Runs a private Dovecot master for one test. Start checks the credentials and makes a temporary
 * root. Then, for each set of free ports that StartOnFreePorts offers, it writes the passwd-file
 * and dovecot.conf (WriteConfiguration) and spawns the master in the foreground (StartOnce),
 * trying again when a port is taken. Tests then shape the maildir under that root directly: they
 * deliver, flag and count message files and edit dovecot-uidlist, while IdlingImapSessions reads
 * /proc for the master's children. m_strRoot and m_nPid are the shared state: the mailbox methods
 * need the root, and Stop ends the process and deletes the root, so it also undoes a failed Start.
 */
#include "servers/DovecotServer.h"

#include "servers/ServerFiles.h"
#include "servers/ServerStart.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <iterator>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Handed to posix_spawn so that Dovecot inherits this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The error text Start gives when FindServerProgram returns an empty path for dovecot.
constexpr const char* s_szMissing =
    "Dovecot is not installed: the POP3 tests against a real server need the Debian packages "
    "dovecot-core and dovecot-pop3d (scripts/install-deps.sh installs them)";

} // namespace

CDovecotServer::~CDovecotServer()
{
    // Stop does nothing when there is neither a process nor a root, so destroying a never-started
    // object is harmless.
    Stop();
}

bool CDovecotServer::Start(const std::string& strUser, const std::string& strPassword,
                           std::string& strError)
{
    // A second Start would overwrite m_nPid and m_strRoot and leave the first master and its
    // directory behind.
    if (IsRunning()) {
        strError = "Dovecot is already running";
        return false;
    }
    const std::string strBinary = FindServerProgram("dovecot");
    if (strBinary.empty()) {
        strError = s_szMissing;
        return false;
    }
    // The passwd-file separates fields with ':' and entries with line ends.
    if (strUser.empty() || strUser.find_first_of(std::string(":\r\n\0 ", 5)) != std::string::npos ||
        strPassword.find_first_of(std::string(":\r\n\0", 4)) != std::string::npos) {
        // Neither value is put into the message, so no password reaches test output.
        strError = "user name or password cannot go into a passwd-file";
        return false;
    }

    // mkdtemp replaces the six X's in place with a unique suffix and creates the directory with
    // mode 0700, hence the chmod below.
    char szRoot[] = "/tmp/postlark-dovecot-XXXXXX";
    if (mkdtemp(szRoot) == nullptr) {
        strError = std::string("cannot make a temporary directory: ") + std::strerror(errno);
        return false;
    }
    m_strRoot = szRoot;
    // The mail processes run as another user under root and must reach the
    // mailbox inside.
    chmod(m_strRoot.c_str(), 0755);

    // The POP3 port, then the POP3 TLS, IMAP and IMAP TLS ports where they
    // are served.
    const bool tls = !m_strCertFile.empty();
    // Both TLS and IMAP on gives 1+1+1+1 = 4 ports; neither gives only the POP3 port. The lambda
    // takes them in this same order, so the two must stay in step.
    const std::size_t portCount = 1 + (tls ? 1 : 0) + (m_bImap ? 1 : 0) + (m_bImap && tls ? 1 : 0);
    // Called by StartOnFreePorts with portCount candidate ports per attempt; portTaken tells it
    // whether another set of ports is worth trying. The configuration is rewritten each time
    // because it holds the ports.
    const auto attempt = [&](const std::vector<unsigned>& ports, std::string& attemptError,
                             bool& portTaken) {
        std::size_t next = 0;
        m_nPort = ports[next++];
        if (tls)
            m_nTlsPort = ports[next++];
        if (m_bImap)
            m_nImapPort = ports[next++];
        if (m_bImap && tls)
            m_nImapTlsPort = ports[next++];
        return WriteConfiguration(strUser, strPassword, attemptError) &&
               StartOnce(strBinary, attemptError, portTaken);
    };
    if (StartOnFreePorts(portCount, attempt, strError))
        return true;
    // Any failure ends here: Stop kills a half-started master and removes the temporary root.
    Stop();
    return false;
}

bool CDovecotServer::WriteConfiguration(const std::string& strUser, const std::string& strPassword,
                                        std::string& strError)
{
    std::string strLoginUser;
    std::string strInternalUser;
    std::string strInternalGroup;
    // The owner the passwd-file is given. It changes only under root, where the auth side runs as
    // dovecot or nobody and must read a 0600 file.
    uid_t nPasswdOwner = geteuid();
    if (geteuid() == 0) {
        // Dovecot runs no login or mail process as root.
        const passwd* pNobody = getpwnam("nobody");
        const passwd* pLogin = getpwnam("dovenull");
        const passwd* pInternal = getpwnam("dovecot");
        if (pNobody == nullptr) {
            strError = "running as root, but there is no user nobody to own the test mailbox";
            return false;
        }
        m_nMailUid = pNobody->pw_uid;
        m_nMailGid = pNobody->pw_gid;
        // dovenull and dovecot are used where the system has them; otherwise nobody takes both
        // roles.
        strLoginUser = pLogin != nullptr ? "dovenull" : "nobody";
        strInternalUser = pInternal != nullptr ? "dovecot" : "nobody";
        nPasswdOwner = pInternal != nullptr ? pInternal->pw_uid : pNobody->pw_uid;
        // Under root, every mailbox file this process makes must be handed to nobody; Deliver
        // checks this flag too.
        m_bChownMail = true;
    } else {
        const passwd* pSelf = getpwuid(geteuid());
        if (pSelf == nullptr) {
            strError = "the current user has no name in the user database";
            return false;
        }
        // Not root: the mailbox, the passwd entry and every Dovecot process use this user's own
        // ids, so nothing is chowned.
        m_nMailUid = geteuid();
        m_nMailGid = getegid();
        const group* pGroup = getgrgid(getegid());
        if (pGroup == nullptr) {
            strError = "the current group has no name in the group database";
            return false;
        }
        strLoginUser = pSelf->pw_name;
        strInternalUser = pSelf->pw_name;
        // Dovecot hands some of its sockets to this group; only our own will do.
        strInternalGroup = pGroup->gr_name;
        m_bChownMail = false;
    }

    // The home field of the passwd entry; the Maildir inside it is what MaildirPath returns.
    const std::string strHome = m_strRoot + "/home";
    std::error_code error;
    // create_directories also makes missing parents, so /home and /home/Maildir appear on the way.
    for (const char* pDir :
         {"/run", "/state", "/home/Maildir/cur", "/home/Maildir/new", "/home/Maildir/tmp"})
        fs::create_directories(m_strRoot + pDir, error);
    if (error) {
        strError = "cannot make the server's directories: " + error.message();
        return false;
    }
    // Each level from home down belongs to nobody, so the mail process running as nobody can read
    // the mailbox and create files in it.
    if (m_bChownMail) {
        for (const char* pDir : {"/home", "/home/Maildir", "/home/Maildir/cur", "/home/Maildir/new",
                                 "/home/Maildir/tmp"}) {
            if (chown((m_strRoot + pDir).c_str(), m_nMailUid, m_nMailGid) != 0) {
                strError =
                    std::string("cannot hand the mailbox to nobody: ") + std::strerror(errno);
                return false;
            }
        }
    }

    // The {PLAIN} scheme prefix: the password is stored as it is.
    const std::string strPasswdPath = m_strRoot + "/passwd";
    // Fields are user, password, uid, gid, an empty gecos, home, and two empty trailing fields.
    // For uid and gid 1000 this gives bob:{PLAIN}secret:1000:1000::ROOT/home::.
    const std::string strEntry = strUser + ":{PLAIN}" + strPassword + ":" +
                                 std::to_string(m_nMailUid) + ":" + std::to_string(m_nMailGid) +
                                 "::" + strHome + "::\n";
    // The file is 0600, so under root it is chowned to the auth user; the -1 leaves its group
    // unchanged. Without this the passdb could not read it.
    if (!WriteFile(strPasswdPath, strEntry, 0600) ||
        (geteuid() == 0 &&
         chown(strPasswdPath.c_str(), nPasswdOwner, static_cast<gid_t>(-1)) != 0)) {
        strError = "cannot write the passwd-file";
        return false;
    }

    // Every path points into the temporary root, so several servers can run side by side. The '<'
    // before ssl_cert and ssl_key makes Dovecot read the PEM files' contents, and
    // disable_plaintext_auth = no allows PLAIN without TLS.
    std::ostringstream conf;
    conf << "base_dir = " << m_strRoot << "/run\n"
         << "state_dir = " << m_strRoot << "/state\n"
         << "log_path = " << m_strRoot << "/dovecot.log\n"
         << (m_bImap ? "protocols = pop3 imap\n" : "protocols = pop3\n") << "listen = 127.0.0.1\n"
         << (m_strCertFile.empty() ? std::string("ssl = no\n")
                                   : "ssl = yes\nssl_cert = <" + m_strCertFile + "\nssl_key = <" +
                                         m_strKeyFile + "\n")
         << "disable_plaintext_auth = no\n"
         << "auth_mechanisms = plain " << m_strOAuthMechanisms << "\n"
         << "auth_verbose_passwords = no\n"
         << "auth_debug_passwords = no\n"
         // A refused login is answered at once (Dovecot waits 2 s by
         // default): the tests refuse logins on purpose, many times over.
         << "auth_failure_delay = 0\n"
         << "default_login_user = " << strLoginUser << "\n"
         << "default_internal_user = " << strInternalUser << "\n";
    // Set only when not root; under root Dovecot's default internal group is kept.
    if (!strInternalGroup.empty())
        conf << "default_internal_group = " << strInternalGroup << "\n";
    // first_valid_uid = 1 lets any non-root uid own the mailbox, including a low system uid.
    conf << "first_valid_uid = 1\n"
         << "mail_location = maildir:" << MaildirPath() << "\n"
         << "pop3_uidl_format = %08Xu%08Xv\n"
         << "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN " << strPasswdPath << "\n}\n";
    // The oauth2 passdb is added only when an introspection URL is set. The passwd-file passdb
    // above stays, so password and token logins both work.
    if (!m_strIntrospectionUrl.empty()) {
        // The token goes to the introspection endpoint as a form field;
        // its answer's "active" must be true and its "username" the user
        // the client named.
        const std::string strOAuthPath = m_strRoot + "/dovecot-oauth2.conf.ext";
        if (!WriteFile(strOAuthPath,
                       "introspection_mode = post\n"
                       "introspection_url = " +
                           m_strIntrospectionUrl +
                           "\n"
                           "force_introspection = yes\n"
                           "username_attribute = username\n"
                           "active_attribute = active\n"
                           "active_value = true\n",
                       0644)) {
            strError = "cannot write the oauth2 configuration";
            return false;
        }
        // mechanisms limits this passdb to the OAuth mechanisms, which leaves PLAIN to the
        // passwd-file passdb.
        conf << "passdb {\n  driver = oauth2\n  mechanisms = " << m_strOAuthMechanisms
             << "\n  args = " << strOAuthPath << "\n}\n";
    }
    // The same passwd-file serves as userdb and gives the logged-in user's uid, gid and home.
    conf << "userdb {\n  driver = passwd-file\n  args = " << strPasswdPath
         << "\n}\n"
         // Only root may chroot; the tests need no jail.
         // Nor does a run of refusals from one address grow Dovecot's
         // penalty (4, 8, 15 s before each next answer): the auth process
         // cannot open the penalty socket, and goes without.
         << "service anvil {\n  chroot =\n"
            "  unix_listener anvil-auth-penalty {\n    mode = 0\n  }\n}\n"
         << "service pop3-login {\n"
         << "  chroot =\n"
         << "  inet_listener pop3 {\n    address = 127.0.0.1\n    port = " << m_nPort << "\n  }\n"
         << "  inet_listener pop3s {\n    address = 127.0.0.1\n    port = " << m_nTlsPort
         << "\n    ssl = yes\n  }\n"
         << "}\n";
    if (m_bImap) {
        // IDLE looks at the mailbox every second, not every half minute;
        // each imap process names the command it runs in its title, so
        // tests can see a connection idle from outside.
        conf << "mailbox_idle_check_interval = 1 secs\n"
             << "verbose_proctitle = yes\n"
             << "service imap-login {\n"
             << "  chroot =\n"
             << "  inet_listener imap {\n    address = 127.0.0.1\n    port = " << m_nImapPort
             << "\n  }\n"
             << "  inet_listener imaps {\n    address = 127.0.0.1\n    port = " << m_nImapTlsPort
             << "\n    ssl = yes\n  }\n"
             << "}\n";
    }
    // StartOnce passes this path with -c. It is rewritten on each attempt with that attempt's
    // ports.
    if (!WriteFile(m_strRoot + "/dovecot.conf", conf.str(), 0644)) {
        strError = "cannot write dovecot.conf";
        return false;
    }
    return true;
}

bool CDovecotServer::StartOnce(const std::string& strBinary, std::string& strError,
                               bool& bPortTaken)
{
    const std::string strConf = m_strRoot + "/dovecot.conf";
    const std::string strOutput = m_strRoot + "/dovecot.out";
    // The child gets /dev/null as stdin and both stdout and stderr appended to dovecot.out, which
    // LogTail reads after the log file.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, strOutput.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    // File actions run in order, so the dup2 copies the stdout already opened on dovecot.out.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // -F keeps Dovecot's master in the foreground as our child, so we know
    // its process and can stop it ourselves.
    std::vector<std::string> arrArgs = {strBinary, "-F", "-c", strConf};
    // posix_spawn wants mutable char*; the pointers stay valid while arrArgs is not changed.
    std::vector<char*> arrArgv;
    for (std::string& strArg : arrArgs)
        arrArgv.push_back(strArg.data());
    arrArgv.push_back(nullptr);
    pid_t nPid = 0;
    const int nResult =
        posix_spawn(&nPid, strBinary.c_str(), &actions, nullptr, arrArgv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (nResult != 0) {
        // posix_spawn returns its error number instead of setting errno, so nResult goes to
        // strerror.
        strError = "cannot start " + strBinary + ": " + std::strerror(nResult);
        return false;
    }
    // The pid is stored before the wait, so Stop can end the master even when no greeting comes.
    m_nPid = nPid;
    // Only the plain POP3 and IMAP ports are probed: "+OK" and "* OK" are what each greets with
    // when ready.
    std::vector<CGreeting> greetings = {{m_nPort, "+OK"}};
    if (m_bImap)
        greetings.emplace_back(m_nImapPort, "* OK");
    // LogTail is passed as a callback, to be called when the wait fails and its report needs the
    // log.
    return WaitForGreetings(
        m_nPid, greetings, "Dovecot", [this] { return LogTail(); }, strError, bPortTaken);
}

void CDovecotServer::Stop()
{
    // SIGTERM first, then a non-blocking waitpid between short pauses for up to 10 s. Only if the
    // master is still there is it killed and reaped with a blocking wait, so no zombie is left
    // either way.
    if (m_nPid > 0) {
        // The master ends its login and mail processes when it is told to stop.
        kill(m_nPid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int nStatus = 0;
        bool bEnded = false;
        while (!bEnded && std::chrono::steady_clock::now() < deadline) {
            bEnded = waitpid(m_nPid, &nStatus, WNOHANG) == m_nPid;
            if (!bEnded)
                PauseBriefly();
        }
        if (!bEnded) {
            kill(m_nPid, SIGKILL);
            waitpid(m_nPid, &nStatus, 0);
        }
        m_nPid = 0;
    }
    // The root goes even when no process ran, as after a WriteConfiguration failure; removal
    // errors are ignored.
    if (!m_strRoot.empty()) {
        std::error_code error;
        fs::remove_all(m_strRoot, error);
        m_strRoot.clear();
    }
}

bool CDovecotServer::Deliver(const std::string& strMessage, std::string& strError)
{
    // Needs the root that Start made; a message can be placed there whether or not Dovecot has
    // opened the mailbox yet.
    if (m_strRoot.empty()) {
        strError = "Dovecot is not started";
        return false;
    }
    // Maildir names start with the delivery time; Dovecot numbers new
    // messages in that order, so a counter there keeps delivery order.
    ++m_nDelivered;
    // The third delivery from pid 4242 is named 1000000003.M3P4242.… The offset keeps the leading
    // number at ten digits and rising with each delivery, which is the time order Dovecot sorts
    // new messages by.
    const std::string strName = std::to_string(1000000000 + m_nDelivered) + ".M" +
                                std::to_string(m_nDelivered) + "P" + std::to_string(getpid()) +
                                ".postlark";
    const std::string strTemp = MaildirPath() + "/tmp/" + strName;
    const std::string strNew = MaildirPath() + "/new/" + strName;
    // Written in tmp/ and then renamed within the same mailbox, so Dovecot never sees a
    // half-written file in new/. Under root it is chowned before it appears.
    if (!WriteFile(strTemp, strMessage, 0644) ||
        (m_bChownMail && chown(strTemp.c_str(), m_nMailUid, m_nMailGid) != 0) ||
        rename(strTemp.c_str(), strNew.c_str()) != 0) {
        strError = "cannot deliver into " + MaildirPath() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// For nDelivered 3 the prefix is 1000000003.M3P; it cannot match message 13, whose prefix is
// 1000000013.M13P. A file new/1000000003.M3P42.x becomes cur/1000000003.M3P42.x:2,T, and cur/…:2,S
// becomes cur/…:2,ST.
bool CDovecotServer::MarkDeleted(int nDelivered, std::string& strError)
{
    // The name Deliver gave it, up to the flags that Dovecot adds in cur/.
    const std::string strBase =
        std::to_string(1000000000 + nDelivered) + ".M" + std::to_string(nDelivered) + "P";
    for (const char* pDir : {"/new", "/cur"}) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(MaildirPath() + pDir, error)) {
            const std::string strName = entry.path().filename().string();
            if (!strName.starts_with(strBase))
                continue;
            // "name:2,FLAGS", the flags in ASCII order (Maildir's own rule).
            const std::size_t nInfo = strName.find(":2,");
            // With no info part nInfo is npos, and substr(0, npos) below keeps the whole name.
            std::string strFlags = nInfo == std::string::npos ? "" : strName.substr(nInfo + 3);
            if (strFlags.find('T') == std::string::npos)
                strFlags += 'T';
            std::sort(strFlags.begin(), strFlags.end());
            const std::string strTarget =
                MaildirPath() + "/cur/" + strName.substr(0, nInfo) + ":2," + strFlags;
            if (rename(entry.path().c_str(), strTarget.c_str()) != 0) {
                strError = "cannot mark " + strName + ": " + std::strerror(errno);
                return false;
            }
            // Only the first match is moved; new/ is searched before cur/.
            return true;
        }
    }
    // Reached when neither directory holds the name, or neither could be listed: a failed
    // directory_iterator is simply empty.
    strError = "no message " + std::to_string(nDelivered) + " in " + MaildirPath();
    return false;
}

// Counts regular files only in new/ and cur/, leaving tmp/ out; a directory that cannot be listed
// counts as empty.
std::size_t CDovecotServer::MessageFileCount() const
{
    std::size_t nCount = 0;
    for (const char* pDir : {"/new", "/cur"}) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(MaildirPath() + pDir, error)) {
            if (entry.is_regular_file())
                ++nCount;
        }
    }
    return nCount;
}

std::size_t CDovecotServer::IdlingImapSessions() const
{
    // With no master running there can be no children.
    if (m_nPid <= 0)
        return 0;
    std::size_t nCount = 0;
    std::error_code error;
    // Only numeric /proc entries are processes. One that ends during the scan reads as empty text
    // and is skipped by the rfind check.
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string strName = entry.path().filename().string();
        if (strName.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // Only the children of this master: other tests run Dovecots of their own.
        std::ifstream stat(entry.path() / "stat");
        std::string strStat((std::istreambuf_iterator<char>(stat)),
                            std::istreambuf_iterator<char>());
        // Fields are read after the last ')', because the command name in parentheses may itself
        // hold ')'. Next come the state and then the parent pid.
        const std::size_t nClose = strStat.rfind(')');
        if (nClose == std::string::npos)
            continue;
        std::istringstream fields(strStat.substr(nClose + 1));
        std::string strState;
        pid_t nParent = 0;
        if (!(fields >> strState >> nParent) || nParent != m_nPid)
            continue;
        std::ifstream cmdline(entry.path() / "cmdline");
        std::string strTitle((std::istreambuf_iterator<char>(cmdline)),
                             std::istreambuf_iterator<char>());
        if (strTitle.find("imap [") != std::string::npos &&
            strTitle.find(" IDLE]") != std::string::npos)
            ++nCount;
    }
    return nCount;
}

// Each name keeps its directory, as in new/1000000001.M1P…. Since "cur" sorts before "new", every
// cur/ entry comes first.
std::vector<std::string> CDovecotServer::MessageFileNames() const
{
    std::vector<std::string> arrNames;
    for (const char* pDir : {"new", "cur"}) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(MaildirPath() + "/" + pDir, error)) {
            if (entry.is_regular_file())
                arrNames.push_back(std::string(pDir) + "/" + entry.path().filename().string());
        }
    }
    std::sort(arrNames.begin(), arrNames.end());
    return arrNames;
}

// Reads the first two whitespace-separated tokens; the second must be V and a number, so "3 V17
// N5" gives 17. A missing file or malformed header gives 0.
std::uint32_t CDovecotServer::UidValidity() const
{
    // "3 V1702650000 N5 G..." (Dovecot's maildir uidlist, version 3).
    std::ifstream file(MaildirPath() + "/dovecot-uidlist");
    std::string strVersion;
    std::string strField;
    if (!(file >> strVersion >> strField) || strField.size() < 2 || strField[0] != 'V')
        return 0;
    return static_cast<std::uint32_t>(std::strtoul(strField.c_str() + 1, nullptr, 10));
}

// "3 V17 N5" with nValue 42: " V" is found at 1 and the next space at 5, so replace(3, 2, "42")
// gives "3 V42 N5".
bool CDovecotServer::ChangeUidValidity(std::uint32_t nValue, std::string& strError)
{
    const std::string strList = MaildirPath() + "/dovecot-uidlist";
    std::string strText;
    {
        std::ifstream file(strList, std::ios::binary);
        strText.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    // "3 V1702650000 N5 G...": the second field of the first line.
    const std::size_t nField = strText.find(" V");
    const std::size_t nEnd = strText.find(' ', nField + 1);
    // The " V" must lie on the first line; a match further down belongs to another line.
    if (nField == std::string::npos || nEnd == std::string::npos || nField > strText.find('\n')) {
        strError = "no dovecot-uidlist header in " + strList;
        return false;
    }
    strText.replace(nField + 2, nEnd - nField - 2, std::to_string(nValue));
    // Rewritten in place, so that the file keeps its owner.
    {
        std::ofstream file(strList, std::ios::binary | std::ios::trunc);
        file << strText;
        if (!file.flush()) {
            strError = "cannot rewrite " + strList;
            return false;
        }
    }
    std::error_code error;
    // Every dovecot.index* file is removed so that Dovecot rebuilds from the uidlist and sees the
    // new value on its next open; removal errors are ignored.
    for (const auto& entry : fs::directory_iterator(MaildirPath(), error)) {
        if (entry.path().filename().string().starts_with("dovecot.index"))
            fs::remove(entry.path(), error);
    }
    return true;
}

// Empty before Start; otherwise the tail of Dovecot's log file followed by the tail of its
// captured stdout and stderr, with 30 passed to ReadTail for each.
std::string CDovecotServer::LogTail() const
{
    if (m_strRoot.empty())
        return std::string();
    return ReadTail(m_strRoot + "/dovecot.log", 30) + ReadTail(m_strRoot + "/dovecot.out", 30);
}
