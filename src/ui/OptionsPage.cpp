/*
 * Builds the Options page and keeps its fields and an options record in step. ReadRecord loads the
 * record, and FillControls copies it in under m_loading. Each handler copies one field back and
 * sets m_modified, and OnSheetOk saves only when that flag is set. The two number fields report
 * through EditChanged, so every typed text reaches OnIntervalChange or OnTimeoutChange; these
 * clamp it and, through CorrectNumber, write the corrected number back into the field.
 * UpdateEnables enables the authority check and the password field from the agent and authority
 * checks.
 */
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

// Number fields step between minimum and kMaxMinutes, but typed digits can still go beyond that
// range, and the page's handlers correct them. The width fits six digits plus 32 pixels.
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
    m_intervalSpin = MakeNumber(this, kMinInterval, "intervalSpin");
    m_timeoutSpin = MakeNumber(this, 0, "timeoutSpin");
    m_clientEdit = new QLineEdit(this);
    m_clientEdit->setObjectName(QStringLiteral("clientEdit"));
    m_clientEdit->setMinimumWidth(m_clientEdit->fontMetrics().averageCharWidth() * 36);
    m_browseButton = new QPushButton(UiText(EUiText::Browse), this);
    m_browseButton->setObjectName(QStringLiteral("clientBrowseButton"));
    m_browseButton->setAutoDefault(false);
    m_browseButton->setFixedWidth(
        m_browseButton->fontMetrics().horizontalAdvance(m_browseButton->text()) + 24);
    m_ignoreErrorsCheck = MakeCheck(this, EUiText::OptionsIgnoreErrors, "ignoreErrorsCheck");
    m_autoRunCheck = MakeCheck(this, EUiText::OptionsAutoRun, "autoRunCheck");
    m_autoCheckCheck = MakeCheck(this, EUiText::OptionsAutoCheck, "autoCheckCheck");

    // The agent settings sit in their own group. The agent check spans both columns, the authority
    // check and the password field share the second row, and the field takes the spare width.
    auto* agentGroup = new QGroupBox(UiText(EUiText::OptionsAgentGroup), this);
    m_agentCheck = MakeCheck(agentGroup, EUiText::OptionsAgent, "agentCheck");
    m_authorityCheck = MakeCheck(agentGroup, EUiText::OptionsAuthority, "authorityCheck");
    m_passwordEdit = new QLineEdit(agentGroup);
    m_passwordEdit->setObjectName(QStringLiteral("authorityPasswordEdit"));
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    auto* agentGrid = new QGridLayout(agentGroup);
    agentGrid->addWidget(m_agentCheck, 0, 0, 1, 2);
    agentGrid->addWidget(m_authorityCheck, 1, 0);
    agentGrid->addWidget(m_passwordEdit, 1, 1);
    agentGrid->setColumnStretch(1, 1);

    // Labels left, fields beside them; the units after the number fields.
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(UiText(EUiText::OptionsInterval), this), 0, 0);
    grid->addWidget(m_intervalSpin, 0, 1);
    grid->addWidget(new QLabel(UiText(EUiText::OptionsMinutes), this), 0, 2, 1, 2);
    grid->addWidget(new QLabel(UiText(EUiText::OptionsTimeout), this), 1, 0);
    grid->addWidget(m_timeoutSpin, 1, 1);
    grid->addWidget(new QLabel(UiText(EUiText::OptionsTimeoutNote), this), 1, 2, 1, 2);
    grid->addWidget(new QLabel(UiText(EUiText::OptionsMailClient), this), 2, 0);
    auto* clientRow = new QHBoxLayout;
    clientRow->addWidget(m_clientEdit, 1);
    clientRow->addWidget(m_browseButton);
    grid->addLayout(clientRow, 2, 1, 1, 3);
    // Column 3 takes the spare width, so the unit labels and the client row stretch to the right
    // while the number fields keep their width.
    grid->setColumnStretch(3, 1);

    auto* checks = new QGridLayout;
    checks->addWidget(m_ignoreErrorsCheck, 0, 0);
    checks->addWidget(m_autoRunCheck, 0, 1);
    checks->addWidget(m_autoCheckCheck, 1, 0, 1, 2);
    checks->setColumnStretch(1, 1);
    checks->setHorizontalSpacing(24);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(6);
    layout->addLayout(checks);
    layout->addWidget(agentGroup);
    layout->addStretch(1);

    setTabOrder(m_intervalSpin, m_timeoutSpin);
    setTabOrder(m_timeoutSpin, m_clientEdit);
    setTabOrder(m_clientEdit, m_browseButton);
    setTabOrder(m_browseButton, m_ignoreErrorsCheck);
    setTabOrder(m_ignoreErrorsCheck, m_autoRunCheck);
    setTabOrder(m_autoRunCheck, m_autoCheckCheck);
    setTabOrder(m_autoCheckCheck, m_agentCheck);
    setTabOrder(m_agentCheck, m_authorityCheck);
    setTabOrder(m_authorityCheck, m_passwordEdit);

    // The number fields are followed through EditChanged, which carries every change of their
    // text, so the handlers read the typed digits rather than the spin box's value.
    connect(m_intervalSpin, &CNumberSpinBox::EditChanged, this, &COptionsPage::OnIntervalChange);
    connect(m_timeoutSpin, &CNumberSpinBox::EditChanged, this, &COptionsPage::OnTimeoutChange);
    connect(m_browseButton, &QPushButton::clicked, this, &COptionsPage::OnBrowseClient);
    connect(m_clientEdit, &QLineEdit::textChanged, this, &COptionsPage::OnClientChange);
    connect(m_autoCheckCheck, &QCheckBox::toggled, this, &COptionsPage::OnAutoCheck);
    connect(m_ignoreErrorsCheck, &QCheckBox::toggled, this, &COptionsPage::OnIgnoreErrors);
    connect(m_agentCheck, &QCheckBox::toggled, this, &COptionsPage::OnDownloadAgent);
    connect(m_autoRunCheck, &QCheckBox::toggled, this, &COptionsPage::OnAutoRun);
    connect(m_authorityCheck, &QCheckBox::toggled, this, &COptionsPage::OnAuthority);
    connect(m_passwordEdit, &QLineEdit::textChanged, this, &COptionsPage::OnPasswordChange);
}

void COptionsPage::ReadRecord()
{
    // Both flags start cleared, so only edits made after this load mark the record.
    m_loading = false;
    m_modified = false;
    m_options.Load();
    FillControls();
}

void COptionsPage::OnSheetOk()
{
    // The save also writes or removes the autostart entry.
    if (m_modified)
        m_options.Save();
}

// With nothing touched there is nothing to save, so it answers true without asking the record.
bool COptionsPage::CanProtectPasswords() const
{
    return !m_modified || m_options.CanProtectPassword();
}

bool COptionsPage::FillControls()
{
    // m_loading makes the handlers that filling triggers return, so stored numbers outside the
    // range are neither corrected nor marked as changes here.
    m_loading = true;
    // The stored numbers are shown as they are, even out of range.
    m_intervalSpin->SetEditText(QString::number(m_options.m_interval));
    m_timeoutSpin->SetEditText(QString::number(m_options.m_timeout));
    m_clientEdit->setText(QString::fromStdString(m_options.GetMailClient()));
    m_autoCheckCheck->setChecked(m_options.m_autoCheck);
    m_autoRunCheck->setChecked(m_options.m_autoRun);
    m_ignoreErrorsCheck->setChecked(m_options.m_ignoreErrors);
    m_agentCheck->setChecked(m_options.m_downloadAgent);
    m_authorityCheck->setChecked(m_options.m_authority);
    // Empty also when the stored password cannot be decrypted: the user
    // enters it again, and until then no download command passes.
    m_passwordEdit->setText(QString::fromStdString(m_options.GetAuthorityPassword()));
    UpdateEnables();
    m_loading = false;
    return true;
}

void COptionsPage::UpdateEnables()
{
    const bool agent = m_agentCheck->isChecked();
    m_authorityCheck->setEnabled(agent);
    // The password field needs both checks. With the agent off it is disabled even when the
    // authority check stays ticked, and checked states are kept.
    m_passwordEdit->setEnabled(agent && m_authorityCheck->isChecked());
}

void COptionsPage::CorrectNumber(CNumberSpinBox* field, int value)
{
    // The rewrite runs under m_loading, so its own EditChanged does not run the handler again.
    m_loading = true;
    field->SetEditText(QString::number(value));
    m_loading = false;
}

void COptionsPage::OnIntervalChange()
{
    if (m_loading)
        return;
    std::int64_t minutes = ReadNumber(m_intervalSpin->EditText());
    // A reading of 0 becomes kMinInterval, both in the record and in the field. A reading above
    // kMaxMinutes, such as one with more digits than the range allows, becomes kMaxMinutes. Other
    // readings are kept as read.
    if (minutes == 0) {
        minutes = kMinInterval;
        CorrectNumber(m_intervalSpin, kMinInterval);
    } else if (minutes < 0 || minutes > kMaxMinutes) {
        // Negative numbers are above the range when taken as unsigned.
        minutes = kMaxMinutes;
        CorrectNumber(m_intervalSpin, kMaxMinutes);
    }
    m_options.m_interval = static_cast<std::int32_t>(minutes);
    m_modified = true;
}

void COptionsPage::OnTimeoutChange()
{
    if (m_loading)
        return;
    std::int64_t minutes = ReadNumber(m_timeoutSpin->EditText());
    // Unlike the interval, 0 is kept here; only readings outside 0..kMaxMinutes are replaced by
    // kMaxMinutes.
    if (minutes < 0 || minutes > kMaxMinutes) {
        minutes = kMaxMinutes;
        CorrectNumber(m_timeoutSpin, kMaxMinutes);
    }
    // 0, typed or left by an emptied field, means no time-out.
    m_options.m_timeout = static_cast<std::int32_t>(minutes);
    m_modified = true;
}

void COptionsPage::OnBrowseClient()
{
    // The field may hold a command ("thunderbird -mail"): the chooser then
    // starts at the program it names, not at a file of that whole name.
    QString initialPath = QString::fromStdString(m_options.GetMailClient());
    const CMailClientCommand command = CMailClientCommand::Resolve(initialPath);
    if (command.m_kind == CMailClientCommand::Kind::Program)
        initialPath = command.m_program;
    const QString path =
        CDialogHooks::ChooseOpenFile(this, initialPath, UiText(EUiText::OptionsClientFilter));
    // An empty path leaves the record and the field as they were.
    if (path.isEmpty())
        return;
    // The chosen path is stored as returned and written into the field under m_loading, so
    // OnClientChange does not store it again in trimmed form.
    m_options.SetMailClient(path.toStdString());
    m_loading = true;
    m_clientEdit->setText(path);
    m_loading = false;
    m_modified = true;
}

void COptionsPage::OnClientChange()
{
    if (m_loading)
        return;
    // Typed text is stored trimmed, while the field keeps what was typed.
    m_options.SetMailClient(TrimmedText(m_clientEdit->text()));
    m_modified = true;
}

void COptionsPage::OnPasswordChange()
{
    if (m_loading)
        return;
    // The password is stored trimmed, like the client field.
    m_options.SetAuthorityPassword(TrimmedText(m_passwordEdit->text()));
    m_modified = true;
}

void COptionsPage::OnAutoCheck()
{
    if (m_loading)
        return;
    m_options.m_autoCheck = m_autoCheckCheck->isChecked();
    m_modified = true;
}

void COptionsPage::OnIgnoreErrors()
{
    if (m_loading)
        return;
    m_options.m_ignoreErrors = m_ignoreErrorsCheck->isChecked();
    m_modified = true;
}

void COptionsPage::OnAutoRun()
{
    if (m_loading)
        return;
    m_options.m_autoRun = m_autoRunCheck->isChecked();
    m_modified = true;
}

void COptionsPage::OnDownloadAgent()
{
    if (m_loading)
        return;
    m_options.m_downloadAgent = m_agentCheck->isChecked();
    m_modified = true;
    // Only the agent and authority checks change what is enabled, so only their handlers call
    // UpdateEnables, after storing the new state.
    UpdateEnables();
}

void COptionsPage::OnAuthority()
{
    if (m_loading)
        return;
    m_options.m_authority = m_authorityCheck->isChecked();
    m_modified = true;
    UpdateEnables();
}
