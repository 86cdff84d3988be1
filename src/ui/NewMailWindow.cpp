#include "ui/NewMailWindow.h"

#include "engine/NewMailList.h"
#include "engine/SenderName.h"
#include "settings/NewMailPlacement.h"
#include "ui/DesktopActions.h"
#include "ui/DialogText.h"
#include "ui/UiPicture.h"
#include "ui/UiTexts.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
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
// the palette's mid tone over what the style painted. Every row is as high as
// one with the new-mail mark, a check box and a line of text with its
// descenders, plus the grid line: the list has uniform rows, whose height
// comes from the first row alone, and that may be one without the mark.
class CGridLineDelegate : public QStyledItemDelegate
{
public:
    CGridLineDelegate(int rowHeight, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_rowHeight(rowHeight)
    {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(std::max(size.height(), m_rowHeight));
        return size;
    }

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

private:
    const int m_rowHeight;
};

// The height of a full row of `list`: the mark, a check box and a line of
// text, as the style lays them out, and the grid line below them.
int FullRowHeight(const QTreeWidget& list)
{
    QStyleOptionViewItem option;
    option.initFrom(&list);
    option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration |
                      QStyleOptionViewItem::HasCheckIndicator;
    option.text = QStringLiteral("\u00c1gjpqy");
    option.decorationSize = list.iconSize();
    option.decorationPosition = QStyleOptionViewItem::Left;
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    const QSize size =
        list.style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), &list);
    const int lines =
        std::max({size.height(), list.fontMetrics().height(), list.iconSize().height(),
                  list.style()->pixelMetric(QStyle::PM_IndicatorHeight, &option, &list)});
    return lines + 1;
}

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
    m_hasStoredPlace = LoadPlacement();
    if (!m_hasStoredPlace && m_listForm)
        FitToContent();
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
    m_list->setItemDelegate(new CGridLineDelegate(FullRowHeight(*m_list), m_list));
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
    m_isNew.clear();
    for (int i = 0; i < list.GetCount(); ++i) {
        const CNewMailEntry* entry = list.GetAt(i);
        auto* row = new QTreeWidgetItem(m_list);
        // Item views draw their text as it is: mail text never becomes markup.
        row->setText(ColumnFrom, QString::fromStdString(SenderDisplayName(entry->GetSender())));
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
        m_isNew.push_back(entry->m_bNew);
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

bool CNewMailWindow::LoadPlacement()
{
    CNewMailPlacement placement;
    if (!placement.Load(m_alias))
        return false;
    const auto& w = placement.m_words;
    if (WindowPlacesAreKnown())
        move(static_cast<std::int32_t>(w[0]), static_cast<std::int32_t>(w[1]));
    if (!m_listForm)
        return true;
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
    return true;
}

void CNewMailWindow::FitToContent()
{
    // Widths in pixels of the widest sender and subject, each with the
    // margins the style gives a cell's text.
    const QFontMetrics metrics = m_list->fontMetrics();
    const int margin = 2 * (m_list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 4);
    int sender = metrics.horizontalAdvance(UiText(EUiText::NewMailFrom));
    int subject = metrics.horizontalAdvance(UiText(EUiText::NewMailSubject));
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = m_list->topLevelItem(i);
        sender = std::max(sender, metrics.horizontalAdvance(row->text(ColumnFrom)));
        subject = std::max(subject, metrics.horizontalAdvance(row->text(ColumnSubject)));
    }
    sender += margin;
    subject += margin;

    const QRect screenArea = screen() != nullptr ? screen()->availableGeometry() : QRect();
    // What the window needs beside the list's own contents: its margins,
    // the count above and the buttons below, the list's frame, header and
    // scroll bar.
    layout()->activate();
    const int frame = 2 * m_list->frameWidth();
    const int scrollBar = m_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const QMargins margins = layout()->contentsMargins();
    const int besideWidth = margins.left() + margins.right() + frame + scrollBar;
    const int besideHeight = sizeHint().height() - m_list->sizeHint().height() + frame +
                             m_list->header()->sizeHint().height();
    const int mark = m_list->columnWidth(ColumnMark);
    const int rows = m_list->topLevelItemCount();
    const int rowHeight = rows > 0 ? m_list->sizeHintForRow(0) : 0;

    // At most nine tenths of the screen's width and four fifths of its height
    // (the rest for the window's frame and the desktop's panels).
    const int maxWidth = screenArea.isEmpty() ? 16384 : screenArea.width() * 9 / 10;
    const int maxHeight = screenArea.isEmpty() ? 16384 : screenArea.height() * 4 / 5;
    const int width =
        std::clamp(besideWidth + mark + sender + subject, kMinWidth, std::max(kMinWidth, maxWidth));
    const int height =
        std::clamp(besideHeight + rows * rowHeight, kMinHeight, std::max(kMinHeight, maxHeight));
    resize(width, height);
    // The sender column as wide as its widest name where both columns fit;
    // where the screen is too narrow for both, the subjects keep at least
    // three fifths of what there is.
    const int room = width - besideWidth - mark;
    const int senderColumn = sender + subject <= room
                                 ? std::max(sender, 100)
                                 : std::clamp(sender, 100, std::max(100, room * 2 / 5));
    m_list->setColumnWidth(ColumnFrom, senderColumn);
}

void CNewMailWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_placed || event->spontaneous())
        return;
    m_placed = true;
    if (WindowPlacesAreKnown())
        Cascade();
    ScrollToFirstNew();
}

void CNewMailWindow::Cascade()
{
    const QRect screenArea = screen() != nullptr ? screen()->availableGeometry() : QRect();
    QPoint place = pos();
    // A window without a stored place opens in the middle of the screen, as
    // the first of a cascade.
    if (!m_hasStoredPlace && !screenArea.isEmpty())
        place = screenArea.center() - QPoint(width() / 2, height() / 2);
    // One title bar down and to the right for each window already there.
    const int step = std::max(24, style()->pixelMetric(QStyle::PM_TitleBarHeight));
    const auto taken = [this](const QPoint& point) {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* other = qobject_cast<CNewMailWindow*>(widget);
            if (other != nullptr && other != this && other->isVisible() &&
                (other->pos() - point).manhattanLength() < 4)
                return true;
        }
        return false;
    };
    for (int tries = 0; tries < 64 && taken(place); ++tries) {
        place += QPoint(step, step);
        // Off the screen's lower or right edge: on from its top left corner.
        if (!screenArea.isEmpty() && (place.x() + width() > screenArea.right() ||
                                      place.y() + height() > screenArea.bottom()))
            place = screenArea.topLeft() + QPoint(step * (tries % 4), 0);
    }
    move(place);
}

void CNewMailWindow::ScrollToFirstNew()
{
    if (!m_listForm)
        return;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        if (!m_isNew[static_cast<std::size_t>(i)])
            continue;
        // Older rows above it stay a scroll away; only "All" lists them.
        if (i > 0)
            m_list->scrollToItem(m_list->topLevelItem(i), QAbstractItemView::PositionAtTop);
        return;
    }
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
