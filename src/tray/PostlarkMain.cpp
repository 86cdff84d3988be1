#include "tray/TrayApplication.h"

#include <csignal>

int main(int argc, char* argv[])
{
    // A server that hangs up on us must not end the program through SIGPIPE:
    // the sockets send with MSG_NOSIGNAL, and this covers any write that does
    // not. Programs started from here get the default back (QProcess resets it).
    std::signal(SIGPIPE, SIG_IGN);
    return CTrayApplication().Run(argc, argv);
}
