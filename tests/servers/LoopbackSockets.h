#pragma once

#include <netinet/in.h>
#include <string_view>

// The socket work the relays and scripted servers of the tests share, all
// on 127.0.0.1. Each call works on the caller's sockets from the caller's
// thread.

// 127.0.0.1:port.
sockaddr_in LoopbackAddress(unsigned port);

// A socket listening on 127.0.0.1 at a port the kernel picks, with room for
// `backlog` waiting connections; the port goes to `port`. -1 (and port 0)
// when none could be made.
int ListenOnLoopback(int backlog, unsigned& port);

// A socket (close-on-exec, blocking) connected to 127.0.0.1:port; -1 when
// none could be made or the connection was refused.
int ConnectToLoopback(unsigned port);

// Waits for the next connection on `listen` and accepts it with accept4's
// `flags`; -1 once the eventfd `stop` is signalled, or when the wait fails.
int AcceptUnlessStopped(int listen, int stop, int flags);

// Writes all of `bytes`, however many sends it takes; false when the peer
// has gone.
bool SendAll(int socket, std::string_view bytes);

// Signals the eventfd `event`: every poll on it wakes.
void SignalEvent(int event);
