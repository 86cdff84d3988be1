#include "tray/QtShell.h"

#include "engine/CheckerGlobals.h"
#include "engine/NewMailList.h"
#include "engine/PendingRequest.h"
#include "sound/SoundPlayer.h"
#include "tray/TrayIcon.h"
#include "tray/UrlHandOff.h"
#include "ui/NewMailRequest.h"

#include <QMessageBox>
#include <QThread>

#include <algorithm>
#include <climits>

CQtShell::CQtShell(CTrayIcon& trayIcon, CUrlHandOff& urlHandOff)
    : m_trayIcon(trayIcon)
    , m_urlHandOff(urlHandOff)
{}

CQtShell::~CQtShell() = default;

bool CQtShell::OnMainThread() const
{
    return QThread::currentThread() == m_context.thread();
}

void CQtShell::Enqueue(std::function<void()> request)
{
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(std::move(request));
        if (!OnMainThread() && !m_bRunPosted) {
            m_bRunPosted = true;
            post = true;
        }
    }
    if (OnMainThread())
        RunQueued();
    else if (post)
        QMetaObject::invokeMethod(
            &m_context, [this] { RunQueued(); }, Qt::QueuedConnection);
}

void CQtShell::RunQueued()
{
    for (;;) {
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            batch.swap(m_queue);
            m_bRunPosted = false;
        }
        if (batch.empty())
            return;
        for (auto& request : batch)
            request();
    }
}

QTimer& CQtShell::Timer(int timerId)
{
    std::unique_ptr<QTimer>& timer = m_timers[timerId];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        QObject::connect(timer.get(), &QTimer::timeout, &m_context, [this, timerId] {
            if (m_timerHandler)
                m_timerHandler(timerId);
        });
    }
    return *timer;
}

void CQtShell::SetIcon(int iconId)
{
    Enqueue([this, iconId] { m_trayIcon.SetIcon(iconId); });
}

void CQtShell::SetTooltipText(unsigned stringId)
{
    Enqueue([this, stringId] { m_trayIcon.SetTooltipText(stringId); });
}

void CQtShell::StartTimer(int timerId, std::chrono::milliseconds period)
{
    // QTimer counts in int milliseconds: a stored interval of more than
    // 24 days is cut to that.
    const int ms =
        static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(period.count(), 1, INT_MAX));
    Enqueue([this, timerId, ms] { Timer(timerId).start(ms); });
}

void CQtShell::StopTimer(int timerId)
{
    Enqueue([this, timerId] {
        if (const auto found = m_timers.find(timerId); found != m_timers.end())
            found->second->stop();
    });
}

bool CQtShell::IsTimerActive(int timerId) const
{
    const auto found = m_timers.find(timerId);
    return found != m_timers.end() && found->second->isActive();
}

std::chrono::milliseconds CQtShell::TimerPeriod(int timerId) const
{
    const auto found = m_timers.find(timerId);
    return std::chrono::milliseconds(found == m_timers.end() ? 0 : found->second->interval());
}

bool CQtShell::Serve(std::function<void()> work)
{
    if (OnMainThread()) {
        work();
        return true;
    }
    auto request = std::make_shared<CPendingRequest>();
    // The work holds copies of what it shows, never the waiter's stack: a
    // request whose waiter gave up is skipped, and one that was already shown
    // when the waiter left only completes into the void.
    QMetaObject::invokeMethod(
        &m_context,
        [request, work = std::move(work)] {
            if (request->IsAbandoned())
                return;
            work();
            request->Complete();
        },
        Qt::QueuedConnection);
    return request->Wait();
}

void CQtShell::ShowErrorBox(const std::string& text)
{
    Serve([this, message = QString::fromStdString(text)] {
        ++m_nErrorBoxes;
        // The text may be a server's reply: plain text, never markup.
        QMessageBox box(QMessageBox::Warning, QString(), message, QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    });
}

std::vector<int> CQtShell::ShowNewMailWindow(const CNewMailList& list, bool autoClose)
{
    // A window of its own on the main thread, not a nested modal loop: the
    // windows of several accounts are open at once and each one releases
    // only its own account thread. Gives up on Stop like every request.
    SNewMailWindowOptions options;
    options.bShowSubject = g_notifyMode.m_bShowSubject;
    options.bAllowDelete = g_notifyMode.m_bAllowDelete;
    options.nIntervalMinutes = g_options.m_nInterval;
    options.strMailClient = g_options.GetMailClient();
    return CNewMailRequest::ShowAndWait(m_context, list, options, autoClose, m_launchMailer);
}

void CQtShell::PlaySound(const std::string& wavFile)
{
    // Played and waited for on the asking account thread itself; the main
    // thread is not involved. Ends early on Stop.
    CSoundPlayer::PlayFile(wavFile);
}

void CQtShell::HandOffUrl(const std::string& url)
{
    Serve([this, url] { m_urlHandOff.HandOffUrl(url); });
}
