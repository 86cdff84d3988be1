#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

// A real Dovecot POP3 (and, when asked, IMAP) server for one test, started from a throw-away
// configuration in a fresh temporary directory: one passwd-file user with a
// plain password, a maildir the test fills, one POP3 listener on 127.0.0.1
// at a free port, no TLS, logs in a file. Dovecot is stopped and the
// directory removed when the object goes.
//
// Dovecot will not run its login and mail processes as root, so under root
// (as in CI) they run as dovenull and dovecot, and the mailbox belongs to
// nobody; under any other user everything runs as that user.
//
//     CDovecotServer dovecot;
//     std::string strError;
//     ASSERT_TRUE(dovecot.Start("bob", "secret", strError)) << strError;
//     ASSERT_TRUE(dovecot.Deliver("Subject: hi\r\n\r\nbody\r\n", strError)) << strError;
//     CPop3Session session("127.0.0.1", dovecot.Port(), "bob", "secret");
//
// Owned and used by the test's thread. No error text it gives holds the
// password.
class CDovecotServer
{
public:
    CDovecotServer() = default;
    ~CDovecotServer();
    CDovecotServer(const CDovecotServer&) = delete;
    CDovecotServer& operator=(const CDovecotServer&) = delete;

    // Starts Dovecot and waits until it greets on its port. False with the
    // reason in strError, among them that Dovecot is not installed.
    bool Start(const std::string& strUser, const std::string& strPassword, std::string& strError);
    // Stops Dovecot and removes its directory; nothing when not started.
    void Stop();

    bool IsRunning() const { return m_nPid > 0; }
    unsigned Port() const { return m_nPort; }

    // Before Start: serve TLS with this certificate chain and key (PEM
    // files): STLS on Port() and POP3 over TLS from the first byte on
    // TlsPort().
    void EnableTls(const std::string& strCertFile, const std::string& strKeyFile)
    {
        m_strCertFile = strCertFile;
        m_strKeyFile = strKeyFile;
    }
    unsigned TlsPort() const { return m_nTlsPort; }

    // Before Start: serve IMAP from the same mailbox as well, on ImapPort()
    // (STARTTLS there with EnableTls) and, with EnableTls, IMAP over TLS from
    // the first byte on ImapTlsPort(). Without it the configuration is the
    // POP3-only one.
    void EnableImap() { m_bImap = true; }
    unsigned ImapPort() const { return m_nImapPort; }
    unsigned ImapTlsPort() const { return m_nImapTlsPort; }
    // The names of the message files in cur/ and new/ ("new/NAME" or
    // "cur/NAME:2,FLAGS"), sorted: the flags part shows what a client set
    // (S for \Seen, T for \Deleted).
    std::vector<std::string> MessageFileNames() const;
    // The UIDVALIDITY Dovecot keeps for INBOX (the V field of the first line
    // of its dovecot-uidlist); 0 before any session opened the mailbox.
    std::uint32_t UidValidity() const;
    // Gives INBOX another UIDVALIDITY, as a mailbox that was recreated or
    // restored has: the V field of dovecot-uidlist becomes nValue and
    // Dovecot's index of the mailbox goes, so that it reads the list again.
    // Only while no session has the mailbox open.
    bool ChangeUidValidity(std::uint32_t nValue, std::string& strError);

    // Puts a message into the mailbox as a delivery agent does: written into
    // tmp/, then renamed into new/. Messages are listed in the order they
    // were delivered.
    bool Deliver(const std::string& strMessage, std::string& strError);
    // Message files in the mailbox (new/ and cur/).
    std::size_t MessageFileCount() const;
    // Marks the nDelivered-th message delivered (from 1) \Deleted, as
    // another client's STORE leaves it and without expunging it: its file
    // moves to cur/ with the maildir flag T. Only while no session has the
    // mailbox open.
    bool MarkDeleted(int nDelivered, std::string& strError);
    // IMAP connections of this Dovecot that are in IDLE now, read from the
    // titles of its imap processes ("dovecot/imap [bob 127.0.0.1 IDLE]").
    // What a client says once IDLE is under way is no sign: the server may
    // still be opening the mailbox when "+ idling" has gone out.
    std::size_t IdlingImapSessions() const;
    // The end of Dovecot's own log, for a failure report.
    std::string LogTail() const;

private:
    bool StartOnce(const std::string& strBinary, std::string& strError, bool& bPortTaken);
    bool WriteConfiguration(const std::string& strUser, const std::string& strPassword,
                            std::string& strError);
    std::string MaildirPath() const { return m_strRoot + "/home/Maildir"; }

    std::string m_strRoot;
    pid_t m_nPid = 0;
    unsigned m_nPort = 0;
    unsigned m_nTlsPort = 0;
    bool m_bImap = false;
    unsigned m_nImapPort = 0;
    unsigned m_nImapTlsPort = 0;
    std::string m_strCertFile;
    std::string m_strKeyFile;
    uid_t m_nMailUid = 0;
    gid_t m_nMailGid = 0;
    bool m_bChownMail = false;
    int m_nDelivered = 0;
};
