#pragma once

#include <QString>

#include <functional>

class QWidget;

// The few places where the dialogs hand control to the desktop: message
// boxes, the open-file chooser and the help page. Each goes through a
// replaceable handler so that tests can see what would be shown, and choose
// a file, without a window that blocks.
class CDialogHooks
{
public:
    using MessageHandler =
        std::function<void(QWidget* parent, const QString& caption, const QString& text)>;
    // Gives the chosen path, or an empty text when the user cancelled.
    using OpenFileHandler =
        std::function<QString(QWidget* parent, const QString& initialPath, const QString& filter)>;
    using HelpHandler = std::function<void()>;

    // A modal box with `text` as plain text, an OK button and no icon.
    static void ShowMessage(QWidget* parent, const QString& caption, const QString& text);
    // The open-file chooser, starting at `initialPath`; `filter` in Qt's
    // "Name (*.ext)" form.
    static QString ChooseOpenFile(QWidget* parent, const QString& initialPath,
                                  const QString& filter);
    // Opens the help page in the user's language with the desktop's browser.
    static void OpenHelp();

    // An empty handler puts the real one back.
    static void SetMessageHandler(MessageHandler handler);
    static void SetOpenFileHandler(OpenFileHandler handler);
    static void SetHelpHandler(HelpHandler handler);
};
