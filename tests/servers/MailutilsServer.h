#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

// A real GNU Mailutils daemon (pop3d or imap4d; CMailutilsPop3Server and
// CMailutilsImapServer say how each behaves) for one test, started from a
// throw-away configuration in a fresh temporary directory: one
// virtual-domain user with a crypt(3) password, an mbox the test fills, one
// listener on 127.0.0.1 at a free port, no TLS unless asked, logs in a file.
// The server is stopped and the directory removed when the object goes.
//
// Virtual users log in as local@domain; the domain names the password file.
// A user given without a domain gets "@localhost"; LoginName() is what the
// client must send. The mailbox is <home>/INBOX.
//
// The daemons switch to the group mail when they start and stop if they
// cannot. As root (as in CI) they can; an ordinary user runs them in a user
// namespace where the user's own group is seen as mail, so everything they
// write still belongs to that user.
//
// Owned and used by the test's thread. No error text it gives holds the
// password.
class CMailutilsServer
{
public:
    ~CMailutilsServer();
    CMailutilsServer(const CMailutilsServer&) = delete;
    CMailutilsServer& operator=(const CMailutilsServer&) = delete;

    // Starts the daemon and waits until it greets on its port. False with
    // the reason in strError, among them that it is not installed.
    bool Start(const std::string& strUser, const std::string& strPassword, std::string& strError);
    // Stops the daemon and any session it still serves, and removes its
    // directory; nothing when not started.
    void Stop();

    bool IsRunning() const { return m_nPid > 0; }
    unsigned Port() const { return m_nPort; }
    // The name the client logs in with.
    const std::string& LoginName() const { return m_strLogin; }

    // Before Start: serve TLS with this certificate chain and key (PEM
    // files): STLS or STARTTLS on Port() and TLS from the first byte on
    // TlsPort().
    void EnableTls(const std::string& strCertFile, const std::string& strKeyFile)
    {
        m_strCertFile = strCertFile;
        m_strKeyFile = strKeyFile;
    }
    unsigned TlsPort() const { return m_nTlsPort; }

    // Appends a message to the mbox as a delivery agent does: under the
    // mailbox's dot-lock, with a From_ line before it (its date the
    // message's INTERNALDATE to imap4d) and its own lines that look like one
    // quoted. Waits while a session holds the lock, up to 10 s. Messages are
    // listed in the order they were delivered.
    bool Deliver(const std::string& strMessage, std::string& strError);
    // Messages in the mbox.
    std::size_t MessageCount() const;
    // The mbox as it is now, with whatever headers the daemon has added.
    std::string MailboxText() const;
    // The end of the daemon's own log, for a failure report.
    std::string LogTail() const;

protected:
    // `strProgram`: "pop3d" or "imap4d"; `strPackage`: its Debian package;
    // `strGreeting`: how its greeting line begins ("+OK", "* OK").
    CMailutilsServer(std::string strProgram, std::string strPackage, std::string strGreeting);

private:
    bool StartOnce(const std::string& strBinary, std::string& strError, bool& bPortTaken);
    bool WriteConfiguration(const std::string& strLocalPart, const std::string& strDomain,
                            const std::string& strPassword, std::string& strError);
    bool LockMailbox(std::string& strError) const;
    void UnlockMailbox() const;
    std::string HomePath() const { return m_strRoot + "/home"; }
    std::string MailboxPath() const { return m_strRoot + "/home/INBOX"; }
    std::string ConfigPath() const { return m_strRoot + "/" + m_strProgram + ".conf"; }
    std::string OutputPath() const { return m_strRoot + "/" + m_strProgram + ".out"; }

    const std::string m_strProgram;
    const std::string m_strPackage;
    const std::string m_strGreeting;
    std::string m_strRoot;
    std::string m_strLogin;
    pid_t m_nPid = 0;
    unsigned m_nPort = 0;
    unsigned m_nTlsPort = 0;
    std::string m_strCertFile;
    std::string m_strKeyFile;
    // An ordinary user whose own group is not mail: the daemon runs in a
    // user namespace.
    bool m_bUserNamespace = false;
    gid_t m_nMailGid = 0;
};
