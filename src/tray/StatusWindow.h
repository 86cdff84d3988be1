#pragma once

#include "engine/CheckState.h"
#include "tray/AccountStatusBoard.h"
#include "tray/TrayMenuItem.h"

#include <QWidget>

#include <cstdint>
#include <vector>

class QLabel;
class QPushButton;
class QHBoxLayout;
class QTreeWidget;

// The window that stands in for the tray where the desktop has none: the
// checker's state, each account with how its last check ended, when, and
// the new mail it found, and the tray menu's commands as buttons, from the
// same menu rules (CTrayMenuBuilder), so both always offer the same. Check
// Now with two or more accounts is a button with the menu's sub-menu.
//
// Closing it (or Escape) only hides it: the program goes on checking and
// notifying. Account aliases and failure texts are shown as plain text.
//
// Main thread only; owned by the tray controller.
class CStatusWindow : public QWidget
{
    Q_OBJECT

public:
    struct CView
    {
        CheckerState state = Stopped;
        std::uint32_t newMailWaiting = 0; // 0: none waits for the mail client
        std::vector<CAccountStatusBoard::CRow> rows;
        std::vector<CTrayMenuItem> items; // the tray menu for this moment
        bool noTray = true;               // say why this window is there

        bool operator==(const CView&) const = default;
    };

    explicit CStatusWindow(QWidget* parent = nullptr);

    void SetView(const CView& view);
    const CView& View() const { return m_view; }

    // Brings the window up: shown, un-minimised, raised and activated.
    void Present();

    // For tests and pictures.
    QTreeWidget& Accounts() const { return *m_accounts; }
    QString StateText() const;
    // The button of a command, or null when the menu has none for it.
    QPushButton* CommandButton(int commandId) const;

signals:
    // A command of the tray menu was chosen; the handler decides whether it
    // runs now.
    void CommandChosen(int commandId);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ShowState();
    void ShowRows();
    void MakeButtons();

    CView m_view;
    bool m_buttonsMade = false;
    QLabel* m_picture;
    QLabel* m_state;
    QTreeWidget* m_accounts;
    QLabel* m_note;
    QHBoxLayout* m_buttonRow;
    std::vector<QPushButton*> m_buttons;
};
