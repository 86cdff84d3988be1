#include "ui/NewMailRequest.h"

#include "base/PendingRequest.h"
#include "engine/NewMailList.h"
#include "ui/NewMailWindow.h"

#include <QEventLoop>
#include <QPointer>
#include <QThread>

#include <memory>

namespace {

// What the two threads share for one window. `dialog` and `numbers` are
// touched on the main thread only; the waiter reads `numbers` only after a
// completed request, whose completion orders it after the write.
struct CWindowState
{
    CPendingRequest request;
    QPointer<CNewMailWindow> dialog;
    std::vector<int> numbers;
};

} // namespace

std::vector<int> CNewMailRequest::ShowAndWait(QObject& context,
                                              const std::shared_ptr<const CNewMailList>& list,
                                              const SNewMailWindowOptions& options, bool autoClose,
                                              std::function<void()> launchMailer)
{
    if (QThread::currentThread() == context.thread()) {
        CNewMailWindow dialog(*list, options);
        dialog.SetMailerLauncher(std::move(launchMailer));
        dialog.SetAutoClose(autoClose);
        QEventLoop loop;
        QObject::connect(&dialog, &QDialog::finished, &loop, &QEventLoop::quit);
        dialog.show();
        loop.exec();
        return dialog.DeleteNumbers();
    }

    auto state = std::make_shared<CWindowState>();
    QMetaObject::invokeMethod(
        &context,
        [state, list, options, autoClose, launchMailer = std::move(launchMailer)] {
            if (state->request.IsAbandoned())
                return;
            auto* dialog = new CNewMailWindow(*list, options);
            dialog->SetMailerLauncher(launchMailer);
            dialog->SetAutoClose(autoClose);
            state->dialog = dialog;
            QObject::connect(dialog, &QDialog::finished, dialog, [state, dialog] {
                state->numbers = dialog->DeleteNumbers();
                state->request.Complete();
                dialog->deleteLater();
            });
            dialog->show();
            dialog->raise();
        },
        Qt::QueuedConnection);

    if (state->request.Wait())
        return state->numbers;
    // Stopped: nobody waits for the window any more.
    QMetaObject::invokeMethod(
        &context,
        [state] {
            if (state->dialog)
                state->dialog->reject();
        },
        Qt::QueuedConnection);
    return {};
}
