#include "ui/NewMailWindow.h"

#include "engine/NewMailList.h"
#include "settings/NewMailPlacement.h"
#include "ui/DesktopActions.h"
#include "ui/DialogText.h"
#include "ui/UiPicture.h"
#include "ui/UiTexts.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace {

QPixmap IconPixmap(int id, int size)
{
    return QIcon(QStringLiteral(":/icons/%1.svg").arg(id)).pixmap(size, size);
}

enum Column { ColumnMark = 0, ColumnFrom = 1, ColumnSubject = 2 };

// The grid of a report list: every cell draws its right and bottom edge in
// the palette's mid tone over what the style painted.
class CGridLineDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        const QRect& cell = option.rect;
        painter->save();
        painter->setPen(option.palette.color(QPalette::Mid));
        painter->drawLine(cell.bottomLeft(), cell.bottomRight());
        painter->drawLine(cell.topRight(), cell.bottomRight());
        painter->restore();
    }
};

// Wayland leaves the places of windows to the compositor: a window can
// neither move itself nor learn where it is (its position reads 0, 0). There
// only the sizes are restored and saved; the stored place is kept for X11.
bool WindowPlacesAreKnown()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace

CNewMailWindow::CNewMailWindow(const CNewMailList& list, const SNewMailWindowOptions& options,
                               QWidget* parent)
    : QDialog(parent)
    , m_alias(list.GetAccountName())
    , m_listForm(options.showSubject)
    , m_allowDelete(options.allowDelete)
    , m_intervalMinutes(options.intervalMinutes)
    , m_mailClient(options.mailClient)
{
    setAttribute(Qt::WA_QuitOnClose, false);
    // The alias is the user's text; a window title is never markup.
    setWindowTitle(m_alias.empty() ? UiText(EUiText::NewMailCaption)
                                   : QString::fromStdString(m_alias));
    setWindowIcon(QIcon(QStringLiteral(":/icons/%1.svg").arg(PICTURE_NEWMAIL_WINDOW)));

    m_iconLabel = new QLabel(this);
    m_iconLabel->setObjectName(QStringLiteral("iconLabel"));
    m_iconLabel->setFixedSize(32, 32);
    m_iconLabel->setPixmap(IconPixmap(PICTURE_NEWMAIL_WINDOW, 32));
    m_countLabel = PlainLabel(UiText(EUiText::NewMailCountLine).arg(list.GetNewCount()), this);
    m_countLabel->setObjectName(QStringLiteral("countLabel"));
    m_launchButton = new QPushButton(UiText(EUiText::NewMailLaunch), this);
    m_launchButton->setObjectName(QStringLiteral("launchButton"));
    m_launchButton->setDefault(true);
    connect(m_launchButton, &QPushButton::clicked, this, &CNewMailWindow::OnLaunch);

    if (m_listForm) {
        BuildListForm();
        FillList(list);
    } else {
        BuildSmallForm();
    }
    LoadPlacement();
    UpdateDeleteButton();

    connect(&m_blinkTimer, &QTimer::timeout, this, &CNewMailWindow::OnBlinkTimer);
    m_blinkTimer.start(kBlinkMs);
    m_closeTimer.setSingleShot(true);
    connect(&m_closeTimer, &QTimer::timeout, this, &CNewMailWindow::OnCloseTimer);
}

CNewMailWindow::~CNewMailWindow() = default;

void CNewMailWindow::BuildListForm()
{
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("messageList"));
    m_list->setRootIsDecorated(false);
    m_list->setItemsExpandable(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setAllColumnsShowFocus(true);
    m_list->setIconSize(QSize(16, 16));
    m_list->setItemDelegate(new CGridLineDelegate(m_list));
    m_list->setColumnCount(3);
    m_list->setHeaderLabels(
        {QString(), UiText(EUiText::NewMailFrom), UiText(EUiText::NewMailSubject)});
    m_list->header()->setStretchLastSection(true);
    m_list->header()->setMinimumSectionSize(16);
    m_list->setColumnWidth(ColumnMark, m_allowDelete ? 40 : 20);
    m_list->setColumnWidth(ColumnFrom, 100);
    connect(m_list, &QTreeWidget::itemChanged, this, &CNewMailWindow::OnItemChangedList);

    m_deleteButton = new QPushButton(UiText(EUiText::NewMailDelete), this);
    m_deleteButton->setObjectName(QStringLiteral("deleteButton"));
    m_deleteButton->setVisible(m_allowDelete);
    connect(m_deleteButton, &QPushButton::clicked, this, &CNewMailWindow::OnDelete);

    auto* top = new QHBoxLayout;
    top->addWidget(m_iconLabel);
    top->addWidget(m_countLabel, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_launchButton);
    buttons->addWidget(m_deleteButton);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);

    setSizeGripEnabled(true);
    setMinimumSize(kMinWidth, kMinHeight);
    resize(kMinWidth, kMinHeight);
}

void CNewMailWindow::BuildSmallForm()
{
    auto* top = new QHBoxLayout;
    top->addWidget(m_iconLabel);
    top->addWidget(m_countLabel, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_launchButton);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void CNewMailWindow::FillList(const CNewMailList& list)
{
    const QIcon mark(QStringLiteral(":/icons/%1.svg").arg(PICTURE_NEW_MARK));
    const QSignalBlocker block(m_list);
    m_list->clear();
    m_msgNumbers.clear();
    for (int i = 0; i < list.GetCount(); ++i) {
        const CNewMailEntry* entry = list.GetAt(i);
        auto* row = new QTreeWidgetItem(m_list);
        // Item views draw their text as it is: mail text never becomes markup.
        row->setText(ColumnFrom, QString::fromStdString(entry->GetSender()));
        row->setText(ColumnSubject, QString::fromStdString(entry->GetSubject()));
        if (entry->m_bNew)
            row->setIcon(ColumnMark, mark);
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (m_allowDelete) {
            flags |= Qt::ItemIsUserCheckable;
            row->setCheckState(ColumnMark, Qt::Unchecked);
        }
        row->setFlags(flags);
        m_msgNumbers.push_back(entry->m_nMsgNumber);
    }
}

void CNewMailWindow::SetAutoClose(bool autoClose)
{
    m_autoClose = autoClose;
    if (m_autoClose)
        m_closeTimer.start(CloseDelayMs());
    else
        m_closeTimer.stop();
}

int CNewMailWindow::CloseDelayMs() const
{
    const std::int64_t ms = static_cast<std::int64_t>(m_intervalMinutes) * 60000 / 20;
    return static_cast<int>(std::clamp<std::int64_t>(ms, 0, INT_MAX));
}

void CNewMailWindow::UpdateDeleteButton()
{
    if (!m_listForm)
        return;
    bool ticked = false;
    for (int i = 0; i < m_list->topLevelItemCount() && !ticked; ++i)
        ticked = m_allowDelete && m_list->topLevelItem(i)->checkState(ColumnMark) != Qt::Unchecked;
    m_deleteButton->setEnabled(ticked);
}

void CNewMailWindow::OnItemChangedList(QTreeWidgetItem*, int column)
{
    if (column == ColumnMark)
        UpdateDeleteButton();
}

void CNewMailWindow::OnDelete()
{
    std::vector<int> numbers;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        if (m_list->topLevelItem(i)->checkState(ColumnMark) != Qt::Unchecked)
            numbers.push_back(m_msgNumbers[static_cast<std::size_t>(i)]);
    }
    // Handed back before the window ends, so that whoever the end wakes
    // finds them. The account check sends DELE for these on its own session
    // once the window has gone, then QUIT.
    m_deleteNumbers = std::move(numbers);
    done(QDialog::Rejected);
}

void CNewMailWindow::OnLaunch()
{
    done(QDialog::Accepted);
    if (m_launchMailer) {
        m_launchMailer();
        return;
    }
    if (!m_mailClient.empty() && !LaunchMailClient(m_mailClient))
        ReportMailClientFailure(nullptr, m_mailClient);
}

void CNewMailWindow::OnBlinkTimer()
{
    // Phase false shows the letter with its mark (144), phase true the one
    // without (145).
    m_iconLabel->setPixmap(
        IconPixmap(m_blinkPhase ? PICTURE_NEWMAIL_WINDOW_BLINK : PICTURE_NEWMAIL_WINDOW, 32));
    m_blinkPhase = !m_blinkPhase;
}

void CNewMailWindow::OnCloseTimer()
{
    done(0);
}

void CNewMailWindow::done(int result)
{
    if (!m_ended) {
        m_ended = true;
        m_blinkTimer.stop();
        m_closeTimer.stop();
        SavePlacement();
    }
    QDialog::done(result);
}

void CNewMailWindow::LoadPlacement()
{
    CNewMailPlacement placement;
    if (!placement.Load(m_alias))
        return;
    const auto& w = placement.m_words;
    if (WindowPlacesAreKnown())
        move(static_cast<std::int32_t>(w[0]), static_cast<std::int32_t>(w[1]));
    if (!m_listForm)
        return;
    // Compared as unsigned: a stored -1 is not a small size.
    const int width =
        w[2] > kMinWidth - 1 ? static_cast<int>(std::min<std::uint32_t>(w[2], 16384)) : kMinWidth;
    const int height =
        w[3] > kMinHeight - 1 ? static_cast<int>(std::min<std::uint32_t>(w[3], 16384)) : kMinHeight;
    resize(width, height);
    const int defaultMark = m_allowDelete ? 40 : 20;
    m_list->setColumnWidth(ColumnMark, w[4] != 0
                                           ? static_cast<int>(std::min<std::uint32_t>(w[4], 16384))
                                           : defaultMark);
    m_list->setColumnWidth(
        ColumnFrom, w[5] != 0 ? static_cast<int>(std::min<std::uint32_t>(w[5], 16384)) : 100);
}

void CNewMailWindow::SavePlacement()
{
    CNewMailPlacement placement;
    auto& w = placement.m_words;
    if (WindowPlacesAreKnown()) {
        w[0] = static_cast<std::uint32_t>(pos().x());
        w[1] = static_cast<std::uint32_t>(pos().y());
    } else {
        CNewMailPlacement stored;
        if (stored.Load(m_alias)) {
            w[0] = stored.m_words[0];
            w[1] = stored.m_words[1];
        }
    }
    if (m_listForm) {
        w[2] = static_cast<std::uint32_t>(width());
        w[3] = static_cast<std::uint32_t>(height());
        w[4] = static_cast<std::uint32_t>(m_list->columnWidth(ColumnMark));
        w[5] = static_cast<std::uint32_t>(m_list->columnWidth(ColumnFrom));
    }
    placement.Save(m_alias); // failures are silent
}
