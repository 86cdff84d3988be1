#pragma once

#include "settings/NotifyMode.h"
#include "ui/PreferencesPage.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The "Notify mode" page: how a check that finds new mail tells the user
// (the new-mail window and what it lists, the desktop notification, the WAV
// file). Edits its own copy
// of the stored record and writes it back on the sheet's OK when a setting
// was touched.
class CNotifyModePage : public CPreferencesPage
{
    Q_OBJECT

public:
    explicit CNotifyModePage(QWidget* parent = nullptr);

    void OnSheetOk() override;

    const CNotifyMode& NotifyMode() const { return m_notifyMode; }

protected:
    void ReadRecord() override;

private:
    bool FillControls();
    void UpdateEnables();

    void OnPopupWindow();
    void OnShowSubject();
    void OnOnlyNew();
    void OnAll();
    void OnAllowDelete();
    void OnDesktopNotification();
    void OnPlayWav();
    void OnBrowseWav();
    void OnWavPathChange();
    // The common end of every handler: the dependent controls follow, and the
    // record is marked for saving.
    void Changed();

    CNotifyMode m_notifyMode;

    QCheckBox* m_popupCheck;
    QCheckBox* m_subjectCheck;
    QRadioButton* m_onlyNewRadio;
    QRadioButton* m_allRadio;
    QCheckBox* m_allowDeleteCheck;
    QCheckBox* m_desktopCheck;
    QCheckBox* m_playWavCheck;
    QLineEdit* m_wavEdit;
    QPushButton* m_browseButton;
};
