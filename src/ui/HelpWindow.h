#pragma once

#include <QUrl>
#include <QWidget>

class QPushButton;
class QTextBrowser;

// The help pages in a window of the program's own, for desktops where no
// browser opens them. The pages are our own local HTML (res/help): links
// between them and within a page are followed here; any other link (the web,
// mail) is handed to the desktop. Back and Forward walk the pages seen.
//
// One window for the program: Show brings the open one forward with the
// page asked for. Main thread only.
class CHelpWindow : public QWidget
{
    Q_OBJECT

public:
    explicit CHelpWindow(QWidget* parent = nullptr);

    // Opens `page` (a local file) in the program's help window, made on first
    // use, and brings it forward.
    static CHelpWindow& Show(const QString& page);
    // The program's help window, if one was made.
    static CHelpWindow* Instance();

    void Open(const QString& page);
    // The page and place shown now.
    QUrl Source() const;
    QTextBrowser& Browser() const { return *m_browser; }

    // Where a link goes: the help window itself follows a link to a local
    // page in the help folder or a place in the page; everything else goes
    // to the desktop.
    void OnLink(const QUrl& link);

protected:
    // Escape closes the window, as it does a box.
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool IsHelpPage(const QUrl& url) const;

    QTextBrowser* m_browser;
    QPushButton* m_back;
    QPushButton* m_forward;
    QString m_folder; // the help folder of the first page, with a trailing '/'
};
