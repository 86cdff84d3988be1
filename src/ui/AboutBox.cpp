/*
 * Builds the about box: a picture drawn from its SVG into a sunken frame on the left, and on the
 * right the version, the comments, the mail and web links and the OK button. The links get their
 * targets, tool-tips and colours before Attach. The layout fixes the dialog's size, with the
 * comments wrapped to thirty average characters.
 */
#include "ui/AboutBox.h"

#include "ui/DialogText.h"
#include "ui/HyperLink.h"
#include "ui/UiPicture.h"
#include "ui/UiTexts.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace {

// The picture at its own size, 60 x 165, in a sunken frame.
QLabel* Picture(QWidget* parent)
{
    QSvgRenderer renderer(QStringLiteral(":/icons/%1.svg").arg(PICTURE_ABOUT));
    // The pixmap holds device pixels (at ratio 2, 120 x 330) but lays out as 60 x 165, so the
    // picture stays sharp on dense screens.
    const qreal ratio = parent->devicePixelRatioF();
    QPixmap pixmap(QSize(60, 165) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap's contents are undefined; cleared, the SVG's transparent parts show nothing
    // stray.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(0, 0, 60, 165));
    painter.end();
    auto* label = new QLabel(parent);
    label->setPixmap(pixmap);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setFixedSize(label->sizeHint());
    return label;
}

} // namespace

CAboutBox::CAboutBox(QWidget* parent)
    : QDialog(parent)
    , m_webLink(new CHyperLink(UiText(EUiText::AboutWebText), this))
    , m_mailLink(new CHyperLink(UiText(EUiText::AboutMailText), this))
{
    setWindowTitle(UiText(EUiText::AboutCaption));
    // Closing the box must not end the program when it is the last window open, as when only the
    // tray icon is left.
    setAttribute(Qt::WA_QuitOnClose, false);

    m_webLink->setObjectName(QStringLiteral("webLink"));
    m_mailLink->setObjectName(QStringLiteral("mailLink"));
    m_webLink->SetTarget(UiText(EUiText::AboutWebTarget));
    m_mailLink->SetTarget(UiText(EUiText::AboutMailTarget));
    m_webLink->SetLinkTip(m_webLink->text());
    m_mailLink->SetLinkTip(m_mailLink->text());
    for (CHyperLink* link : {m_webLink, m_mailLink})
        link->SetLinkColours(QColor(0, 0, 255), QColor(128, 0, 128), QColor(255, 0, 0));
    m_webLink->Attach();
    m_mailLink->Attach();

    auto* version =
        PlainLabel(UiText(EUiText::AboutVersion).arg(QStringLiteral(POSTLARK_VERSION)), this);
    auto* comments = PlainLabel(UiText(EUiText::AboutComments), this);
    comments->setWordWrap(true);
    auto* orVisit = PlainLabel(UiText(EUiText::AboutOrVisit), this);
    auto* ok = new QPushButton(UiText(EUiText::AboutOk), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* text = new QVBoxLayout;
    text->addWidget(version);
    text->addSpacing(12);
    text->addWidget(comments);
    text->addWidget(m_mailLink);
    text->addSpacing(4);
    text->addWidget(orVisit);
    text->addWidget(m_webLink);
    text->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    text->addLayout(buttons);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(Picture(this), 0, Qt::AlignTop);
    layout->addLayout(text, 1);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Wrapped text has no natural width, so this fixed one decides its line breaks and, with
    // SetFixedSize, the dialog's width.
    comments->setFixedWidth(fontMetrics().averageCharWidth() * 30);
}
