#pragma once

#include <cstdint>
#include <string>

// A mouse for a Wayland compositor that has none (sway on its headless
// backend): a client of the wlr virtual-pointer protocol
// (zwlr_virtual_pointer_manager_v1), spoken directly on the compositor's
// socket, so that the tests need no tool for it. The device exists while the
// object does; a menu opened with it stays open until then.
// Used by the test's thread.
class CVirtualPointer
{
public:
    CVirtualPointer() = default;
    ~CVirtualPointer();
    CVirtualPointer(const CVirtualPointer&) = delete;
    CVirtualPointer& operator=(const CVirtualPointer&) = delete;

    // Connects to `runtimeDir`/`display` and makes the device. False with the reason.
    bool Connect(const std::string& runtimeDir, const std::string& display, std::string& error);
    // Moves to (x, y) of a layout `width` x `height` pixels large.
    bool MoveTo(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);
    // Presses and releases a button (Linux input codes: 0x110 left, 0x111 right).
    bool Click(std::uint32_t button);

    static constexpr std::uint32_t kLeft = 0x110;
    static constexpr std::uint32_t kRight = 0x111;

private:
    bool Send(std::uint32_t object, std::uint16_t opcode, const std::string& args);
    // Sends wl_display.sync and reads events until its callback is done.
    bool RoundTrip();
    std::uint32_t Now() const;

    int m_hSocket = -1;
    std::uint32_t m_nNextId = 2;
    std::uint32_t m_nPointer = 0;
    std::uint32_t m_nManagerName = 0;
};
