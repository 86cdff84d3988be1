#pragma once

#include "engine/AccountReporter.h"
#include "engine/CycleHost.h"
#include "tray/TrayPresenter.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class CUrlHandOff;
class CTrayIcon;
struct CNewMailNotice;

// The check engine's account reporter and cycle host in the tray program.
//
// Created on the main thread, which owns the tray icon, the timers and every
// window. The engine calls it from the main thread and from the check and
// account threads:
// - state reports and timer requests go into one queue that the main thread
//   works off in the order they were made: at once when the main thread makes
//   the request itself (after what other threads queued before it), else soon
//   after, from its event loop. So a Stop that follows the end of a check
//   always has the last word, whichever thread asked first. The presenter
//   (CTrayPresenter) turns the state reports into the icon's pictures,
//   tool-tips and blinks.
// - error boxes and new-mail windows are ordinary (non-modal) windows on the
//   main thread; the download hand-off runs there too. The asking thread
//   waits on a CPendingRequest that only its own box or window completes.
//   When the check is stopped first, the waiter gives up; the main thread
//   then drops the request without showing anything, or closes what it
//   showed for it.
class CQtShell : public CAccountReporter, public CCycleHost
{
public:
    using CTimerHandler = std::function<void(ECycleTimer timer)>;

    CQtShell(CTrayIcon& trayIcon, CUrlHandOff& urlHandOff);
    ~CQtShell() override;
    CQtShell(const CQtShell&) = delete;
    CQtShell& operator=(const CQtShell&) = delete;

    // Where the cycle's timer ticks go (the check cycle); set before any
    // timer starts.
    void SetTimerHandler(CTimerHandler handler) { m_timerHandler = std::move(handler); }
    // What "Launch mailer" in a new-mail window runs on the main thread (the
    // tray's Launch Mailer); set before any check starts.
    void SetMailerLauncher(std::function<void()> launcher) { m_launchMailer = std::move(launcher); }
    // Where new-mail notices go on the main thread (the desktop notifier),
    // with whether to offer the mail client; set before any check starts.
    using CNoticeHandler = std::function<void(const CNewMailNotice& notice, bool offerMailer)>;
    void SetNoticeHandler(CNoticeHandler handler) { m_showNotice = std::move(handler); }
    // Where the notices of accounts that start or stop failing go on the
    // main thread (the desktop notifier); set before any check starts.
    using CFailureHandler = std::function<void(const CTrayPresenter::CFailureNotice& notice)>;
    void SetFailureHandler(CFailureHandler handler) { m_showFailure = std::move(handler); }
    // What hears, on the main thread, that the checker's state or the new
    // mail waiting changed (after the icon has), and each account's outcome
    // as its check ends (the status window); set before any check starts.
    void SetChangeHandler(std::function<void()> handler) { m_onChange = std::move(handler); }
    using CCheckedHandler = std::function<void(const std::string& alias, const CAccountOutcome&)>;
    void SetCheckedHandler(CCheckedHandler handler) { m_onChecked = std::move(handler); }

    void OnStateChanged(CheckerState state) override;
    void OnNewMailWaiting(bool waiting) override;
    void StartTimer(ECycleTimer timer, std::chrono::milliseconds period) override;
    void StopTimer(ECycleTimer timer) override;
    // The box's title is the account's alias; a second line says more where
    // the failure's text alone misleads (FailureHint).
    void ShowErrorBox(const std::string& alias, const CCheckFailure& failure) override;
    std::vector<int> ShowNewMailWindow(const std::shared_ptr<const CNewMailList>& list,
                                       const CNewMailWindowSettings& windowSettings) override;
    void PlaySound(const std::string& wavFile) override;
    // Made into a notice on the asking thread, shown on the main thread; the
    // account thread does not wait for it.
    void NotifyNewMail(const std::string& alias, int newCount, const CNewMailList& list,
                       bool offerMailer) override;
    void HandOffUrl(const std::string& url) override;
    // A failed account's first error goes to standard error, with its alias;
    // the icon shows which accounts fail (CTrayPresenter), and the outcome
    // goes on to the main thread.
    void OnAccountChecked(const std::string& alias, const CAccountOutcome& outcome) override;

    // Main thread: carries out the queued state reports and timer requests now.
    void RunQueued();
    // Main thread: the accounts are now `aliases`; failing accounts that are
    // gone are forgotten (after the preferences).
    void KeepAccounts(const std::vector<std::string>& aliases);

    // Main thread, for tests and measurements.
    bool IsTimerActive(ECycleTimer timer) const;
    std::chrono::milliseconds TimerPeriod(ECycleTimer timer) const;
    bool IsBlinking(CTrayPresenter::EBlink blink) const;
    // Error boxes shown so far.
    int ErrorBoxCount() const { return m_errorBoxes; }

private:
    // Carries out what the presenter asks of the icon, on the main thread,
    // and tells the change handler.
    void Apply(const CTrayPresenter::CChange& change);
    void ApplyToIcon(const CTrayPresenter::CChange& change);

    bool OnMainThread() const;
    void Enqueue(std::function<void()> request);
    // Runs `work` on the main thread and waits for it; false when the check
    // was stopped first and the waiter gave up.
    bool Serve(std::function<void()> work);
    QTimer& Timer(ECycleTimer timer);
    QTimer& BlinkTimer(CTrayPresenter::EBlink blink);

    CTrayIcon& m_trayIcon;
    CUrlHandOff& m_urlHandOff;
    CTimerHandler m_timerHandler;
    std::function<void()> m_launchMailer;
    CNoticeHandler m_showNotice;
    CFailureHandler m_showFailure;
    std::function<void()> m_onChange;
    CCheckedHandler m_onChecked;
    // Receiver of the calls posted to the main thread; they die with it.
    QObject m_context;

    std::mutex m_mutex; // guards the two below
    std::deque<std::function<void()>> m_queue;
    bool m_runPosted = false;

    CTrayPresenter m_presenter;                                         // main thread
    std::map<ECycleTimer, std::unique_ptr<QTimer>> m_timers;            // main thread
    std::map<CTrayPresenter::EBlink, std::unique_ptr<QTimer>> m_blinks; // main thread
    int m_errorBoxes = 0;                                               // main thread
    // Error boxes shown for account threads; a closed one reads as null.
    std::vector<QPointer<QMessageBox>> m_openBoxes; // main thread
};
