#pragma once

#include "ui/NewMailWindowOptions.h"

#include <QDialog>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

class CNewMailList;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// The window that tells the user that one account has new mail.
//
// Two forms, chosen by "Show subject" of its options when it is made: the
// list form (a resizable window listing sender and subject of each fetched
// message, new ones marked, with check boxes and Delete when "Allow delete"
// is on) and the small form (a fixed window with the count only). Both blink
// their icon and offer "Launch mailer". The window copies what it shows from
// the list when it is made and does not keep the list.
//
// Its place (and in the list form its size and first two column widths) is
// stored per alias under the DlgSize key when it ends, and restored when a
// window for the same alias is made. Without a stored size the list form is
// sized to its rows within the screen. A window that would open exactly over
// another account's window cascades down and right from it.
//
// Main thread only. It ends with Accepted ("Launch mailer"), Rejected
// (Delete, Escape, the close box, and the auto-close); after Delete,
// DeleteNumbers() gives the message numbers of the ticked rows.
class CNewMailWindow : public QDialog
{
    Q_OBJECT

public:
    CNewMailWindow(const CNewMailList& list, const SNewMailWindowOptions& options,
                   QWidget* parent = nullptr);
    ~CNewMailWindow() override;

    // Before the window is shown: closes it after a twentieth of the check
    // interval of its options.
    void SetAutoClose(bool autoClose);
    // What "Launch mailer" runs after ending the window: the tray's own Launch
    // Mailer, which also clears the new-mail count. Without one the window
    // starts the mail client of its options itself.
    void SetMailerLauncher(std::function<void()> launcher) { m_launchMailer = std::move(launcher); }

    // The message numbers of the rows ticked when Delete was pressed, in row
    // order; empty when the window ended any other way.
    const std::vector<int>& DeleteNumbers() const { return m_deleteNumbers; }

    bool IsListForm() const { return m_listForm; }
    bool BlinkPhase() const { return m_blinkPhase; }
    bool IsCloseTimerActive() const { return m_closeTimer.isActive(); }
    // A twentieth of the interval in milliseconds.
    int CloseDelayMs() const;

    static constexpr int kMinWidth = 275;
    static constexpr int kMinHeight = 232;
    static constexpr int kBlinkMs = 500;

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void OnLaunch();
    void OnDelete();
    void OnItemChangedList(QTreeWidgetItem* item, int column);
    void OnBlinkTimer();
    void OnCloseTimer();

private:
    void BuildListForm();
    void BuildSmallForm();
    void FillList(const CNewMailList& list);
    void UpdateDeleteButton();
    // False when the alias has no stored placement.
    bool LoadPlacement();
    void SavePlacement();
    // The list form's size and column widths from its rows, within the screen.
    void FitToContent();
    // Moves the window off the places of the other new-mail windows shown.
    void Cascade();
    // In "All", the first new row at the top of the list.
    void ScrollToFirstNew();

    std::string m_alias;
    bool m_listForm;
    bool m_allowDelete;
    int m_intervalMinutes;
    std::string m_mailClient;
    bool m_blinkPhase = false;
    bool m_autoClose = false;
    bool m_ended = false;
    bool m_placed = false; // shown once: cascaded and scrolled
    bool m_hasStoredPlace = false;
    std::vector<int> m_msgNumbers; // row i: message number of entry i
    std::vector<bool> m_isNew;     // row i: whether entry i is new
    std::vector<int> m_deleteNumbers;
    std::function<void()> m_launchMailer;

    QLabel* m_iconLabel = nullptr;
    QLabel* m_countLabel = nullptr;
    QTreeWidget* m_list = nullptr;
    QPushButton* m_launchButton = nullptr;
    QPushButton* m_deleteButton = nullptr;
    QTimer m_blinkTimer;
    QTimer m_closeTimer;
};
