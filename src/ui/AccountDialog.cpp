#include "ui/AccountDialog.h"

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
    , m_pAccounts(accounts)
    , m_nIndex(index)
{
    setWindowTitle(UiText(EUiText::AccountCaption));

    auto* group = new QGroupBox(UiText(EUiText::AccountGroup), this);
    m_pAliasEdit = MakeEdit(group, "aliasEdit");
    m_pServerEdit = MakeEdit(group, "serverEdit");
    m_pPortEdit = MakeEdit(group, "portEdit");
    m_pUserEdit = MakeEdit(group, "userEdit");
    m_pPasswordEdit = MakeEdit(group, "passwordEdit");
    m_pPasswordEdit->setEchoMode(QLineEdit::Password);
    m_pSecurityCombo = new QComboBox(group);
    m_pSecurityCombo->setObjectName(QStringLiteral("securityCombo"));
    // Item index = the stored value (CAccount::Security*).
    for (EUiText text : {EUiText::SecurityNone, EUiText::SecuritySslTls, EUiText::SecurityStartTls})
        m_pSecurityCombo->addItem(UiText(text));
    m_pProtocolCombo = new QComboBox(group);
    m_pProtocolCombo->setObjectName(QStringLiteral("protocolCombo"));
    // Item index = the stored value (CAccount::Protocol*).
    for (EUiText text : {EUiText::ProtocolPop3, EUiText::ProtocolImap})
        m_pProtocolCombo->addItem(UiText(text));
    // Decimal digits only, like the other number fields, in any script (an
    // input method in full-width mode types U+FF10..U+FF19), each read by its
    // value; no length limit of its own.
    m_pPortEdit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("\\p{Nd}*")), m_pPortEdit));
    m_pPortEdit->setFixedWidth(
        m_pPortEdit->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 12);
    m_pAliasEdit->setMinimumWidth(m_pAliasEdit->fontMetrics().averageCharWidth() * 30);
    m_pServerEdit->setMinimumWidth(m_pServerEdit->fontMetrics().averageCharWidth() * 22);

    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel(UiText(EUiText::AccountAlias), group), 0, 0);
    grid->addWidget(m_pAliasEdit, 0, 1, 1, 3);
    m_pServerLabel = new QLabel(UiText(EUiText::AccountServer), group);
    m_pServerLabel->setObjectName(QStringLiteral("serverLabel"));
    grid->addWidget(m_pServerLabel, 1, 0);
    grid->addWidget(m_pServerEdit, 1, 1);
    grid->addWidget(new QLabel(UiText(EUiText::AccountPort), group), 1, 2);
    grid->addWidget(m_pPortEdit, 1, 3);
    grid->addWidget(new QLabel(UiText(EUiText::AccountUser), group), 2, 0);
    grid->addWidget(m_pUserEdit, 2, 1, 1, 3);
    grid->addWidget(new QLabel(UiText(EUiText::AccountPassword), group), 3, 0);
    grid->addWidget(m_pPasswordEdit, 3, 1, 1, 3);
    grid->addWidget(new QLabel(UiText(EUiText::AccountProtocol), group), 4, 0);
    grid->addWidget(m_pProtocolCombo, 4, 1, 1, 3);
    grid->addWidget(new QLabel(UiText(EUiText::AccountSecurity), group), 5, 0);
    grid->addWidget(m_pSecurityCombo, 5, 1, 1, 3);
    grid->setColumnStretch(1, 1);

    m_pOkButton = new QPushButton(UiText(EUiText::AccountOk), this);
    m_pOkButton->setObjectName(QStringLiteral("okButton"));
    m_pOkButton->setDefault(true);
    m_pCancelButton = new QPushButton(UiText(EUiText::AccountCancel), this);
    m_pCancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_pCancelButton->setAutoDefault(false);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_pOkButton);
    buttons->addWidget(m_pCancelButton);
    buttons->addStretch(1);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(group, 1);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    setTabOrder(m_pAliasEdit, m_pServerEdit);
    setTabOrder(m_pServerEdit, m_pPortEdit);
    setTabOrder(m_pPortEdit, m_pUserEdit);
    setTabOrder(m_pUserEdit, m_pPasswordEdit);
    setTabOrder(m_pPasswordEdit, m_pProtocolCombo);
    setTabOrder(m_pProtocolCombo, m_pSecurityCombo);
    setTabOrder(m_pSecurityCombo, m_pOkButton);
    setTabOrder(m_pOkButton, m_pCancelButton);

    // The port's own rule runs before the common one.
    connect(m_pPortEdit, &QLineEdit::textChanged, this, &CAccountDialog::OnPortChange);
    for (QLineEdit* edit : {m_pAliasEdit, m_pServerEdit, m_pPortEdit, m_pUserEdit, m_pPasswordEdit})
        connect(edit, &QLineEdit::textChanged, this, &CAccountDialog::OnFieldChange);
    connect(m_pSecurityCombo, &QComboBox::currentIndexChanged, this,
            &CAccountDialog::OnSecurityChange);
    connect(m_pProtocolCombo, &QComboBox::currentIndexChanged, this,
            &CAccountDialog::OnProtocolChange);
    connect(m_pOkButton, &QPushButton::clicked, this, &CAccountDialog::accept);
    connect(m_pCancelButton, &QPushButton::clicked, this, &CAccountDialog::reject);

    m_pOkButton->setEnabled(false);
}

bool CAccountDialog::SetAccount(const CAccount& account)
{
    m_account = account;
    return true;
}

void CAccountDialog::showEvent(QShowEvent* event)
{
    if (!m_bInitialized) {
        m_bInitialized = true;
        FillFields();
    }
    QDialog::showEvent(event);
}

void CAccountDialog::FillFields()
{
    m_bLoading = true;
    m_pAliasEdit->setText(QString::fromStdString(m_account.GetAlias()));
    m_pServerEdit->setText(QString::fromStdString(m_account.GetServer()));
    m_pPortEdit->setText(QString::number(m_account.GetPort()));
    m_pUserEdit->setText(QString::fromStdString(m_account.GetUser()));
    m_pPasswordEdit->setText(QString::fromStdString(m_account.GetPassword()));
    // SecurityUnknown (-1) selects nothing: the user must choose.
    m_pSecurityCombo->setCurrentIndex(m_account.GetSecurity());
    // ProtocolUnknown (-1) likewise.
    m_pProtocolCombo->setCurrentIndex(m_account.GetProtocol());
    ShowServerLabel();
    m_pOkButton->setEnabled(m_bChanged);
    m_bLoading = false;
    m_pAliasEdit->setFocus();
}

void CAccountDialog::OnPortChange()
{
    // A port of 0 or one above 32767 (negative ones too, taken as unsigned)
    // cannot stay in the field; an emptied field reads as 0.
    const std::int64_t port = ReadNumber(m_pPortEdit->text());
    // The protocol's plain port: 110 for POP3, 143 for IMAP.
    if (port <= 0 || port > 32767)
        m_pPortEdit->setText(
            QString::number(CAccount::WellKnownPort(ChosenProtocol(), CAccount::SecurityNone)));
}

std::int32_t CAccountDialog::ChosenProtocol() const
{
    const std::int32_t protocol = m_pProtocolCombo->currentIndex();
    return CAccount::IsKnownProtocol(protocol) ? protocol : CAccount::ProtocolPop3;
}

void CAccountDialog::ShowServerLabel()
{
    m_pServerLabel->setText(UiText(ChosenProtocol() == CAccount::ProtocolImap
                                       ? EUiText::AccountImapServer
                                       : EUiText::AccountServer));
}

void CAccountDialog::OnProtocolChange()
{
    ShowServerLabel();
    if (m_bLoading)
        return;
    // The other protocol's well-known port, plain and over TLS, becomes
    // this one's; a port of the user's own choosing stays.
    const std::int32_t protocol = ChosenProtocol();
    const std::int32_t other =
        protocol == CAccount::ProtocolImap ? CAccount::ProtocolPop3 : CAccount::ProtocolImap;
    const std::int64_t port = ReadNumber(m_pPortEdit->text());
    for (std::int32_t security : {CAccount::SecurityNone, CAccount::SecuritySslTls}) {
        if (port == CAccount::WellKnownPort(other, security)) {
            m_pPortEdit->setText(QString::number(CAccount::WellKnownPort(protocol, security)));
            break;
        }
    }
    OnFieldChange();
}

void CAccountDialog::OnSecurityChange()
{
    if (m_bLoading)
        return;
    const std::int64_t port = ReadNumber(m_pPortEdit->text());
    const bool tls = m_pSecurityCombo->currentIndex() == CAccount::SecuritySslTls;
    const std::int32_t plainPort =
        CAccount::WellKnownPort(ChosenProtocol(), CAccount::SecurityNone);
    const std::int32_t tlsPort =
        CAccount::WellKnownPort(ChosenProtocol(), CAccount::SecuritySslTls);
    if (tls && port == plainPort)
        m_pPortEdit->setText(QString::number(tlsPort));
    else if (!tls && port == tlsPort)
        m_pPortEdit->setText(QString::number(plainPort));
    OnFieldChange();
}

void CAccountDialog::OnFieldChange()
{
    if (m_bLoading || m_bChanged)
        return;
    m_bChanged = true;
    m_pOkButton->setEnabled(true);
}

void CAccountDialog::accept()
{
    // OK stays disabled until the first edit; Enter must not get round that.
    if (!m_bChanged)
        return;
    CAccountFields fields;
    fields.strAlias = m_pAliasEdit->text().toStdString();
    fields.strServer = m_pServerEdit->text().toStdString();
    // Always 1 to 32767 after OnPortChange; anything else would become 110.
    const std::int64_t port = ReadNumber(m_pPortEdit->text());
    fields.nPort = port >= 1 && port <= 32767 ? static_cast<std::int32_t>(port) : 0;
    fields.strUser = m_pUserEdit->text().toStdString();
    fields.strPassword = m_pPasswordEdit->text().toStdString();

    const CAccounts none;
    QString message;
    if (const auto refused = ValidateAccountFields(
            fields, m_pAccounts != nullptr ? *m_pAccounts : none, m_nIndex, m_account))
        message = QString::fromStdString(SettingsText(*refused));
    // An account whose stored setting was damaged opens with no choice made;
    // only the user can make it.
    else if (!CAccount::IsKnownSecurity(m_pSecurityCombo->currentIndex()))
        message = UiText(EUiText::AccountNoSecurity);
    else if (!CAccount::IsKnownProtocol(m_pProtocolCombo->currentIndex()))
        message = UiText(EUiText::AccountNoProtocol);
    if (!message.isEmpty()) {
        CDialogHooks::ShowMessage(this, UiText(EUiText::ErrorCaption), message);
        return;
    }
    m_account.SetSecurity(m_pSecurityCombo->currentIndex());
    m_account.SetProtocol(m_pProtocolCombo->currentIndex());
    QDialog::accept();
}
