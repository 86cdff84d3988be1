#include "tray/QtShell.h"

#include "base/PendingRequest.h"
#include "engine/NewMailList.h"
#include "sound/SoundPlayer.h"
#include "tray/AccountFailureText.h"
#include "tray/NewMailNotice.h"
#include "tray/TrayIcon.h"
#include "tray/UrlHandOff.h"
#include "ui/NewMailRequest.h"

#include <QEventLoop>
#include <QMessageBox>
#include <QThread>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>

CQtShell::CQtShell(CTrayIcon& trayIcon, CUrlHandOff& urlHandOff)
    : m_trayIcon(trayIcon)
    , m_urlHandOff(urlHandOff)
{}

CQtShell::~CQtShell()
{
    // Boxes still open when the program ends (after Exit, whose stop released
    // their account threads) go with the shell that made them.
    for (const QPointer<QMessageBox>& box : m_openBoxes)
        delete box.data();
}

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
        if (!OnMainThread() && !m_runPosted) {
            m_runPosted = true;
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
            m_runPosted = false;
        }
        if (batch.empty())
            return;
        for (auto& request : batch)
            request();
    }
}

namespace {

// QTimer counts in int milliseconds: a stored interval of more than 24 days
// is cut to that.
int TimerMilliseconds(std::chrono::milliseconds period)
{
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(period.count(), 1, INT_MAX));
}

// The timer of `key` in `timers`, made on first use with `onTick` as its
// tick, which `receiver`'s thread runs.
template <class TKey, class FTick>
QTimer& TimerOf(std::map<TKey, std::unique_ptr<QTimer>>& timers, TKey key, QObject& receiver,
                FTick onTick)
{
    std::unique_ptr<QTimer>& timer = timers[key];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        QObject::connect(timer.get(), &QTimer::timeout, &receiver, onTick);
    }
    return *timer;
}

template <class TKey>
const QTimer* FindTimer(const std::map<TKey, std::unique_ptr<QTimer>>& timers, TKey key)
{
    const auto found = timers.find(key);
    return found == timers.end() ? nullptr : found->second.get();
}

} // namespace

QTimer& CQtShell::Timer(ECycleTimer timer)
{
    return TimerOf(m_timers, timer, m_context, [this, timer] {
        if (m_timerHandler)
            m_timerHandler(timer);
    });
}

QTimer& CQtShell::BlinkTimer(CTrayPresenter::EBlink blink)
{
    return TimerOf(m_blinks, blink, m_context,
                   [this, blink] { m_trayIcon.SetIcon(m_presenter.OnBlinkTick(blink)); });
}

void CQtShell::OnStateChanged(CheckerState state)
{
    Enqueue([this, state] { Apply(m_presenter.OnStateChanged(state)); });
}

void CQtShell::OnNewMailWaiting(bool waiting)
{
    Enqueue([this, waiting] { Apply(m_presenter.OnNewMailWaiting(waiting)); });
}

void CQtShell::StartTimer(ECycleTimer timer, std::chrono::milliseconds period)
{
    const int ms = TimerMilliseconds(period);
    Enqueue([this, timer, ms] { Timer(timer).start(ms); });
}

void CQtShell::StopTimer(ECycleTimer timer)
{
    Enqueue([this, timer] {
        if (const auto found = m_timers.find(timer); found != m_timers.end())
            found->second->stop();
    });
}

void CQtShell::Apply(const CTrayPresenter::CChange& change)
{
    ApplyToIcon(change);
    if (m_showFailure) {
        for (const CTrayPresenter::CFailureNotice& notice : change.notices)
            m_showFailure(notice);
    }
    if (m_onChange)
        m_onChange();
}

void CQtShell::ApplyToIcon(const CTrayPresenter::CChange& change)
{
    if (change.failingMark)
        m_trayIcon.SetFailingMark(*change.failingMark);
    if (change.icon)
        m_trayIcon.SetIcon(*change.icon);
    if (change.tooltip)
        m_trayIcon.SetTooltipText(*change.tooltip);
    for (CTrayPresenter::EBlink blink : change.stopBlinks) {
        if (const auto found = m_blinks.find(blink); found != m_blinks.end())
            found->second->stop();
    }
    for (CTrayPresenter::EBlink blink : change.startBlinks)
        BlinkTimer(blink).start(TimerMilliseconds(CTrayPresenter::kBlinkPeriod));
}

void CQtShell::KeepAccounts(const std::vector<std::string>& aliases)
{
    Enqueue([this, aliases] { Apply(m_presenter.KeepAccounts(aliases)); });
}

bool CQtShell::IsTimerActive(ECycleTimer timer) const
{
    const QTimer* found = FindTimer(m_timers, timer);
    return found != nullptr && found->isActive();
}

std::chrono::milliseconds CQtShell::TimerPeriod(ECycleTimer timer) const
{
    const QTimer* found = FindTimer(m_timers, timer);
    return std::chrono::milliseconds(found == nullptr ? 0 : found->interval());
}

bool CQtShell::IsBlinking(CTrayPresenter::EBlink blink) const
{
    const QTimer* found = FindTimer(m_blinks, blink);
    return found != nullptr && found->isActive();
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

namespace {

// One account's error box: a warning with an OK button, titled with the
// account's alias (the desktop adds the program's name). The text may be a
// server's reply: plain text, never markup.
QMessageBox* MakeErrorBox(const QString& title, const QString& message)
{
    auto* box = new QMessageBox(QMessageBox::Warning, title, message, QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_QuitOnClose, false);
    // A message box makes itself modal; this one blocks no other window.
    box->setWindowModality(Qt::NonModal);
    return box;
}

// A text for a log line: the alias is the user's and an error text may come
// from a server, so control characters (a line break that would fake a line
// of its own, terminal escapes) show as '?'.
std::string LogText(const std::string& text)
{
    std::string out = text;
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            c = '?';
    }
    return out;
}

// What the two threads share for one box. `box` is touched on the main
// thread only.
struct CErrorBoxState
{
    CPendingRequest request;
    QPointer<QMessageBox> box;
};

} // namespace

void CQtShell::ShowErrorBox(const std::string& alias, const CCheckFailure& failure)
{
    // An ordinary window on the main thread, not a modal loop: the boxes of
    // several accounts are open at once, each OK releases only its own
    // account thread, and no box keeps input from the new-mail windows, the
    // other boxes or the about box. The account check raises g_modalCount
    // while it waits here.
    std::string text = failure.text;
    if (const std::string hint = FailureHint(failure); !hint.empty())
        text += "\n" + hint;
    const QString message = QString::fromStdString(text);
    // A line break in an alias would be a title bar's business alone.
    const QString title = QString::fromStdString(LogText(alias));
    if (OnMainThread()) {
        ++m_errorBoxes;
        const std::unique_ptr<QMessageBox> box(MakeErrorBox(title, message));
        QEventLoop loop;
        QObject::connect(box.get(), &QDialog::finished, &loop, &QEventLoop::quit);
        box->show();
        loop.exec();
        return;
    }

    auto state = std::make_shared<CErrorBoxState>();
    QMetaObject::invokeMethod(
        &m_context,
        [this, state, title, message] {
            if (state->request.IsAbandoned())
                return;
            ++m_errorBoxes;
            QMessageBox* box = MakeErrorBox(title, message);
            state->box = box;
            std::erase_if(m_openBoxes, [](const QPointer<QMessageBox>& open) { return !open; });
            m_openBoxes.push_back(box);
            QObject::connect(box, &QDialog::finished, box, [state, box] {
                state->request.Complete();
                box->deleteLater();
            });
            box->show();
            box->raise();
        },
        Qt::QueuedConnection);
    if (state->request.Wait())
        return;
    // Stopped: nobody waits for the box any more.
    QMetaObject::invokeMethod(
        &m_context,
        [state] {
            if (state->box)
                state->box->reject();
        },
        Qt::QueuedConnection);
}

std::vector<int> CQtShell::ShowNewMailWindow(const std::shared_ptr<const CNewMailList>& list,
                                             const CNewMailWindowSettings& windowSettings)
{
    // A window of its own on the main thread, not a nested modal loop: the
    // windows of several accounts are open at once and each one releases
    // only its own account thread. Gives up on Stop like every request.
    SNewMailWindowOptions options;
    options.showSubject = windowSettings.showSubject;
    options.allowDelete = windowSettings.allowDelete;
    options.intervalMinutes = windowSettings.intervalMinutes;
    options.mailClient = windowSettings.mailClient;
    return CNewMailRequest::ShowAndWait(m_context, list, options, windowSettings.autoClose,
                                        m_launchMailer);
}

void CQtShell::PlaySound(const std::string& wavFile)
{
    // Played and waited for on the asking account thread itself; the main
    // thread is not involved. Ends early on Stop.
    CSoundPlayer::PlayFile(wavFile);
}

void CQtShell::NotifyNewMail(const std::string& alias, int newCount, const CNewMailList& list,
                             bool offerMailer)
{
    // The list belongs to the account thread: the notice copies what it needs.
    const CNewMailNotice notice = CNewMailNotice::Make(alias, newCount, list);
    const auto show = [this, notice, offerMailer] {
        if (m_showNotice)
            m_showNotice(notice, offerMailer);
    };
    if (OnMainThread())
        show();
    else
        QMetaObject::invokeMethod(&m_context, show, Qt::QueuedConnection);
}

void CQtShell::OnAccountChecked(const std::string& alias, const CAccountOutcome& outcome)
{
    // What the icon shows of the account, in order with the state reports.
    Enqueue([this, alias, outcome] { Apply(m_presenter.OnAccountChecked(alias, outcome)); });
    // One line per failed account for the desktop session's log, naming
    // the kind of failure as postlark-check does ("text (login refused)"): a
    // box is gone once closed, and "Ignore errors" shows none. A stopped
    // check failed on purpose and says nothing.
    if (outcome.failure && !outcome.Stopped())
        std::fprintf(stderr, "postlark: %s: %s\n", LogText(alias).c_str(),
                     LogText(FailureLogText(*outcome.failure)).c_str());
    const auto tell = [this, alias, outcome] {
        if (m_onChecked)
            m_onChecked(alias, outcome);
    };
    if (OnMainThread())
        tell();
    else
        QMetaObject::invokeMethod(&m_context, tell, Qt::QueuedConnection);
}

void CQtShell::HandOffUrl(const std::string& url)
{
    Serve([this, url] { m_urlHandOff.HandOffUrl(url); });
}
