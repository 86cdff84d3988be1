/*
 * Answers SRV questions over UDP on the loopback address from a table of records per name that the
 * test fills. The constructor binds a UDP socket to a port the kernel picks, reads that port back
 * and starts Run on its own thread. The destructor signals an eventfd, which Run polls beside the
 * socket, then joins the thread and closes both descriptors. Run hands each datagram to Answer,
 * which parses one question, logs its lowercased name under the mutex, takes that name's records
 * only for an SRV question, and builds the reply. Serve and Answer both lowercase names, so
 * matching ignores case.
 */
#include "servers/SrvNameServer.h"

#include "servers/LoopbackSockets.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cstdint>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The DNS type code of SRV. A question of any other type gets NXDOMAIN, even for a served name.
constexpr std::uint16_t kTypeSrv = 33;
// The class written into every answer record; the class of the question is never checked.
constexpr std::uint16_t kClassIn = 1;

// Goes through unsigned char, so bytes above 127 never reach tolower as negative values.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Writes in network order, high byte first: 0xc00c gives the bytes 0xc0 then 0x0c. Bits above 16
// are dropped.
void Put16(std::string& out, unsigned value)
{
    out.push_back(static_cast<char>((value >> 8) & 0xff));
    out.push_back(static_cast<char>(value & 0xff));
}

// Reads two bytes in network order, for example 0x00 0x21 gives 33. The caller must make sure that
// at + 1 is inside the string.
unsigned Get16(const std::string& in, std::size_t at)
{
    return (static_cast<unsigned char>(in[at]) << 8) | static_cast<unsigned char>(in[at + 1]);
}

// `name` as DNS labels, ending in the root's empty label.
void PutName(std::string& out, const std::string& name)
{
    // Writes each dot-separated label as a length byte followed by its bytes, then one zero byte.
    // "mx.org" gives 2 m x 3 o r g 0. An empty name writes only the zero byte.
    std::size_t start = 0;
    while (start < name.size()) {
        std::size_t end = name.find('.', start);
        if (end == std::string::npos)
            end = name.size();
        out.push_back(static_cast<char>(end - start));
        out.append(name, start, end - start);
        // Steps past the dot. After the last label, start ends beyond the size and the loop stops.
        start = end + 1;
    }
    out.push_back('\0');
}

} // namespace

CSrvNameServer::CSrvNameServer()
{
    m_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    m_stop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // On any failure the constructor returns without a thread and with m_port still 0, so
    // Address() is empty and the destructor closes only what was opened.
    if (m_socket < 0 || m_stop < 0)
        return;
    // Port 0 lets the kernel choose; getsockname then reads back the port that was actually bound.
    sockaddr_in address = LoopbackAddress(0);
    socklen_t length = sizeof address;
    if (bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Run(); });
}

CSrvNameServer::~CSrvNameServer()
{
    // Only a started thread is signalled and joined. The signal has to come first, or poll in Run
    // would never wake and join would block.
    if (m_thread.joinable()) {
        SignalEvent(m_stop);
        m_thread.join();
    }
    if (m_socket >= 0)
        close(m_socket);
    if (m_stop >= 0)
        close(m_stop);
}

std::string CSrvNameServer::Address() const
{
    return m_port == 0 ? std::string() : "127.0.0.1:" + std::to_string(m_port);
}

void CSrvNameServer::Serve(const std::string& name, std::vector<CRecord> records)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replaces any records given earlier for the name. The lowercased key lets a question in any
    // case find it.
    m_records[Lower(name)] = std::move(records);
}

std::vector<std::string> CSrvNameServer::Questions() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy made under the lock, since the server thread may be appending at the same
    // time.
    return m_questions;
}

void CSrvNameServer::Run()
{
    for (;;) {
        pollfd waits[2] = {{m_socket, POLLIN, 0}, {m_stop, POLLIN, 0}};
        if (poll(waits, 2, -1) < 0)
            return;
        // The stop event is checked before the socket, so a pending stop ends the loop even when a
        // datagram is also waiting.
        if (waits[1].revents != 0)
            return;
        char buffer[1500];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t got = recvfrom(m_socket, buffer, sizeof buffer, 0,
                                     reinterpret_cast<sockaddr*>(&from), &length);
        // A failed or empty receive is skipped and the loop waits again.
        if (got <= 0)
            continue;
        const std::string reply = Answer(std::string(buffer, static_cast<std::size_t>(got)));
        // Queries that Answer cannot parse get no reply at all, so the client waits until its own
        // time-out.
        if (!reply.empty())
            sendto(m_socket, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from),
                   length);
    }
}

// Returns an empty string for a header shorter than 12 bytes, a question count (offset 4) other
// than one, a label over 63 bytes or one running past the end, or no room left for type and class.
// Compressed names are refused, because their first byte is above 63.
std::string CSrvNameServer::Answer(const std::string& query)
{
    // Header (12 bytes), then one question: its labels, type and class.
    if (query.size() < 12 || Get16(query, 4) != 1)
        return std::string();
    std::string name;
    std::size_t at = 12;
    while (at < query.size() && query[at] != '\0') {
        const auto label = static_cast<unsigned char>(query[at]);
        if (label > 63 || at + 1 + label > query.size())
            return std::string();
        if (!name.empty())
            name.push_back('.');
        name.append(query, at + 1, label);
        at += 1 + label;
    }
    // at is on the name's zero byte. That byte plus two for the type and two for the class make 5,
    // so questionEnd lies just past the class.
    if (at + 5 > query.size())
        return std::string();
    const std::size_t questionEnd = at + 5;
    const unsigned type = Get16(query, at + 1);
    name = Lower(name);

    std::vector<CRecord> records;
    bool known = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Every parsed question is logged, including ones answered NXDOMAIN and ones of another
        // type.
        m_questions.push_back(name);
        const auto found = m_records.find(name);
        // A served name with an empty record list is still known: the reply then has no error code
        // and no answers.
        if (found != m_records.end() && type == kTypeSrv) {
            records = found->second;
            known = true;
        }
    }

    // Copies the id so the client can match the reply to its query.
    std::string reply = query.substr(0, 2); // the query's id
    // A response, authoritative, recursion desired and available as asked;
    // NXDOMAIN (3) for a name it has no records of.
    const unsigned flags = 0x8000 | 0x0400 | (Get16(query, 2) & 0x0100) | 0x0080 | (known ? 0 : 3);
    Put16(reply, flags);
    Put16(reply, 1);
    Put16(reply, static_cast<unsigned>(records.size()));
    Put16(reply, 0);
    Put16(reply, 0);
    // Echoes the question byte for byte, in the case it was asked in.
    reply.append(query, 12, questionEnd - 12);
    for (const CRecord& record : records) {
        // A compression pointer to offset 12, where the echoed question's name begins, so no
        // answer repeats the name.
        Put16(reply, 0xc00c); // the name of the question
        Put16(reply, kTypeSrv);
        Put16(reply, kClassIn);
        // The 32-bit TTL is written as two 16-bit halves, 0 then 60, which makes 60 seconds.
        Put16(reply, 0);
        Put16(reply, 60); // TTL
        // The record data is built apart from the reply so that its length can be written before
        // it.
        std::string data;
        Put16(data, static_cast<unsigned>(record.priority));
        Put16(data, static_cast<unsigned>(record.weight));
        Put16(data, static_cast<unsigned>(record.port));
        // A target of "." is encoded as the lone root byte.
        PutName(data, record.target == "." ? std::string() : record.target);
        // Six bytes of numbers plus the name, so target "mx.org" gives 6 + 8 = 14.
        Put16(reply, static_cast<unsigned>(data.size()));
        reply += data;
    }
    return reply;
}
