#pragma once

#include <string>

// Plays a sound file through libcanberra and waits until it has finished.
// When the file cannot be played (missing, unreadable, not a sound), the
// desktop's default new-mail sound ("message-new-email") plays instead.
// Without a sound system the call fails at once.
//
// Called on an account thread; any number at once (they share the process's
// one libcanberra context, made on first use and kept). The wait ends early,
// cancelling the sound, when the caller's work is called off (the calling
// thread's CPendingRequest::CGiveUpScope, woken by WakeAllForStop).
class CSoundPlayer
{
public:
    enum class Result { Played, PlayedDefault, Failed, Stopped };

    static Result PlayFile(const std::string& path);
};
