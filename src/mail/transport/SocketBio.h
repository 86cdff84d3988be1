#pragma once

struct bio_st;

// An OpenSSL BIO over a connected socket that moves bytes with send(2) and
// recv(2) through SocketCalls, so a write to a peer that has gone never
// raises SIGPIPE: it fails with EPIPE like the plain layer's. OpenSSL's own
// socket BIO writes with write(2), which raises the signal and, at its
// default disposition, ends the whole program.
//
// The socket is not owned: freeing the BIO leaves it open. Non-blocking
// sockets are the rule here; a call that would block marks the BIO for a
// retry (SSL_ERROR_WANT_READ or SSL_ERROR_WANT_WRITE).
//
// A new BIO, or null when OpenSSL cannot make one.
bio_st* NewSocketBio(int hSocket);

// The errno of the last send or recv through pBio when it failed other than
// for "would block"; else 0. Lets the TLS layer report a broken
// connection as the system saw it (EPIPE, ECONNRESET).
int SocketBioLastError(bio_st* pBio);
