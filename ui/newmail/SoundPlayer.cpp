#include "SoundPlayer.h"

#include "PendingRequest.h"

#include <canberra.h>

namespace {

constexpr std::uint32_t kSoundId = 1;

// One playback: the finish callback (on a libcanberra thread) completes the
// request; the caller waits on it.
struct CPlayback
{
    CPendingRequest request;
    int nError = CA_SUCCESS; // written before Complete, read after a completed Wait
};

void OnFinished(ca_context*, std::uint32_t, int errorCode, void* userdata)
{
    auto* playback = static_cast<CPlayback*>(userdata);
    playback->nError = errorCode;
    playback->request.Complete();
}

// Errors that say the sound itself could not be played, so that the default
// sound may still play; the others (no driver, no server) end the attempt.
bool IsSoundError(int error)
{
    switch (error) {
    case CA_ERROR_NOTFOUND:
    case CA_ERROR_CORRUPT:
    case CA_ERROR_NOTSUPPORTED:
    case CA_ERROR_IO:
    case CA_ERROR_ACCESS:
    case CA_ERROR_TOOBIG:
    case CA_ERROR_INVALID:
        return true;
    default:
        return false;
    }
}

enum class Outcome { Done, SoundError, Failed, Stopped };

// Plays with one property set on a fresh context and waits for the end.
Outcome PlayWith(const char* property, const std::string& value)
{
    ca_context* context = nullptr;
    if (ca_context_create(&context) < 0)
        return Outcome::Failed;
    ca_context_change_props(context, CA_PROP_APPLICATION_NAME, "Postlark", nullptr);
    ca_proplist* props = nullptr;
    if (ca_proplist_create(&props) < 0) {
        ca_context_destroy(context);
        return Outcome::Failed;
    }
    ca_proplist_sets(props, property, value.c_str());
    ca_proplist_sets(props, CA_PROP_CANBERRA_CACHE_CONTROL, "never");

    CPlayback playback;
    Outcome outcome = Outcome::Done;
    const int started = ca_context_play_full(context, kSoundId, props, OnFinished, &playback);
    if (started < 0) {
        outcome = IsSoundError(started) ? Outcome::SoundError : Outcome::Failed;
    } else if (!playback.request.Wait()) {
        ca_context_cancel(context, kSoundId);
        outcome = Outcome::Stopped;
    } else if (playback.nError != CA_SUCCESS) {
        outcome = IsSoundError(playback.nError) ? Outcome::SoundError : Outcome::Failed;
    }
    ca_proplist_destroy(props);
    // Ends every outstanding playback of this context (its callback runs
    // before this returns), so `playback` is no longer referred to after it.
    ca_context_destroy(context);
    return outcome;
}

} // namespace

CSoundPlayer::Result CSoundPlayer::PlayFile(const std::string& path)
{
    switch (PlayWith(CA_PROP_MEDIA_FILENAME, path)) {
    case Outcome::Done:
        return Result::Played;
    case Outcome::Stopped:
        return Result::Stopped;
    case Outcome::Failed:
        return Result::Failed;
    case Outcome::SoundError:
        break;
    }
    switch (PlayWith(CA_PROP_EVENT_ID, "message-new-email")) {
    case Outcome::Done:
        return Result::PlayedDefault;
    case Outcome::Stopped:
        return Result::Stopped;
    default:
        return Result::Failed;
    }
}
