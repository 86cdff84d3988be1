#pragma once

#include <QWidget>

// One page of the preferences sheet. The page's controls exist from its
// construction, but it reads its record only when it is first shown
// (ReadRecord), and the sheet's OK reaches only pages that were shown.
class CPreferencesPage : public QWidget
{
    Q_OBJECT

public:
    explicit CPreferencesPage(QWidget* parent = nullptr);

    // True once the page has been shown and has read its record.
    bool IsInitialized() const { return m_initialized; }
    // Whether the user changed the page's record since it was read.
    bool IsModified() const { return m_modified; }
    // Reads the record now if that has not happened yet.
    void EnsureInitialized();

    // The sheet's OK: stores the page's record when the page changed it.
    virtual void OnSheetOk() = 0;
    // Asked by the sheet's OK before any page stores anything: false when
    // the page would have to store a password that cannot be protected now
    // (no key can be had or made), so that it would store nothing.
    virtual bool CanProtectPasswords() const { return true; }

protected:
    // Reads the page's record and fills the controls.
    virtual void ReadRecord() = 0;
    void showEvent(QShowEvent* event) override;

    // The controls exist before the page reads its record; until then, and
    // while the page fills them, their notifications must change nothing.
    bool m_loading = true;
    bool m_modified = false;

private:
    bool m_initialized = false;
};
