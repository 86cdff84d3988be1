#pragma once

#include "ui/UiTexts.h"

#include <QDialog>

class CHyperLink;

// The about box: the picture, the program's name and version, an invitation
// to send comments and two links, one that writes an e-mail to the makers and
// one that opens their web site. The targets are among the windows' words
// (EUiText::AboutWebTarget, EUiText::AboutMailTarget); each link's tool-tip is
// its own visible text.
//
// Main thread only; the About command shows it as an ordinary window, one at
// a time. Every new box starts with both links unvisited.
class CAboutBox : public QDialog
{
    Q_OBJECT

public:
    explicit CAboutBox(QWidget* parent = nullptr);

private:
    CHyperLink* m_webLink;
    CHyperLink* m_mailLink;
};
