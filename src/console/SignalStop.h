#pragma once

#include <csignal>
#include <thread>

class CStopSignal;

// For as long as it lives, SIGINT and SIGTERM raise `stop` instead of ending
// the program, at any moment, also in the middle of a check: the check that
// has `stop` as its own ends as Stop ends a check of the tray program, and
// whoever waits on the stop's descriptor wakes.
//
// No handler runs: the two signals are blocked in the thread that makes it
// (so in every thread made after it, which inherits the mask) and read from
// a signalfd by a thread of its own, which raises `stop`. Nothing therefore
// has to be async-signal-safe. Make it before any other thread: a thread
// made earlier would take the signals with their default action. Ending it
// ends that thread and gives the making thread its mask back; a signal that
// came meanwhile then takes its default action.
//
// Made and destroyed on the main thread; `stop` must outlive it.
class CSignalStop
{
public:
    explicit CSignalStop(CStopSignal& stop);
    ~CSignalStop();
    CSignalStop(const CSignalStop&) = delete;
    CSignalStop& operator=(const CSignalStop&) = delete;

    // False when the signal descriptor or the thread could not be had: the
    // signals then keep their default action (the mask is given back).
    bool IsUsable() const { return m_thread.joinable(); }

private:
    void Run();

    CStopSignal& m_stop;
    sigset_t m_signals{};
    sigset_t m_previous{};
    int m_signalFile = -1; // signalfd for SIGINT and SIGTERM
    int m_quit = -1;       // eventfd: the thread's own end
    std::thread m_thread;
};
