#pragma once

#include <cstdint>
#include <string>

// Holds the mail records of one account (what its last check listed, and
// what the download agent handed on) for one check, across every thread and
// every process of the user: the tray program and `postlark-check --watch`
// may check the same account at the same moment, and unless each loads the
// record the other saved, both announce the same mail. A check holds it from
// loading a record to saving it.
//
// The lock is one byte of the file records.lock beside the store
// (CStorePaths::RecordLockFile), at an offset that the alias gives (without
// regard to the case of its ASCII letters, as aliases compare), taken as an
// open file description lock (F_OFD_SETLK): two threads of one process
// exclude each other as two processes do, and the kernel lets go of it when
// its holder closes the file or dies. One file for every account, so no
// file name is made from an alias and none is left behind by a removed
// account.
//
// A waiter sleeps in poll() on an inotify watch of the file, which wakes it
// when a holder closes the file, and on its thread's stop descriptor
// (CThreadStopScope), which ends the wait at once. A holder that dies may
// still hold the byte for a moment after its close is reported (the kernel
// reports the close before it drops the locks), so a waiter also tries
// again every kRetryAfterDeath. Holders only load and save records, each of
// which the store's own waits bound (CStoreDatabase::kBusyTimeout), so a
// wait that outlasts two of those (a holder held up under SIGSTOP, say)
// goes on without the lock, as every check did before there was one.
//
// Made, held and destroyed on one check thread.
class CAccountRecordLock
{
public:
    enum class EState {
        Held,     // the account's records are this check's until the object goes
        Stopped,  // the thread's stop was raised before the lock was had: the
                  // check must neither load nor save a record
        Unlocked, // no lock could be had (no lock file, no inotify, the wait
                  // outlasted its bound): the check goes on without one
    };

    // Takes the lock of `alias`, waiting while another check holds it.
    explicit CAccountRecordLock(const std::string& alias);
    // Lets go: the byte is unlocked before the file is closed, so that the
    // close a waiter is woken by comes after the lock is free.
    ~CAccountRecordLock();
    CAccountRecordLock(const CAccountRecordLock&) = delete;
    CAccountRecordLock& operator=(const CAccountRecordLock&) = delete;

    EState GetState() const { return m_state; }
    bool IsStopped() const { return m_state == EState::Stopped; }

    // Where in the lock file the byte of `alias` lies.
    static std::int64_t OffsetOf(const std::string& alias);

    // Called on the waiting thread whenever it starts to wait for another
    // holder; null for none. Lets a test know that a check is waiting. Set it
    // while no check runs.
    static void SetWaitObserver(void (*observer)());

private:
    int m_file = -1;
    std::int64_t m_offset = 0;
    EState m_state = EState::Unlocked;
};
