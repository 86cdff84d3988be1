/*
 * Shows a plain-text label as a clickable link and opens its target when it is clicked. Attach
 * must run once the text and target are set; until then SetTarget only stores the target and
 * FitToText does nothing. The mouse-over and visited flags choose the text colour, and every
 * change to them goes through ApplyColour. A left release inside the control calls OnClicked,
 * which opens the target through OpenTarget. A result above 32 marks the link visited; any other
 * code beeps and shows a warning whose reason comes from the kReasons table.
 */
#include "ui/HyperLink.h"

#include "ui/UiTexts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QMouseEvent>

#include <array>
#include <utility>

namespace {

// Reasons by error code.
constexpr std::array<std::pair<int, EUiText>, 13> kReasons = {{
    {0, EUiText::LinkError0},
    {2, EUiText::LinkErrorFileNotFound},
    {3, EUiText::LinkErrorPathNotFound},
    {5, EUiText::LinkErrorAccessDenied},
    {8, EUiText::LinkErrorOutOfMemory},
    {11, EUiText::LinkErrorBadFormat},
    {26, EUiText::LinkErrorShare},
    {27, EUiText::LinkErrorAssocIncomplete},
    {28, EUiText::LinkErrorDdeTimeout},
    {29, EUiText::LinkErrorDdeFail},
    {30, EUiText::LinkErrorDdeBusy},
    {31, EUiText::LinkErrorNoAssoc},
    {32, EUiText::LinkErrorDllNotFound},
}};

} // namespace

// The opener defaults to the desktop's URL handler; SetOpener can replace it.
CHyperLink::CHyperLink(const QString& text, QWidget* parent)
    : QLabel(parent)
    , m_opener([](const QUrl& url) { return QDesktopServices::openUrl(url); })
{
    // Plain text, so markup characters in the text or target are shown as written.
    setTextFormat(Qt::PlainText);
    setText(text);
    // Like a static text: top left unless the owner aligns it otherwise.
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // This start value holds until SetLinkColours, which falls back to Highlight, not Light, for
    // an invalid hover colour.
    m_hoverColour = palette().color(QPalette::Light);
}

void CHyperLink::SetTarget(const QString& target)
{
    m_target = target;
    // The tool-tip becomes the target only after Attach, which first shows m_tipText.
    if (m_attached) {
        FitToText();
        setToolTip(target);
    }
}

void CHyperLink::SetLinkColours(const QColor& link, const QColor& visited, const QColor& hover)
{
    m_linkColour = link;
    m_visitedColour = visited;
    m_hoverColour = hover.isValid() ? hover : palette().color(QPalette::Highlight);
    ApplyColour();
}

void CHyperLink::MarkVisited(bool visited)
{
    m_visited = visited;
    ApplyColour();
}

void CHyperLink::Attach()
{
    // When both the text and the target are empty, both stay empty.
    if (m_target.isEmpty())
        m_target = text();
    if (text().isEmpty())
        setText(m_target);
    QFont linkFont = font();
    linkFont.setUnderline(m_underline);
    setFont(linkFont);
    setCursor(Qt::PointingHandCursor);
    setToolTip(m_tipText);
    setFocusPolicy(Qt::ClickFocus);
    // Set before FitToText, which returns early while this flag is false.
    m_attached = true;
    FitToText();
    ApplyColour();
}

void CHyperLink::FitToText()
{
    if (!m_attached || !m_fitToText)
        return;
    // Example: a 200x40 label with a 80x16 text. With AlignLeft|AlignTop it becomes 80x16 at the
    // same top left. With AlignHCenter, shrink is 60, so the left edge moves right by 60. With
    // AlignVCenter, top and bottom each move in by 12.
    const QSize textSize = fontMetrics().size(Qt::TextSingleLine, text());
    QRect rect = geometry();
    const Qt::Alignment align = alignment();
    if (align & Qt::AlignVCenter)
        rect.adjust(0, (rect.height() - textSize.height()) / 2, 0,
                    -(rect.height() - textSize.height()) / 2);
    else
        rect.setHeight(textSize.height());
    if (align & Qt::AlignHCenter) {
        const int shrink = (rect.width() - textSize.width()) / 2;
        rect.adjust(shrink, 0, -shrink, 0);
    } else if (align & Qt::AlignRight) {
        rect.setLeft(rect.right() + 1 - textSize.width());
    } else {
        rect.setWidth(textSize.width());
    }
    // The fixed size keeps a layout from stretching the control back out.
    setFixedSize(rect.size());
    setGeometry(rect);
}

QColor CHyperLink::CurrentColour() const
{
    // Hover takes precedence over the visited colour.
    if (m_mouseOver)
        return m_hoverColour;
    return m_visited ? m_visitedColour : m_linkColour;
}

void CHyperLink::ApplyColour()
{
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, CurrentColour());
    setPalette(colours);
    update();
}

void CHyperLink::enterEvent(QEnterEvent* event)
{
    QLabel::enterEvent(event);
    m_mouseOver = true;
    ApplyColour();
}

void CHyperLink::leaveEvent(QEvent* event)
{
    QLabel::leaveEvent(event);
    m_mouseOver = false;
    ApplyColour();
}

// Losing focus clears the hover colour as leaving the control does.
void CHyperLink::focusOutEvent(QFocusEvent* event)
{
    QLabel::focusOutEvent(event);
    m_mouseOver = false;
    ApplyColour();
}

void CHyperLink::mousePressEvent(QMouseEvent* event)
{
    // The press is accepted here; the open waits for the release.
    event->accept();
}

void CHyperLink::mouseReleaseEvent(QMouseEvent* event)
{
    // A release outside the control, after dragging off it, opens nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        OnClicked();
}

void CHyperLink::OnClicked()
{
    // Cleared first, so the text afterwards shows the visited or link colour.
    m_mouseOver = false;
    const int result = OpenTarget(m_target);
    if (result > 32) {
        MarkVisited(true);
    } else {
        ApplyColour();
        QApplication::beep();
        ShowOpenError(result);
    }
}

int CHyperLink::OpenTarget(const QString& address)
{
    // An address with a colon is parsed strictly as written. Without one, fromUserInput decides,
    // so a path such as "/tmp/a" becomes a local file URL.
    const QUrl url = address.contains(QLatin1Char(':')) ? QUrl(address, QUrl::StrictMode)
                                                        : QUrl::fromUserInput(address);
    if (!url.isValid() || address.trimmed().isEmpty())
        return kFileNotFound;
    // The checks run in order: missing folder (3), then missing file (2), then unreadable file
    // (5).
    if (url.isLocalFile()) {
        const QFileInfo file(url.toLocalFile());
        if (!file.dir().exists())
            return kPathNotFound;
        if (!file.exists())
            return kFileNotFound;
        if (!file.isReadable())
            return kAccessDenied;
    }
    // kOpened (33) is the only success value returned.
    return m_opener(url) ? kOpened : kNoAssociation;
}

QString CHyperLink::OpenErrorText(int code)
{
    QString reason;
    // The loop scans every entry. A code not in the table, such as 7, gets the unknown-reason text
    // with its number.
    for (const auto& [known, text] : kReasons) {
        if (known == code)
            reason = UiText(text);
    }
    if (reason.isEmpty())
        reason = UiText(EUiText::LinkErrorUnknown).arg(code);
    return UiText(EUiText::LinkOpenFailed) + reason;
}

void CHyperLink::ShowOpenError(int code)
{
    QMessageBox box(QMessageBox::Warning, UiText(EUiText::AppTitle), OpenErrorText(code),
                    QMessageBox::Ok, window());
    box.setTextFormat(Qt::PlainText);
    // Blocks the link's own window (the about box), not the program's others.
    box.setWindowModality(Qt::WindowModal);
    box.exec();
}
