/*
 * Speaks the Wayland wire protocol by hand on a Unix socket. Connect asks for the registry and
 * uses RoundTrip to collect globals until the virtual-pointer manager's name is known. It then
 * binds the manager and creates the pointer. MoveTo and Click send pointer requests, close each
 * group with a frame, and confirm it with RoundTrip. Object ids are handed out in sequence from
 * m_nNextId. Each wait for incoming data gives up after 10 seconds.
 */
#include "support/VirtualPointer.h"

#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The Wayland wire format: every argument is a 32-bit word in host order;
// a string is its length with the NUL, then its bytes padded to a word.
std::string Word(std::uint32_t value)
{
    return std::string(reinterpret_cast<const char*>(&value), 4);
}

// For the manager's 31-character name this gives length word 32, then the 31 bytes and one NUL, 36
// bytes in all. A text whose length is already a multiple of four gets four NULs: one terminator
// and three padding.
std::string Text(const std::string& text)
{
    std::string out = Word(static_cast<std::uint32_t>(text.size() + 1)) + text;
    out.append(4 - text.size() % 4, '\0');
    return out;
}

// Gives 0 when fewer than four bytes remain at `at`, so a short body reads as zeros instead of
// past its end.
std::uint32_t ReadWord(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    if (at + 4 <= bytes.size())
        std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

constexpr std::uint32_t kDisplay = 1;
constexpr std::uint32_t kRegistry = 2;
const char kManagerInterface[] = "zwlr_virtual_pointer_manager_v1";

} // namespace

CVirtualPointer::~CVirtualPointer()
{
    if (m_hSocket >= 0)
        ::close(m_hSocket);
}

// Milliseconds of the steady clock cut to 32 bits, so the value wraps about every 49.7 days.
std::uint32_t CVirtualPointer::Now() const
{
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

bool CVirtualPointer::Send(std::uint32_t object, std::uint16_t opcode, const std::string& args)
{
    // The header is the object id, then the total size in the upper 16 bits and the opcode in the
    // lower; get_registry with its one argument gives size 12 and the word 0x000C0001.
    const auto size = static_cast<std::uint32_t>(8 + args.size());
    const std::string message = Word(object) + Word(size << 16 | opcode) + args;
    return ::send(m_hSocket, message.data(), message.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(message.size());
}

bool CVirtualPointer::RoundTrip()
{
    const std::uint32_t callback = m_nNextId++;
    if (!Send(kDisplay, 0 /* sync */, Word(callback)))
        return false;
    std::string buffer;
    for (;;) {
        // Consumes every complete message in the buffer; a partial one stays until more bytes
        // arrive.
        while (buffer.size() >= 8) {
            const std::uint32_t object = ReadWord(buffer, 0);
            const std::uint32_t sizeAndOpcode = ReadWord(buffer, 4);
            const std::size_t size = sizeAndOpcode >> 16;
            if (size < 8 || buffer.size() < size)
                break;
            const std::string body = buffer.substr(8, size - 8);
            buffer.erase(0, size);
            if (object == callback)
                return true;
            // Only two events matter here. An error on the display ends the round trip as failed,
            // and a registry global for the manager records its name; all other events are
            // dropped.
            if (object == kDisplay && (sizeAndOpcode & 0xffff) == 0)
                return false; // wl_display.error
            if (object == kRegistry && (sizeAndOpcode & 0xffff) == 0) {
                // global(name, interface, version)
                const std::uint32_t length = ReadWord(body, 4);
                // The body holds the global's name, the string length counting its NUL, then the
                // string. length - 1 bytes are compared with the whole name, so a prefix or a
                // longer name does not match.
                if (length > 0 && 8 + length <= body.size() &&
                    body.compare(8, length - 1, kManagerInterface) == 0)
                    m_nManagerName = ReadWord(body, 0);
            }
        }
        pollfd fd = {m_hSocket, POLLIN, 0};
        // No data within 10 seconds, or a closed or failing socket, fails the round trip.
        if (::poll(&fd, 1, 10000) <= 0)
            return false;
        char chunk[4096];
        const ssize_t got = ::recv(m_hSocket, chunk, sizeof chunk, 0);
        if (got <= 0)
            return false;
        buffer.append(chunk, static_cast<std::size_t>(got));
    }
}

bool CVirtualPointer::Connect(const std::string& runtimeDir, const std::string& display,
                              std::string& error)
{
    m_hSocket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::string path = runtimeDir + "/" + display;
    // The path must fit sun_path together with its terminating NUL.
    if (m_hSocket < 0 || path.size() >= sizeof address.sun_path) {
        error = "no socket for " + path;
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::connect(m_hSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = "cannot connect to " + path;
        return false;
    }
    // Ids 1 and 2 are the display and the registry, so the first sync callback gets 3.
    m_nNextId = 3;
    if (!Send(kDisplay, 1 /* get_registry */, Word(kRegistry)) || !RoundTrip()) {
        error = "the compositor did not list its globals";
        return false;
    }
    if (m_nManagerName == 0) {
        error = std::string("the compositor offers no ") + kManagerInterface;
        return false;
    }
    const std::uint32_t manager = m_nNextId++;
    m_nPointer = m_nNextId++;
    // registry.bind(name, interface, version, id), then
    // create_virtual_pointer(seat: none, the compositor's default; id).
    if (!Send(kRegistry, 0,
              Word(m_nManagerName) + Text(kManagerInterface) + Word(1) + Word(manager)) ||
        !Send(manager, 0, Word(0) + Word(m_nPointer)) || !RoundTrip()) {
        error = "the compositor refused the virtual pointer";
        return false;
    }
    return true;
}

bool CVirtualPointer::MoveTo(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                             std::uint32_t height)
{
    return Send(m_nPointer, 1 /* motion_absolute */,
                Word(Now()) + Word(x) + Word(y) + Word(width) + Word(height)) &&
           Send(m_nPointer, 4 /* frame */, "") && RoundTrip();
}

bool CVirtualPointer::Click(std::uint32_t button)
{
    // Press (state 1) and release (state 0) go in separate frames, and each is confirmed by a
    // round trip before the next is sent.
    return Send(m_nPointer, 2 /* button */, Word(Now()) + Word(button) + Word(1)) &&
           Send(m_nPointer, 4 /* frame */, "") && RoundTrip() &&
           Send(m_nPointer, 2 /* button */, Word(Now()) + Word(button) + Word(0)) &&
           Send(m_nPointer, 4 /* frame */, "") && RoundTrip();
}
