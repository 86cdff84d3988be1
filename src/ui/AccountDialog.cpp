#include "ui/AccountDialog.h"

#include "discovery/EmailAddress.h"
#include "settings/AccountValidation.h"
#include "settings/Accounts.h"
#include "settings/SettingsTexts.h"
#include "ui/DialogHooks.h"
#include "ui/DialogText.h"
#include "ui/UiTexts.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

QLineEdit* MakeEdit(QWidget* parent, const char* name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

} // namespace

CAccountDialog::CAccountDialog(const CAccounts* accounts, int index, QWidget* parent)
    : QDialog(parent)
    , m_accounts(accounts)
    , m_index(index)
{
    setWindowTitle(UiText(EUiText::AccountCaption));

    auto* group = new QGroupBox(UiText(EUiText::AccountGroup), this);
    m_addressEdit = MakeEdit(group, "addressEdit");
    m_findButton = new QPushButton(UiText(EUiText::AccountFind), group);
    m_findButton->setObjectName(QStringLiteral("findButton"));
    m_findButton->setAutoDefault(false);
    m_lookupLabel = new QLabel(group);
    m_lookupLabel->setObjectName(QStringLiteral("lookupLabel"));
    // The domain comes from the user, but shows as the text it is.
    m_lookupLabel->setTextFormat(Qt::PlainText);
    m_lookupLabel->setWordWrap(true);
    m_lookupLabel->hide();
    m_aliasEdit = MakeEdit(group, "aliasEdit");
    m_serverEdit = MakeEdit(group, "serverEdit");
    m_portEdit = MakeEdit(group, "portEdit");
    m_userEdit = MakeEdit(group, "userEdit");
    m_passwordEdit = MakeEdit(group, "passwordEdit");
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    m_securityCombo = new QComboBox(group);
    m_securityCombo->setObjectName(QStringLiteral("securityCombo"));
    // Item index = the stored value (CAccount::Security*).
    for (EUiText text : {EUiText::SecurityNone, EUiText::SecuritySslTls, EUiText::SecurityStartTls})
        m_securityCombo->addItem(UiText(text));
    m_protocolCombo = new QComboBox(group);
    m_protocolCombo->setObjectName(QStringLiteral("protocolCombo"));
    // Item index = the stored value (CAccount::Protocol*).
    for (EUiText text : {EUiText::ProtocolPop3, EUiText::ProtocolImap})
        m_protocolCombo->addItem(UiText(text));
    // Decimal digits only, like the other number fields, in any script (an
    // input method in full-width mode types U+FF10..U+FF19), each read by its
    // value; no length limit of its own.
    m_portEdit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("\\p{Nd}*")), m_portEdit));
    m_portEdit->setFixedWidth(
        m_portEdit->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 12);
    m_aliasEdit->setMinimumWidth(m_aliasEdit->fontMetrics().averageCharWidth() * 30);
    // Room for a whole address of the usual length beside its button.
    m_addressEdit->setMinimumWidth(m_addressEdit->fontMetrics().averageCharWidth() * 26);
    m_serverEdit->setMinimumWidth(m_serverEdit->fontMetrics().averageCharWidth() * 22);

    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel(UiText(EUiText::AccountAddress), group), 0, 0);
    grid->addWidget(m_addressEdit, 0, 1);
    grid->addWidget(m_findButton, 0, 2, 1, 2);
    grid->addWidget(m_lookupLabel, 1, 1, 1, 3);
    grid->addWidget(new QLabel(UiText(EUiText::AccountAlias), group), 2, 0);
    grid->addWidget(m_aliasEdit, 2, 1, 1, 3);
    m_serverLabel = new QLabel(UiText(EUiText::AccountServer), group);
    m_serverLabel->setObjectName(QStringLiteral("serverLabel"));
    grid->addWidget(m_serverLabel, 3, 0);
    grid->addWidget(m_serverEdit, 3, 1);
    grid->addWidget(new QLabel(UiText(EUiText::AccountPort), group), 3, 2);
    grid->addWidget(m_portEdit, 3, 3);
    grid->addWidget(new QLabel(UiText(EUiText::AccountUser), group), 4, 0);
    grid->addWidget(m_userEdit, 4, 1, 1, 3);
    grid->addWidget(new QLabel(UiText(EUiText::AccountPassword), group), 5, 0);
    grid->addWidget(m_passwordEdit, 5, 1, 1, 3);
    grid->addWidget(new QLabel(UiText(EUiText::AccountProtocol), group), 6, 0);
    grid->addWidget(m_protocolCombo, 6, 1, 1, 3);
    grid->addWidget(new QLabel(UiText(EUiText::AccountSecurity), group), 7, 0);
    grid->addWidget(m_securityCombo, 7, 1, 1, 3);
    grid->setColumnStretch(1, 1);

    m_okButton = new QPushButton(UiText(EUiText::AccountOk), this);
    m_okButton->setObjectName(QStringLiteral("okButton"));
    m_okButton->setDefault(true);
    m_cancelButton = new QPushButton(UiText(EUiText::AccountCancel), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->setAutoDefault(false);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_okButton);
    buttons->addWidget(m_cancelButton);
    buttons->addStretch(1);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(group, 1);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    setTabOrder(m_addressEdit, m_findButton);
    setTabOrder(m_findButton, m_aliasEdit);
    setTabOrder(m_aliasEdit, m_serverEdit);
    setTabOrder(m_serverEdit, m_portEdit);
    setTabOrder(m_portEdit, m_userEdit);
    setTabOrder(m_userEdit, m_passwordEdit);
    setTabOrder(m_passwordEdit, m_protocolCombo);
    setTabOrder(m_protocolCombo, m_securityCombo);
    setTabOrder(m_securityCombo, m_okButton);
    setTabOrder(m_okButton, m_cancelButton);

    for (QLineEdit* edit : {m_aliasEdit, m_serverEdit, m_portEdit, m_userEdit, m_passwordEdit})
        connect(edit, &QLineEdit::textChanged, this, &CAccountDialog::OnFieldChange);
    connect(m_securityCombo, &QComboBox::currentIndexChanged, this,
            &CAccountDialog::OnSecurityChange);
    connect(m_protocolCombo, &QComboBox::currentIndexChanged, this,
            &CAccountDialog::OnProtocolChange);
    // The address is looked up when typing pauses, when the field is left,
    // or on the button.
    m_typingPause.setSingleShot(true);
    m_typingPause.setInterval(800);
    connect(&m_typingPause, &QTimer::timeout, this, &CAccountDialog::FindSettings);
    connect(m_addressEdit, &QLineEdit::textEdited, this, [this] { m_typingPause.start(); });
    connect(m_addressEdit, &QLineEdit::editingFinished, this, [this] {
        if (m_typingPause.isActive())
            FindSettings();
    });
    connect(m_findButton, &QPushButton::clicked, this, &CAccountDialog::FindSettings);
    connect(m_okButton, &QPushButton::clicked, this, &CAccountDialog::accept);
    connect(m_cancelButton, &QPushButton::clicked, this, &CAccountDialog::reject);

    m_okButton->setEnabled(false);
}

CAccountDialog::~CAccountDialog()
{
    // No answer of a lookup comes after this, even one on its way.
    if (m_lookup)
        m_lookup->Cancel();
}

void CAccountDialog::SetLookupSettings(const SLookupSettings& settings)
{
    m_lookup = std::make_unique<CServerLookup>(settings);
}

QString CAccountDialog::LookupText() const
{
    return m_lookupLabel->isHidden() ? QString() : m_lookupLabel->text();
}

void CAccountDialog::FindSettings()
{
    m_typingPause.stop();
    if (!m_lookup)
        m_lookup = std::make_unique<CServerLookup>();
    const std::string address = m_addressEdit->text().toStdString();
    const std::optional<SEmailAddress> parsed = ParseEmailAddress(address);
    const int serial = ++m_lookupSerial;
    if (!parsed) {
        m_lookup->Cancel();
        m_lookupLabel->hide();
        return;
    }
    const std::string domain = parsed->domain;
    // On the lookup's thread: the answer goes to the main thread, where it
    // is dropped unless it is still the latest (and the dialog still there:
    // Qt drops calls queued for an object that is gone).
    const bool started =
        m_lookup->Start(address, [this, serial, domain](const std::optional<SFoundServer>& server) {
            QMetaObject::invokeMethod(
                this, [this, serial, domain, server] { OnSettingsFound(serial, domain, server); },
                Qt::QueuedConnection);
        });
    if (!started) {
        m_lookupLabel->hide();
        return;
    }
    m_lookupLabel->setText(UiText(EUiText::LookupRunning).arg(QString::fromStdString(domain)));
    m_lookupLabel->show();
    m_atLookup = {m_serverEdit->text(), m_portEdit->text(), m_userEdit->text(),
                  m_protocolCombo->currentIndex(), m_securityCombo->currentIndex()};
}

void CAccountDialog::OnSettingsFound(int serial, const std::string& domain,
                                     const std::optional<SFoundServer>& server)
{
    if (serial != m_lookupSerial)
        return;
    const QString name = QString::fromStdString(domain);
    if (!server) {
        m_lookupLabel->setText(UiText(EUiText::LookupNotFound).arg(name));
        return;
    }
    EUiText found = EUiText::LookupFoundProvider;
    switch (server->source) {
    case SFoundServer::ESource::Provider: found = EUiText::LookupFoundProvider; break;
    case SFoundServer::ESource::Autoconfig: found = EUiText::LookupFoundAutoconfig; break;
    case SFoundServer::ESource::DnsSrv: found = EUiText::LookupFoundSrv; break;
    }
    m_lookupLabel->setText(UiText(found).arg(name));
    // What the user changed while the lookup ran stays as the user made it.
    const QString portTyped = m_portEdit->text();
    const bool portKept = portTyped != m_atLookup.port;
    // The choices first: each may move a well-known port, which the found
    // port then replaces.
    if (m_protocolCombo->currentIndex() == m_atLookup.protocol)
        m_protocolCombo->setCurrentIndex(server->protocol == SFoundServer::EProtocol::Imap
                                             ? CAccount::ProtocolImap
                                             : CAccount::ProtocolPop3);
    if (m_securityCombo->currentIndex() == m_atLookup.security)
        m_securityCombo->setCurrentIndex(server->security == SFoundServer::ESecurity::SslTls
                                             ? CAccount::SecuritySslTls
                                             : CAccount::SecurityStartTls);
    if (m_serverEdit->text() == m_atLookup.server)
        m_serverEdit->setText(QString::fromStdString(server->host));
    m_portEdit->setText(portKept ? portTyped : QString::number(server->port));
    if (m_userEdit->text() == m_atLookup.user)
        m_userEdit->setText(QString::fromStdString(server->user));
    if (m_aliasEdit->text().trimmed().isEmpty())
        m_aliasEdit->setText(m_addressEdit->text().trimmed());
    OnFieldChange();
}

bool CAccountDialog::SetAccount(const CAccount& account)
{
    m_account = account;
    return true;
}

void CAccountDialog::showEvent(QShowEvent* event)
{
    if (!m_initialized) {
        m_initialized = true;
        FillFields();
    }
    QDialog::showEvent(event);
}

void CAccountDialog::FillFields()
{
    m_loading = true;
    m_aliasEdit->setText(QString::fromStdString(m_account.GetAlias()));
    m_serverEdit->setText(QString::fromStdString(m_account.GetServer()));
    m_portEdit->setText(QString::number(m_account.GetPort()));
    m_userEdit->setText(QString::fromStdString(m_account.GetUser()));
    m_passwordEdit->setText(QString::fromStdString(m_account.GetPassword()));
    // The keyring's password is not fetched for the dialog (that could mean
    // its unlock prompt on the tray's thread): the field stays empty, and
    // left so it keeps the password where it is.
    m_passwordEdit->setPlaceholderText(
        m_account.IsPasswordInKeyring() ? UiText(EUiText::AccountPasswordInKeyring) : QString());
    // SecurityUnknown (-1) selects nothing: the user must choose.
    m_securityCombo->setCurrentIndex(m_account.GetSecurity());
    // ProtocolUnknown (-1) likewise.
    m_protocolCombo->setCurrentIndex(m_account.GetProtocol());
    ShowServerLabel();
    m_okButton->setEnabled(m_changed);
    m_loading = false;
    // A new account starts from its address; an account's address is not
    // stored, so one that is edited starts from its alias.
    if (m_index == -1)
        m_addressEdit->setFocus();
    else
        m_aliasEdit->setFocus();
}

std::optional<ESettingsText> CAccountDialog::ReadPort(std::int64_t& port) const
{
    // The field is an ordinary number field: whatever is typed stays there
    // while it is typed (emptied, or one digit of several), and is read only
    // here. ReadNumber stops at its own bound, so a long row of digits never
    // wraps round into the range.
    const QString text = m_portEdit->text();
    if (text.trimmed().isEmpty())
        return ESettingsText::AccountNoPort;
    const std::int64_t value = ReadNumber(text);
    if (value < 1 || value > 65535)
        return ESettingsText::AccountPortRange;
    port = value;
    return std::nullopt;
}

std::int32_t CAccountDialog::ChosenProtocol() const
{
    const std::int32_t protocol = m_protocolCombo->currentIndex();
    return CAccount::IsKnownProtocol(protocol) ? protocol : CAccount::ProtocolPop3;
}

void CAccountDialog::ShowServerLabel()
{
    m_serverLabel->setText(UiText(ChosenProtocol() == CAccount::ProtocolImap
                                      ? EUiText::AccountImapServer
                                      : EUiText::AccountServer));
}

void CAccountDialog::OnProtocolChange()
{
    ShowServerLabel();
    if (m_loading)
        return;
    // The other protocol's well-known port, plain and over TLS, becomes
    // this one's; a port of the user's own choosing stays.
    const std::int32_t protocol = ChosenProtocol();
    const std::int32_t other =
        protocol == CAccount::ProtocolImap ? CAccount::ProtocolPop3 : CAccount::ProtocolImap;
    const std::int64_t port = ReadNumber(m_portEdit->text());
    for (std::int32_t security : {CAccount::SecurityNone, CAccount::SecuritySslTls}) {
        if (port == CAccount::WellKnownPort(other, security)) {
            m_portEdit->setText(QString::number(CAccount::WellKnownPort(protocol, security)));
            break;
        }
    }
    OnFieldChange();
}

void CAccountDialog::OnSecurityChange()
{
    if (m_loading)
        return;
    const std::int64_t port = ReadNumber(m_portEdit->text());
    const bool tls = m_securityCombo->currentIndex() == CAccount::SecuritySslTls;
    const std::int32_t plainPort =
        CAccount::WellKnownPort(ChosenProtocol(), CAccount::SecurityNone);
    const std::int32_t tlsPort =
        CAccount::WellKnownPort(ChosenProtocol(), CAccount::SecuritySslTls);
    if (tls && port == plainPort)
        m_portEdit->setText(QString::number(tlsPort));
    else if (!tls && port == tlsPort)
        m_portEdit->setText(QString::number(plainPort));
    OnFieldChange();
}

void CAccountDialog::OnFieldChange()
{
    if (m_loading || m_changed)
        return;
    m_changed = true;
    m_okButton->setEnabled(true);
}

void CAccountDialog::accept()
{
    // OK stays disabled until the first edit; Enter must not get round that.
    if (!m_changed)
        return;
    CAccountFields fields;
    fields.alias = m_aliasEdit->text().toStdString();
    fields.server = m_serverEdit->text().toStdString();
    const std::optional<ESettingsText> badPort = ReadPort(fields.port);
    fields.user = m_userEdit->text().toStdString();
    fields.password = m_passwordEdit->text().toStdString();
    fields.passwordInKeyring = m_account.IsPasswordInKeyring();
    // As chosen: a damaged setting (none chosen) is refused below, after the
    // rules of the fields.
    fields.protocol = m_protocolCombo->currentIndex();

    const CAccounts none;
    // The checks in the order the fields stand: alias and server, then the
    // port, then the rest. The account is filled only when all pass.
    CAccount checked = m_account;
    std::optional<ESettingsText> refused =
        ValidateAccountFields(fields, m_accounts != nullptr ? *m_accounts : none, m_index, checked);
    if (badPort && refused != ESettingsText::AccountNoAlias &&
        refused != ESettingsText::AccountNoServer)
        refused = badPort;
    QString message;
    if (refused)
        message = QString::fromStdString(SettingsText(*refused));
    // An account whose stored setting was damaged opens with no choice made;
    // only the user can make it.
    else if (!CAccount::IsKnownSecurity(m_securityCombo->currentIndex()))
        message = UiText(EUiText::AccountNoSecurity);
    else if (!CAccount::IsKnownProtocol(m_protocolCombo->currentIndex()))
        message = UiText(EUiText::AccountNoProtocol);
    if (!message.isEmpty()) {
        CDialogHooks::ShowMessage(this, UiText(EUiText::ErrorCaption), message);
        return;
    }
    m_account = checked;
    m_account.SetSecurity(m_securityCombo->currentIndex());
    m_account.SetProtocol(m_protocolCombo->currentIndex());
    QDialog::accept();
}
