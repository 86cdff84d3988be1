#include "ui/OptionsPage.h"

#include "ui/DialogHooks.h"
#include "ui/DialogText.h"
#include "ui/MailClientCommand.h"
#include "ui/NumberSpinBox.h"
#include "ui/UiTexts.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QCheckBox* MakeCheck(QWidget* parent, EUiText text, const char* name)
{
    auto* check = new QCheckBox(UiText(text), parent);
    check->setObjectName(QLatin1String(name));
    return check;
}

CNumberSpinBox* MakeNumber(QWidget* parent, int minimum, const char* name)
{
    auto* spin = new CNumberSpinBox(parent);
    spin->setObjectName(QLatin1String(name));
    spin->setRange(minimum, COptionsPage::kMaxMinutes);
    spin->setMinimumWidth(spin->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 32);
    return spin;
}

} // namespace

COptionsPage::COptionsPage(QWidget* parent)
    : CPreferencesPage(parent)
{
    m_pIntervalSpin = MakeNumber(this, kMinInterval, "intervalSpin");
    m_pTimeoutSpin = MakeNumber(this, 0, "timeoutSpin");
    m_pClientEdit = new QLineEdit(this);
    m_pClientEdit->setObjectName(QStringLiteral("clientEdit"));
    m_pClientEdit->setMinimumWidth(m_pClientEdit->fontMetrics().averageCharWidth() * 36);
    m_pBrowseButton = new QPushButton(UiText(EUiText::Browse), this);
    m_pBrowseButton->setObjectName(QStringLiteral("clientBrowseButton"));
    m_pBrowseButton->setAutoDefault(false);
    m_pBrowseButton->setFixedWidth(
        m_pBrowseButton->fontMetrics().horizontalAdvance(m_pBrowseButton->text()) + 24);
    m_pIgnoreErrorsCheck = MakeCheck(this, EUiText::OptionsIgnoreErrors, "ignoreErrorsCheck");
    m_pAutoRunCheck = MakeCheck(this, EUiText::OptionsAutoRun, "autoRunCheck");
    m_pAutoCheckCheck = MakeCheck(this, EUiText::OptionsAutoCheck, "autoCheckCheck");

    auto* agentGroup = new QGroupBox(UiText(EUiText::OptionsAgentGroup), this);
    m_pAgentCheck = MakeCheck(agentGroup, EUiText::OptionsAgent, "agentCheck");
    m_pAuthorityCheck = MakeCheck(agentGroup, EUiText::OptionsAuthority, "authorityCheck");
    m_pPasswordEdit = new QLineEdit(agentGroup);
    m_pPasswordEdit->setObjectName(QStringLiteral("authorityPasswordEdit"));
    m_pPasswordEdit->setEchoMode(QLineEdit::Password);
    auto* agentGrid = new QGridLayout(agentGroup);
    agentGrid->addWidget(m_pAgentCheck, 0, 0, 1, 2);
    agentGrid->addWidget(m_pAuthorityCheck, 1, 0);
    agentGrid->addWidget(m_pPasswordEdit, 1, 1);
    agentGrid->setColumnStretch(1, 1);

    // Labels left, fields beside them; the units after the number fields.
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(UiText(EUiText::OptionsInterval), this), 0, 0);
    grid->addWidget(m_pIntervalSpin, 0, 1);
    grid->addWidget(new QLabel(UiText(EUiText::OptionsMinutes), this), 0, 2, 1, 2);
    grid->addWidget(new QLabel(UiText(EUiText::OptionsTimeout), this), 1, 0);
    grid->addWidget(m_pTimeoutSpin, 1, 1);
    grid->addWidget(new QLabel(UiText(EUiText::OptionsTimeoutNote), this), 1, 2, 1, 2);
    grid->addWidget(new QLabel(UiText(EUiText::OptionsMailClient), this), 2, 0);
    auto* clientRow = new QHBoxLayout;
    clientRow->addWidget(m_pClientEdit, 1);
    clientRow->addWidget(m_pBrowseButton);
    grid->addLayout(clientRow, 2, 1, 1, 3);
    grid->setColumnStretch(3, 1);

    auto* checks = new QGridLayout;
    checks->addWidget(m_pIgnoreErrorsCheck, 0, 0);
    checks->addWidget(m_pAutoRunCheck, 0, 1);
    checks->addWidget(m_pAutoCheckCheck, 1, 0, 1, 2);
    checks->setColumnStretch(1, 1);
    checks->setHorizontalSpacing(24);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(6);
    layout->addLayout(checks);
    layout->addWidget(agentGroup);
    layout->addStretch(1);

    setTabOrder(m_pIntervalSpin, m_pTimeoutSpin);
    setTabOrder(m_pTimeoutSpin, m_pClientEdit);
    setTabOrder(m_pClientEdit, m_pBrowseButton);
    setTabOrder(m_pBrowseButton, m_pIgnoreErrorsCheck);
    setTabOrder(m_pIgnoreErrorsCheck, m_pAutoRunCheck);
    setTabOrder(m_pAutoRunCheck, m_pAutoCheckCheck);
    setTabOrder(m_pAutoCheckCheck, m_pAgentCheck);
    setTabOrder(m_pAgentCheck, m_pAuthorityCheck);
    setTabOrder(m_pAuthorityCheck, m_pPasswordEdit);

    connect(m_pIntervalSpin, &CNumberSpinBox::EditChanged, this, &COptionsPage::OnIntervalChange);
    connect(m_pTimeoutSpin, &CNumberSpinBox::EditChanged, this, &COptionsPage::OnTimeoutChange);
    connect(m_pBrowseButton, &QPushButton::clicked, this, &COptionsPage::OnBrowseClient);
    connect(m_pClientEdit, &QLineEdit::textChanged, this, &COptionsPage::OnClientChange);
    connect(m_pAutoCheckCheck, &QCheckBox::toggled, this, &COptionsPage::OnAutoCheck);
    connect(m_pIgnoreErrorsCheck, &QCheckBox::toggled, this, &COptionsPage::OnIgnoreErrors);
    connect(m_pAgentCheck, &QCheckBox::toggled, this, &COptionsPage::OnDownloadAgent);
    connect(m_pAutoRunCheck, &QCheckBox::toggled, this, &COptionsPage::OnAutoRun);
    connect(m_pAuthorityCheck, &QCheckBox::toggled, this, &COptionsPage::OnAuthority);
    connect(m_pPasswordEdit, &QLineEdit::textChanged, this, &COptionsPage::OnPasswordChange);
}

void COptionsPage::ReadRecord()
{
    m_bLoading = false;
    m_bModified = false;
    m_options.Load();
    FillControls();
}

void COptionsPage::OnSheetOk()
{
    // The save also writes or removes the autostart entry.
    if (m_bModified)
        m_options.Save();
}

bool COptionsPage::CanProtectPasswords() const
{
    return !m_bModified || m_options.CanProtectPassword();
}

bool COptionsPage::FillControls()
{
    m_bLoading = true;
    // The stored numbers are shown as they are, even out of range.
    m_pIntervalSpin->SetEditText(QString::number(m_options.m_nInterval));
    m_pTimeoutSpin->SetEditText(QString::number(m_options.m_nTimeOut));
    m_pClientEdit->setText(QString::fromStdString(m_options.GetMailClient()));
    m_pAutoCheckCheck->setChecked(m_options.m_bAutoCheck);
    m_pAutoRunCheck->setChecked(m_options.m_bAutoRun);
    m_pIgnoreErrorsCheck->setChecked(m_options.m_bIgnoreErrors);
    m_pAgentCheck->setChecked(m_options.m_bDownloadAgent);
    m_pAuthorityCheck->setChecked(m_options.m_bAuthority);
    // Empty also when the stored password cannot be decrypted: the user
    // enters it again, and until then no download command passes.
    m_pPasswordEdit->setText(QString::fromStdString(m_options.GetAuthorityPassword()));
    UpdateEnables();
    m_bLoading = false;
    return true;
}

void COptionsPage::UpdateEnables()
{
    const bool agent = m_pAgentCheck->isChecked();
    m_pAuthorityCheck->setEnabled(agent);
    m_pPasswordEdit->setEnabled(agent && m_pAuthorityCheck->isChecked());
}

void COptionsPage::CorrectNumber(CNumberSpinBox* field, int value)
{
    m_bLoading = true;
    field->SetEditText(QString::number(value));
    m_bLoading = false;
}

void COptionsPage::OnIntervalChange()
{
    if (m_bLoading)
        return;
    std::int64_t minutes = ReadNumber(m_pIntervalSpin->EditText());
    if (minutes == 0) {
        minutes = kMinInterval;
        CorrectNumber(m_pIntervalSpin, kMinInterval);
    } else if (minutes < 0 || minutes > kMaxMinutes) {
        // Negative numbers are above the range when taken as unsigned.
        minutes = kMaxMinutes;
        CorrectNumber(m_pIntervalSpin, kMaxMinutes);
    }
    m_options.m_nInterval = static_cast<std::int32_t>(minutes);
    m_bModified = true;
}

void COptionsPage::OnTimeoutChange()
{
    if (m_bLoading)
        return;
    std::int64_t minutes = ReadNumber(m_pTimeoutSpin->EditText());
    if (minutes < 0 || minutes > kMaxMinutes) {
        minutes = kMaxMinutes;
        CorrectNumber(m_pTimeoutSpin, kMaxMinutes);
    }
    // 0, typed or left by an emptied field, means no time-out.
    m_options.m_nTimeOut = static_cast<std::int32_t>(minutes);
    m_bModified = true;
}

void COptionsPage::OnBrowseClient()
{
    // The field may hold a command ("thunderbird -mail"): the chooser then
    // starts at the program it names, not at a file of that whole name.
    QString initialPath = QString::fromStdString(m_options.GetMailClient());
    const CMailClientCommand command = CMailClientCommand::Resolve(initialPath);
    if (command.m_kind == CMailClientCommand::Kind::Program)
        initialPath = command.m_strProgram;
    const QString path =
        CDialogHooks::ChooseOpenFile(this, initialPath, UiText(EUiText::OptionsClientFilter));
    if (path.isEmpty())
        return;
    m_options.SetMailClient(path.toStdString());
    m_bLoading = true;
    m_pClientEdit->setText(path);
    m_bLoading = false;
    m_bModified = true;
}

void COptionsPage::OnClientChange()
{
    if (m_bLoading)
        return;
    m_options.SetMailClient(TrimmedText(m_pClientEdit->text()));
    m_bModified = true;
}

void COptionsPage::OnPasswordChange()
{
    if (m_bLoading)
        return;
    m_options.SetAuthorityPassword(TrimmedText(m_pPasswordEdit->text()));
    m_bModified = true;
}

void COptionsPage::OnAutoCheck()
{
    if (m_bLoading)
        return;
    m_options.m_bAutoCheck = m_pAutoCheckCheck->isChecked();
    m_bModified = true;
}

void COptionsPage::OnIgnoreErrors()
{
    if (m_bLoading)
        return;
    m_options.m_bIgnoreErrors = m_pIgnoreErrorsCheck->isChecked();
    m_bModified = true;
}

void COptionsPage::OnAutoRun()
{
    if (m_bLoading)
        return;
    m_options.m_bAutoRun = m_pAutoRunCheck->isChecked();
    m_bModified = true;
}

void COptionsPage::OnDownloadAgent()
{
    if (m_bLoading)
        return;
    m_options.m_bDownloadAgent = m_pAgentCheck->isChecked();
    m_bModified = true;
    UpdateEnables();
}

void COptionsPage::OnAuthority()
{
    if (m_bLoading)
        return;
    m_options.m_bAuthority = m_pAuthorityCheck->isChecked();
    m_bModified = true;
    UpdateEnables();
}
