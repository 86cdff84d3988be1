/*
 * Sends each of three desktop actions, message box, open-file chooser and help page, through a
 * file-scope std::function handler: when one is set it is called in place of the real action. Each
 * Set function moves a new handler in; an empty std::function tests false, which puts the real
 * action back. The real box and chooser hold a CModalCountGuard for as long as they are open.
 */
#include "ui/DialogHooks.h"

#include "engine/ModalCount.h"
#include "ui/DesktopActions.h"
#include "ui/UiTexts.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {

// The handlers in use; main thread only, like the widgets.
CDialogHooks::MessageHandler g_messageHandler;
CDialogHooks::OpenFileHandler g_openFileHandler;
CDialogHooks::HelpHandler g_helpHandler;

void RealMessage(QWidget* parent, const QString& caption, const QString& text)
{
    // The guard spans exec, so the count stays raised for as long as the box is open.
    CModalCountGuard modal;
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    // The OK button takes the program's own text for it.
    box.button(QMessageBox::Ok)->setText(UiText(EUiText::SheetOk));
    // Blocks its parent (the sheet or a dialog of it), not the new-mail
    // windows and error boxes of a check that runs meanwhile.
    box.setWindowModality(Qt::WindowModal);
    box.exec();
}

QString RealOpenFile(QWidget* parent, const QString& initialPath, const QString& filter)
{
    CModalCountGuard modal;
    QFileDialog dialog(parent, UiText(EUiText::OpenFileCaption), initialPath, filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setWindowModality(Qt::WindowModal);
    // Cancel, or accepting with no file, gives the empty text that the handler type defines as
    // cancelled.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

} // namespace

void CDialogHooks::ShowMessage(QWidget* parent, const QString& caption, const QString& text)
{
    if (g_messageHandler)
        g_messageHandler(parent, caption, text);
    else
        RealMessage(parent, caption, text);
}

QString CDialogHooks::ChooseOpenFile(QWidget* parent, const QString& initialPath,
                                     const QString& filter)
{
    // A set handler answers in place of the chooser, so no window opens.
    return g_openFileHandler ? g_openFileHandler(parent, initialPath, filter)
                             : RealOpenFile(parent, initialPath, filter);
}

void CDialogHooks::OpenHelp()
{
    if (g_helpHandler)
        g_helpHandler();
    else
        OpenHelpPage();
}

void CDialogHooks::SetMessageHandler(MessageHandler handler)
{
    g_messageHandler = std::move(handler);
}

void CDialogHooks::SetOpenFileHandler(OpenFileHandler handler)
{
    g_openFileHandler = std::move(handler);
}

void CDialogHooks::SetHelpHandler(HelpHandler handler)
{
    g_helpHandler = std::move(handler);
}
