#pragma once

#include <QColor>
#include <QLabel>
#include <QUrl>

#include <functional>

// A clickable text that opens a target (a web or mailto: address) through the
// desktop: drawn in link colours (link, visited, hover), underlined, with the
// pointing-hand cursor and a tool-tip, and sized to its text. A failed open
// beeps and shows a warning box "Unable to open hyperlink:" with the reason.
//
// General: it knows nothing of the about box, which sets its target, tip and
// colours. The visible text is always plain text.
//
// Main thread only.
class CHyperLink : public QLabel
{
    Q_OBJECT

public:
    explicit CHyperLink(const QString& text, QWidget* parent = nullptr);

    // Before Attach only stores the target; afterwards also fits the control
    // to its text and makes the target the tool-tip.
    void SetTarget(const QString& target);
    QString Target() const { return m_target; }
    // The tool-tip text that Attach shows.
    void SetLinkTip(const QString& tip) { m_tipText = tip; }
    // An invalid hover colour means the palette's highlight colour.
    void SetLinkColours(const QColor& link, const QColor& visited, const QColor& hover);
    void MarkVisited(bool visited);

    // Takes up the control's text and target, font, size, cursor and tool-tip.
    // An empty target becomes the text; an empty text becomes the target.
    void Attach();
    // Resizes the control to its text, keeping the side its alignment names.
    void FitToText();

    // The colour the text is drawn in now.
    QColor CurrentColour() const;
    bool IsVisited() const { return m_visited; }
    bool IsMouseOver() const { return m_mouseOver; }

    // Opens an address; a result above 32 is success, any other value one of
    // the error codes that ErrorReason knows.
    int OpenTarget(const QString& address);
    // The box for a failed open, with the reason for `code`.
    void ShowOpenError(int code);
    // "Unable to open hyperlink:", an empty line and the reason for `code`.
    static QString OpenErrorText(int code);

    // What opens a URL; the desktop's handler unless a test replaces it.
    using COpener = std::function<bool(const QUrl&)>;
    void SetOpener(COpener opener) { m_opener = std::move(opener); }

    // The click (mouse release over the control); public for keyboard use.
    void OnClicked();

    static constexpr int kOpened = 33;
    static constexpr int kFileNotFound = 2;
    static constexpr int kPathNotFound = 3;
    static constexpr int kAccessDenied = 5;
    static constexpr int kNoAssociation = 31;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void ApplyColour();

    QColor m_linkColour{0, 0, 238};
    QColor m_visitedColour{85, 26, 139};
    QColor m_hoverColour;
    bool m_mouseOver = false;
    bool m_visited = false;
    bool m_underline = true;
    bool m_fitToText = true;
    bool m_attached = false;
    QString m_target;
    QString m_tipText;
    COpener m_opener;
};
