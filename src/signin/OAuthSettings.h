#pragma once

#include <chrono>
#include <cstddef>
#include <string>

// How the browser sign-in and its token source talk to a provider: their
// bounds, and where tests point them instead of the Internet. The program
// uses the defaults.
struct SOAuthSettings
{
    // A token endpoint's answer: its largest size, how long the connection
    // may take to be made, and the whole request.
    std::size_t maxReplyBytes = 64 * 1024;
    long connectTimeoutMs = 5000;
    long requestTimeoutMs = 15000;
    // How long the sign-in waits for the browser to come back, and for one
    // connection of the browser to send its request.
    std::chrono::milliseconds browserTimeLimit{5 * 60 * 1000};
    std::chrono::milliseconds requestReadLimit{5000};
    // The largest request the browser's redirection may be.
    std::size_t maxRequestBytes = 16 * 1024;

    // For tests only; empty in the program: the certificate authorities
    // trusted for the provider's endpoints instead of the system's (a PEM
    // file).
    std::string certificateAuthorities;
};
