/*
 * Shows the checker's state and its accounts in a window of its own, and offers the tray menu's
 * commands as buttons. SetView takes a whole view at once. It redraws the state line, the picture
 * and the account list from that view. It rebuilds the buttons only when the menu items differ,
 * and a rebuild keeps the keyboard focus on the same command. A chosen command leaves as
 * CommandChosen, emitted later from the event loop. The note is shown only when the view says
 * there is no tray.
 */
#include "tray/StatusWindow.h"

#include "tray/AccountFailureText.h"
#include "tray/TrayCommand.h"
#include "tray/TrayIcon.h"
#include "tray/TrayPicture.h"
#include "tray/TrayTexts.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString Text(ETrayText id)
{
    return QString::fromStdString(TrayText(id));
}

// '&' marks a mnemonic in a button's caption; an alias shows it as written.
QString Caption(const std::string& text)
{
    // Doubling each '&' makes Qt show a literal ampersand instead of underlining the next letter,
    // so "R&D" becomes "R&&D".
    return QString::fromStdString(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// The time of a check, as the user's locale writes it: the time alone for
// today, with the date before that.
QString CheckTime(CAccountStatusBoard::CClock::time_point when)
{
    // The count since the clock's epoch is handed to QDateTime as milliseconds since the Unix
    // epoch and is shown in local time.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(ms);
    const QLocale locale;
    // For example, a check at 09:15 today shows only the time, while one from yesterday shows the
    // date too, both in the locale's short format.
    if (time.date() == QDate::currentDate())
        return locale.toString(time.time(), QLocale::ShortFormat);
    return locale.toString(time, QLocale::ShortFormat);
}

QString RowState(const CAccountStatusBoard::CRow& row)
{
    // An unchecked account reads as not checked even if a failure is set. A failure's reason fills
    // the placeholder of the StatusFailed text.
    if (!row.checked)
        return Text(ETrayText::StatusNotChecked);
    if (row.failure)
        return Text(ETrayText::StatusFailed)
            .arg(QString::fromStdString(FailureReason(*row.failure)));
    return Text(ETrayText::StatusOk);
}

} // namespace

CStatusWindow::CStatusWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(Text(ETrayText::StatusCaption));
    setObjectName(QStringLiteral("status"));

    m_picture = new QLabel(this);
    m_state = new QLabel(this);
    m_state->setTextFormat(Qt::PlainText);
    m_state->setWordWrap(true);
    auto* stateRow = new QHBoxLayout;
    stateRow->addWidget(m_picture);
    stateRow->addWidget(m_state, 1);

    m_accounts = new QTreeWidget(this);
    m_accounts->setObjectName(QStringLiteral("accounts"));
    m_accounts->setRootIsDecorated(false);
    m_accounts->setSelectionMode(QAbstractItemView::NoSelection);
    // The keyboard is for the commands; the list only shows.
    m_accounts->setFocusPolicy(Qt::NoFocus);
    m_accounts->setHeaderLabels(
        {Text(ETrayText::StatusColumnAccount), Text(ETrayText::StatusColumnState),
         Text(ETrayText::StatusColumnLastCheck), Text(ETrayText::StatusColumnNew)});
    m_accounts->header()->setStretchLastSection(false);
    // The state column takes the spare width. The other three columns are sized to their contents
    // after each fill in ShowRows.
    m_accounts->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_accounts->setMinimumHeight(120);

    m_note = new QLabel(Text(ETrayText::NoTray), this);
    m_note->setTextFormat(Qt::PlainText);
    m_note->setWordWrap(true);
    m_note->setObjectName(QStringLiteral("noTrayNote"));

    m_buttonRow = new QHBoxLayout;

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(stateRow);
    layout->addWidget(m_accounts, 1);
    layout->addWidget(m_note);
    layout->addLayout(m_buttonRow);

    // Drawn from whatever m_view holds at construction, so the window has content and buttons
    // before the first SetView.
    ShowState();
    ShowRows();
    MakeButtons();
    // The window is at least 640 by 320 pixels, and larger when the layout asks for more.
    resize(qMax(sizeHint().width(), 640), qMax(sizeHint().height(), 320));
}

void CStatusWindow::SetView(const CView& view)
{
    if (view == m_view && m_buttonsMade)
        return;
    // Compares against the old items before m_view is overwritten on the next line, so these two
    // steps must stay in this order.
    const bool newButtons = !m_buttonsMade || view.items != m_view.items;
    m_view = view;
    ShowState();
    ShowRows();
    // Made anew only when the menu changed, so the keyboard focus stays on
    // its button across a check.
    if (newButtons)
        MakeButtons();
}

QString CStatusWindow::StateText() const
{
    return m_state->text();
}

void CStatusWindow::ShowState()
{
    // These defaults stand if m_view.state matches none of the three cases below.
    ETrayPicture picture = PICTURE_STOPPED;
    QString text;
    switch (m_view.state) {
    case Stopped:
        picture = PICTURE_STOPPED;
        text = Text(ETrayText::StatusStopped);
        break;
    case Sleeping:
        picture = PICTURE_SLEEPING;
        text = Text(ETrayText::StatusSleeping);
        break;
    case Checking:
        picture = PICTURE_CHECKING;
        text = Text(ETrayText::StatusChecking);
        break;
    }
    // Waiting mail overrides the state's picture and adds a line with the count, so "Checking"
    // gains a second line carrying 3 when three messages wait.
    if (m_view.newMailWaiting > 0) {
        picture = PICTURE_NEWMAIL;
        text += QLatin1Char('\n') + Text(ETrayText::StatusNewMail).arg(m_view.newMailWaiting);
    }
    if (m_view.rows.empty())
        text += QLatin1Char('\n') + Text(ETrayText::StatusNoAccounts);
    // Marked while an account fails, as the tray icon is.
    const bool failing =
        std::any_of(m_view.rows.begin(), m_view.rows.end(),
                    [](const CAccountStatusBoard::CRow& row) { return row.failure.has_value(); });
    // The failing flag makes LoadIcon give the marked variant of the chosen picture, rendered at
    // 32 by 32.
    m_picture->setPixmap(CTrayIcon::LoadIcon(picture, failing).pixmap(32, 32));
    m_state->setText(text);
    m_note->setVisible(m_view.noTray);
}

void CStatusWindow::ShowRows()
{
    // The list is rebuilt from scratch on every call, and clear() deletes the old items.
    m_accounts->clear();
    for (const CAccountStatusBoard::CRow& row : m_view.rows) {
        // QTreeWidgetItem shows its texts as they are, never as markup.
        auto* item = new QTreeWidgetItem(m_accounts);
        item->setText(0, QString::fromStdString(row.alias));
        item->setText(1, RowState(row));
        // The failure's own words (maybe a server's), and what more is
        // known, on pointing at it: escaped into rich text of our own, so
        // that the server's words never become markup.
        if (row.failure) {
            QString detail = QString::fromStdString(row.failure->text).toHtmlEscaped();
            // The hint adds a second line only when FailureHint returns one for this failure.
            if (const std::string hint = FailureHint(*row.failure); !hint.empty())
                detail += QStringLiteral("<br>") + QString::fromStdString(hint).toHtmlEscaped();
            item->setToolTip(1, QStringLiteral("<qt>") + detail + QStringLiteral("</qt>"));
        }
        // An unchecked row leaves its time and count blank rather than showing a zero.
        item->setText(2, row.checked ? CheckTime(row.lastCheck) : QString());
        item->setText(3, row.checked ? QString::number(row.newCount) : QString());
        item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    }
    // Column 1 is left out because it stretches to fill the width.
    for (int column : {0, 2, 3})
        m_accounts->resizeColumnToContents(column);
}

void CStatusWindow::MakeButtons()
{
    // The keyboard stays on the command it was on, or the first that can
    // be chosen when that one is gone or greyed (a check began).
    int focused = 0;
    // The focused command is remembered by its id, because the button itself is deleted below.
    for (QPushButton* button : m_buttons) {
        if (button->hasFocus())
            focused = button->property("commandId").toInt();
    }
    // Focus is restored when a button had it, or when the window is active with some widget
    // focused. Otherwise the rebuild leaves focus alone.
    const bool hadFocus = focused != 0 || (focusWidget() != nullptr && isActiveWindow());
    for (QPushButton* button : m_buttons)
        delete button;
    m_buttons.clear();
    // This also removes the spacings and stretch from the last build, which are layout items
    // rather than widgets.
    while (QLayoutItem* item = m_buttonRow->takeAt(0))
        delete item;
    m_buttonsMade = true;

    const auto choose = [this](int id) {
        // After the click has been handled: a command may open a window
        // with a loop of its own.
        QMetaObject::invokeMethod(
            this, [this, id] { emit CommandChosen(id); }, Qt::QueuedConnection);
    };
    bool afterSeparator = false;
    for (const CTrayMenuItem& item : m_view.items) {
        if (item.kind == CTrayMenuItem::Kind::Separator) {
            afterSeparator = true;
            continue;
        }
        // A run of separators becomes one 12-pixel gap, and no gap is added before the first
        // button.
        if (afterSeparator && !m_buttons.empty())
            m_buttonRow->addSpacing(12);
        afterSeparator = false;
        auto* button = new QPushButton(Caption(item.text), this);
        button->setEnabled(item.enabled);
        button->setAutoDefault(false);
        if (item.kind == CTrayMenuItem::Kind::SubMenu) {
            auto* menu = new QMenu(button);
            for (const CTrayMenuItem& sub : item.subItems) {
                if (sub.kind == CTrayMenuItem::Kind::Separator) {
                    menu->addSeparator();
                    continue;
                }
                QAction* action = menu->addAction(Caption(sub.text));
                action->setEnabled(sub.enabled);
                action->setData(sub.commandId);
                connect(action, &QAction::triggered, this,
                        [choose, id = sub.commandId] { choose(id); });
            }
            button->setMenu(menu);
            // A sub-menu button carries COMMAND_CHECK_NOW as its id, so focus on it is found again
            // under that id after a rebuild.
            button->setProperty("commandId", COMMAND_CHECK_NOW);
        } else {
            button->setProperty("commandId", item.commandId);
            if (item.isDefault) {
                QFont font = button->font();
                font.setBold(true);
                button->setFont(font);
            }
            connect(button, &QPushButton::clicked, this,
                    [choose, id = item.commandId] { choose(id); });
        }
        // Exit stands apart at the right end, as it ends the menu.
        if (item.kind == CTrayMenuItem::Kind::Command && &item == &m_view.items.back())
            m_buttonRow->addStretch(1);
        m_buttonRow->addWidget(button);
        m_buttons.push_back(button);
    }
    if (!hadFocus)
        return;
    QPushButton* next = nullptr;
    // The first enabled button is the fallback, and an enabled button with the remembered id wins
    // and ends the search. For example, if the focused command is now greyed, the first enabled
    // button gets focus.
    for (QPushButton* button : m_buttons) {
        if (!button->isEnabled())
            continue;
        if (next == nullptr || button->property("commandId").toInt() == focused)
            next = button;
        if (button->property("commandId").toInt() == focused)
            break;
    }
    if (next != nullptr)
        next->setFocus();
}

QPushButton* CStatusWindow::CommandButton(int commandId) const
{
    for (QPushButton* button : m_buttons) {
        // A plain button matches by its own id. A menu button matches only through its actions'
        // data, never through its commandId property.
        if (button->menu() == nullptr && button->property("commandId").toInt() == commandId)
            return button;
        if (QMenu* menu = button->menu()) {
            for (QAction* action : menu->actions()) {
                if (action->data().toInt() == commandId)
                    return button;
            }
        }
    }
    return nullptr;
}

void CStatusWindow::Present()
{
    // Clears only the minimized flag and keeps a maximized or full-screen state before the window
    // is shown, raised and activated.
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void CStatusWindow::keyPressEvent(QKeyEvent* event)
{
    // Only a bare Escape closes the window. Shift+Escape and every other key go on to QWidget's
    // own handling.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
