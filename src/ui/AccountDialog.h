#pragma once

#include "discovery/FoundServer.h"
#include "discovery/LookupSettings.h"
#include "discovery/ServerLookup.h"
#include "settings/Account.h"
#include "settings/SettingsTexts.h"

#include <QDialog>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

class CAccounts;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The modal dialog in which one POP3 or IMAP account is entered or edited. It
// checks the fields on OK, looking for duplicates in the caller's list, and
// changes no list itself: after OK, GetAccount gives the edited account.
//
// An e-mail address typed at its top is looked up (CServerLookup, on the
// lookup's own thread; the dialog never waits for it): what is found fills
// the server, port, protocol, security and user name, and the alias when it
// is empty, all of which stay editable. The address itself is not stored.
class CAccountDialog : public QDialog
{
    Q_OBJECT

public:
    // `accounts`: the list searched for duplicates (not owned); `index`: the
    // account being modified in it, -1 for a new account.
    CAccountDialog(const CAccounts* accounts, int index, QWidget* parent = nullptr);
    ~CAccountDialog() override;

    // Where the address's lookup looks (tests point it at servers of their
    // own); before the dialog shows.
    void SetLookupSettings(const SLookupSettings& settings);
    // The text under the address: what the lookup is doing or found.
    QString LookupText() const;

    // Called before the dialog runs when an account is modified.
    bool SetAccount(const CAccount& account);
    CAccount GetAccount() const { return m_account; }

    // Runs the checks and, when they pass, ends the dialog with Accepted.
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FillFields();
    void OnFieldChange();
    // The port as typed: nothing when it is one (1 to 65535), else the
    // message that says what is wrong with it.
    std::optional<ESettingsText> ReadPort(std::int64_t& port) const;
    // TLS has its own well-known port: switching to or from it moves the
    // port between 110 and 995 when it still holds the other one.
    void OnSecurityChange();
    // The protocols have well-known ports of their own: switching moves the
    // port between 110 and 143, or 995 and 993, when it holds the other
    // protocol's; the server's label names the protocol.
    void OnProtocolChange();
    // The protocol chosen, POP3 while none is (a damaged setting).
    std::int32_t ChosenProtocol() const;
    void ShowServerLabel();
    // Looks up the typed address, dropping a lookup that still runs.
    void FindSettings();
    // Main thread: the answer of lookup number `serial`.
    void OnSettingsFound(int serial, const std::string& domain,
                         const std::optional<SFoundServer>& server);

    const CAccounts* m_accounts;
    int m_index;
    CAccount m_account;
    bool m_changed = false;
    bool m_loading = false;
    bool m_initialized = false;

    // The lookup runs on a thread of its own and answers there; its answer
    // comes to the main thread numbered, and only the latest one counts.
    std::unique_ptr<CServerLookup> m_lookup;
    int m_lookupSerial = 0;
    // The fields a lookup fills, as they were when it started: one the user
    // changed meanwhile is left as the user made it.
    struct SFieldsAtLookup
    {
        QString server;
        QString port;
        QString user;
        int protocol = -1;
        int security = -1;
    } m_atLookup;
    QTimer m_typingPause; // the address is looked up once typing pauses

    QLineEdit* m_addressEdit;
    QPushButton* m_findButton;
    QLabel* m_lookupLabel;
    QLineEdit* m_aliasEdit;
    QLineEdit* m_serverEdit;
    QLineEdit* m_portEdit;
    QLineEdit* m_userEdit;
    QLineEdit* m_passwordEdit;
    QComboBox* m_securityCombo;
    QComboBox* m_protocolCombo;
    QLabel* m_serverLabel;
    QPushButton* m_okButton;
    QPushButton* m_cancelButton;
};
