#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

// A real GNU Mailutils pop3d for one test, started from a throw-away
// configuration in a fresh temporary directory: one virtual-domain user with
// a crypt(3) password, an mbox the test fills, one POP3 listener on
// 127.0.0.1 at a free port, no TLS unless asked, logs in a file. The server
// is stopped and the directory removed when the object goes.
//
// It behaves unlike Dovecot in ways a client has to live with: pop3d writes
// X-UIDL, X-UID, X-IMAPbase and Status headers into the mbox when a session
// ends, so the sizes LIST reports change between sessions while the UIDLs
// stay; in the first session on an mbox it has never rewritten, LIST gives
// the stored sizes although RETR and TOP already carry the X-UIDL header;
// deleting the first message changes the size of the next (the X-IMAPbase
// header moves to it); a message that brings its own X-UIDL header is
// listed under that value, duplicates and spaces included; and a session
// keeps the mailbox locked until QUIT.
//
// Virtual users log in as local@domain; the domain names the password file.
// A user given without a domain gets "@localhost"; LoginName() is what USER
// must send.
//
// pop3d switches to the group mail when it starts and stops if it cannot. As
// root (as in CI) it can; an ordinary user runs it in a user namespace where
// the user's own group is seen as mail, so everything it writes still
// belongs to that user.
//
//     CMailutilsPop3Server pop3d;
//     std::string strError;
//     ASSERT_TRUE(pop3d.Start("bob", "secret", strError)) << strError;
//     ASSERT_TRUE(pop3d.Deliver("Subject: hi\r\n\r\nbody\r\n", strError)) << strError;
//     CPop3Session session("127.0.0.1", pop3d.Port(), pop3d.LoginName(), "secret");
//
// Owned and used by the test's thread. No error text it gives holds the
// password.
class CMailutilsPop3Server
{
public:
    CMailutilsPop3Server() = default;
    ~CMailutilsPop3Server();
    CMailutilsPop3Server(const CMailutilsPop3Server&) = delete;
    CMailutilsPop3Server& operator=(const CMailutilsPop3Server&) = delete;

    // Starts pop3d and waits until it greets on its port. False with the
    // reason in strError, among them that pop3d is not installed.
    bool Start(const std::string& strUser, const std::string& strPassword, std::string& strError);
    // Stops pop3d and any session it still serves, and removes its
    // directory; nothing when not started.
    void Stop();

    bool IsRunning() const { return m_nPid > 0; }
    unsigned Port() const { return m_nPort; }
    // The name the client sends with USER.
    const std::string& LoginName() const { return m_strLogin; }

    // Before Start: serve TLS with this certificate chain and key (PEM
    // files): STLS on Port() and POP3 over TLS from the first byte on
    // TlsPort().
    void EnableTls(const std::string& strCertFile, const std::string& strKeyFile)
    {
        m_strCertFile = strCertFile;
        m_strKeyFile = strKeyFile;
    }
    unsigned TlsPort() const { return m_nTlsPort; }

    // Appends a message to the mbox as a delivery agent does: under the
    // mailbox's dot-lock, with a From_ line before it and its own lines that
    // look like one quoted. Waits while a POP3 session holds the lock, up to
    // 10 s. Messages are listed in the order they were delivered.
    bool Deliver(const std::string& strMessage, std::string& strError);
    // Messages in the mbox.
    std::size_t MessageCount() const;
    // The mbox as it is now, with whatever headers pop3d has added.
    std::string MailboxText() const;
    // The end of pop3d's own log, for a failure report.
    std::string LogTail() const;

private:
    bool StartOnce(const std::string& strBinary, std::string& strError, bool& bPortTaken);
    bool WaitUntilGreeting(std::string& strError, bool& bPortTaken);
    bool WriteConfiguration(const std::string& strLocalPart, const std::string& strDomain,
                            const std::string& strPassword, std::string& strError);
    bool LockMailbox(std::string& strError) const;
    void UnlockMailbox() const;
    std::string HomePath() const { return m_strRoot + "/home"; }
    std::string MailboxPath() const { return m_strRoot + "/home/INBOX"; }

    std::string m_strRoot;
    std::string m_strLogin;
    pid_t m_nPid = 0;
    unsigned m_nPort = 0;
    unsigned m_nTlsPort = 0;
    std::string m_strCertFile;
    std::string m_strKeyFile;
    // An ordinary user whose own group is not mail: pop3d runs in a user
    // namespace.
    bool m_bUserNamespace = false;
    gid_t m_nMailGid = 0;
};
