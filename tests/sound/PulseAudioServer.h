#pragma once

#include <string>

// A PulseAudio daemon of its own for one test: a null sink (plays into
// nothing, in real time) and a native socket in a fresh directory, which
// PULSE_SERVER points libcanberra to. Started daemonized, so Start returns
// once the daemon is ready; stopped with "pulseaudio --kill" when the object
// goes. Test thread only.
class CPulseAudioServer
{
public:
    CPulseAudioServer() = default;
    ~CPulseAudioServer();
    CPulseAudioServer(const CPulseAudioServer&) = delete;
    CPulseAudioServer& operator=(const CPulseAudioServer&) = delete;

    // False with the reason when PulseAudio is missing or does not start.
    bool Start(std::string& strError);

private:
    std::string m_strRoot;
    bool m_bRunning = false;
};
