/*
 * Keeps at most one top-level help window, held in a QPointer that turns null when the window,
 * deleted on close, is destroyed, so the next Show makes a new one. Open records the folder of the
 * page it opens in m_folder. OnLink resolves each clicked link against the page shown, follows it
 * in the browser only when it names an existing .html file directly in that folder, drops any
 * other local file, and hands the rest to QDesktopServices. The Back and Forward buttons follow
 * the browser's history signals.
 */
#include "ui/HelpWindow.h"

#include "ui/UiTexts.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

// The program's one help window; it deletes itself when closed.
QPointer<CHelpWindow> g_helpWindow;

} // namespace

CHelpWindow::CHelpWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(UiText(EUiText::HelpCaption));
    setObjectName(QStringLiteral("help"));

    m_browser = new QTextBrowser(this);
    // Every link comes to OnLink, which decides where it goes.
    m_browser->setOpenLinks(false);
    m_browser->setOpenExternalLinks(false);
    connect(m_browser, &QTextBrowser::anchorClicked, this, &CHelpWindow::OnLink);

    m_back = new QPushButton(UiText(EUiText::HelpBack), this);
    m_forward = new QPushButton(UiText(EUiText::HelpForward), this);
    auto* close = new QPushButton(UiText(EUiText::HelpClose), this);
    m_back->setEnabled(false);
    m_forward->setEnabled(false);
    connect(m_back, &QPushButton::clicked, m_browser, &QTextBrowser::backward);
    connect(m_forward, &QPushButton::clicked, m_browser, &QTextBrowser::forward);
    connect(m_browser, &QTextBrowser::backwardAvailable, m_back, &QPushButton::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, m_forward, &QPushButton::setEnabled);
    connect(close, &QPushButton::clicked, this, &QWidget::close);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_back);
    buttons->addWidget(m_forward);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_browser, 1);
    layout->addLayout(buttons);
    resize(720, 600);
}

CHelpWindow& CHelpWindow::Show(const QString& page)
{
    if (!g_helpWindow) {
        g_helpWindow = new CHelpWindow;
        g_helpWindow->setAttribute(Qt::WA_DeleteOnClose);
    }
    CHelpWindow& window = *g_helpWindow;
    window.Open(page);
    if (window.isMinimized())
        window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window.show();
    window.raise();
    window.activateWindow();
    return window;
}

CHelpWindow* CHelpWindow::Instance()
{
    return g_helpWindow.data();
}

void CHelpWindow::Open(const QString& page)
{
    const QFileInfo file(page);
    // Set on each Open, not by following links, so links keep the folder of the page last opened.
    m_folder = file.absolutePath() + QLatin1Char('/');
    m_browser->setSource(QUrl::fromLocalFile(file.absoluteFilePath()));
}

QUrl CHelpWindow::Source() const
{
    return m_browser->source();
}

bool CHelpWindow::IsHelpPage(const QUrl& url) const
{
    if (!url.isLocalFile() || m_folder.isEmpty())
        return false;
    const QFileInfo file(url.toLocalFile());
    // Example: with m_folder "/a/help/", "/a/help/b.HTML" that exists passes; "/a/help/sub/b.html"
    // and "/a/help/b.txt" do not.
    return file.absolutePath() + QLatin1Char('/') == m_folder &&
           file.suffix().compare(QLatin1String("html"), Qt::CaseInsensitive) == 0 && file.isFile();
}

void CHelpWindow::OnLink(const QUrl& link)
{
    // A link within the pages is written relative to the page ("#idle",
    // "postlark.zh_CN.html"); it is read against the page shown.
    const QUrl target = m_browser->source().resolved(link);
    if (IsHelpPage(target)) {
        m_browser->setSource(target);
        return;
    }
    // Local files outside the help folder, or not pages, are dropped, not handed to the desktop.
    if (target.isLocalFile())
        return; // nothing of ours outside the help folder
    QDesktopServices::openUrl(target);
}

void CHelpWindow::keyPressEvent(QKeyEvent* event)
{
    // Only Escape with no modifier closes; any other key goes to QWidget.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
