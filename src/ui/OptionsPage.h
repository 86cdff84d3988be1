#pragma once

#include "settings/Options.h"
#include "ui/PreferencesPage.h"

class CNumberSpinBox;
class QCheckBox;
class QLineEdit;
class QPushButton;

// The "Options" page: check interval and time-out, the mail client, start-up
// and error behaviour, the download agent and its password. Edits its own
// copy of the stored options and writes it back on the sheet's OK when a
// setting was touched; that save also writes or removes the autostart entry.
class COptionsPage : public CPreferencesPage
{
    Q_OBJECT

public:
    static constexpr int kMinInterval = 1;
    static constexpr int kMaxMinutes = 1440;

    explicit COptionsPage(QWidget* parent = nullptr);

    void OnSheetOk() override;
    bool CanProtectPasswords() const override;

    const COptions& Options() const { return m_options; }

protected:
    void ReadRecord() override;

private:
    bool FillControls();
    void UpdateEnables();
    // Writes `value` into a number field without it counting as an edit.
    void CorrectNumber(CNumberSpinBox* field, int value);

    void OnIntervalChange();
    void OnTimeoutChange();
    void OnBrowseClient();
    void OnClientChange();
    void OnAutoCheck();
    void OnIgnoreErrors();
    void OnDownloadAgent();
    void OnAutoRun();
    void OnAuthority();
    void OnPasswordChange();

    COptions m_options;

    CNumberSpinBox* m_intervalSpin;
    CNumberSpinBox* m_timeoutSpin;
    QLineEdit* m_clientEdit;
    QPushButton* m_browseButton;
    QCheckBox* m_ignoreErrorsCheck;
    QCheckBox* m_autoRunCheck;
    QCheckBox* m_autoCheckCheck;
    QCheckBox* m_agentCheck;
    QCheckBox* m_authorityCheck;
    QLineEdit* m_passwordEdit;
};
