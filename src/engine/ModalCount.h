#pragma once

#include <atomic>
#include <cstdint>

// Modal windows and message boxes open right now, on any thread; the tray
// ignores clicks while it is not 0. Process-wide on purpose: it counts every
// such window of the program, whoever opened it (a check's error boxes and
// new-mail windows, the preferences sheet, the about box), and the tray asks
// it before each click and each menu.
extern std::atomic<std::int32_t> g_modalCount;

// Raises g_modalCount for as long as it lives.
class CModalCountGuard
{
public:
    CModalCountGuard() { ++g_modalCount; }
    ~CModalCountGuard() { --g_modalCount; }
    CModalCountGuard(const CModalCountGuard&) = delete;
    CModalCountGuard& operator=(const CModalCountGuard&) = delete;
};
