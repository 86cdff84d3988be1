#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

// One step of a scripted dialogue (POP3 or IMAP): what the client must say next, or
// what the server does next. A script reads as the conversation it stands for:
//
//     { Server("+OK ready\r\n"),
//       Client("USER bob\r\n"), Server("+OK\r\n"),
//       Client("LIST \r\n"),    ServerSplit("+OK\r\n1 5\r\n.\r\n", {9, 11}) }
//
// Built on the test's thread, then only read by the server's thread.
class CDialogueStep
{
public:
    enum EKind {
        EXPECT_LINE,  // read one line (up to LF) from the client; it must equal m_strBytes
        SEND,         // write m_strBytes in one go
        SEND_PIECES,  // write m_strBytes cut at m_arrCuts, each piece read by the client on its own
        STALL,        // send nothing until the client closes or the server stops
        CLOSE,        // end the connection (FIN) here
        SEND_ENDLESS, // write m_strBytes once, then m_strRepeat for ever
        HANG_UP,      // close the socket at once, reading nothing more
        TRICKLE,      // write m_strBytes once, then m_strRepeat after every m_pause, for ever
        START_TLS,    // run the server's side of a TLS handshake; the rest goes inside it
        CLOSE_BARE,   // CLOSE, but inside TLS without close_notify first
    };

    EKind m_eKind = SEND;
    std::string m_strBytes;
    std::string m_strRepeat;
    std::vector<std::size_t> m_arrCuts;
    std::chrono::milliseconds m_pause{0};
};

// The lines a script expects from the client, in order: what the server's
// command log holds when the client kept to the script and sent no more.
std::vector<std::string> ClientLines(const std::vector<CDialogueStep>& script);

// The client must send exactly this line, its CR LF included.
CDialogueStep Client(std::string strLine);
// The server sends these bytes, as one write.
CDialogueStep Server(std::string strBytes);
// The server sends these bytes in pieces, cut before each offset of arrCuts
// (ascending, inside the text). With a client layer from the server
// (CScriptedLineServer::MakeClientLayer), each piece is written only once the
// client has read everything before it, so each client read ends at a cut.
CDialogueStep ServerSplit(std::string strBytes, std::vector<std::size_t> arrCuts);
// ServerSplit with a cut before every byte: the client reads one byte at a time.
CDialogueStep ServerDrip(std::string strBytes);
// The server goes quiet.
CDialogueStep Stall();
// The server closes its side of the connection.
CDialogueStep CloseConnection();
// As CloseConnection, but a TLS session just stops, without close_notify, as
// when the server's process ends (Courier's TLS wrapper does this).
CDialogueStep CloseWithoutNotify();
// The server closes the socket itself, as one that logs an idle session out:
// the client's next write still goes out but is answered with a reset, and a
// write after that meets a broken connection (EPIPE).
CDialogueStep HangUp();
// The server sends strFirst, then strRepeat again and again, until the
// client goes away or the server stops.
CDialogueStep ServerEndless(std::string strFirst, std::string strRepeat);
// The server switches to TLS here, as after its yes to STLS or STARTTLS,
// with the certificate given to CScriptedLineServer::OfferStartTls.
CDialogueStep ServerStartsTls();
// ServerEndless with a pause before each repeat: a server that keeps every
// wait of the client alive, one small piece just inside each time-out.
CDialogueStep ServerTrickle(std::string strFirst, std::string strRepeat,
                            std::chrono::milliseconds pause);
