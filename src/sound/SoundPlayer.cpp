#include "sound/SoundPlayer.h"

#include "base/PendingRequest.h"

#include <atomic>
#include <canberra.h>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace {

// One playback: the finish callback (on a libcanberra thread) completes the
// request; the caller waits on it.
struct CPlayback
{
    CPendingRequest request;
    int nError = CA_SUCCESS; // written before Complete, read after a completed Wait
};

// Playbacks by id, so that the callback finds its playback only while its
// caller still holds it there: a callback for a playback that was never
// started or was given up finds nothing and does nothing.
std::mutex s_playbackMutex;
std::map<std::uint32_t, std::shared_ptr<CPlayback>> s_playbacks;

void OnFinished(ca_context*, std::uint32_t id, int errorCode, void*)
{
    std::shared_ptr<CPlayback> playback;
    {
        std::lock_guard<std::mutex> lock(s_playbackMutex);
        const auto found = s_playbacks.find(id);
        if (found == s_playbacks.end())
            return;
        playback = found->second;
        s_playbacks.erase(found);
    }
    playback->nError = errorCode;
    playback->request.Complete();
}

void Forget(std::uint32_t id)
{
    std::lock_guard<std::mutex> lock(s_playbackMutex);
    s_playbacks.erase(id);
}

// The process's one libcanberra context, made on first use. A context that
// may have talked to the sound server is never destroyed: destroying it
// unloads its backend while the backend's own threads may still run. After a
// failure that is not the sound's fault (no server, the server gone) the
// context is set aside, left as it is, and the next sound makes a new one.
std::mutex s_contextMutex;
ca_context* s_pContext = nullptr;
std::atomic<std::uint32_t> s_nextId{1};

ca_context* Context()
{
    std::lock_guard<std::mutex> lock(s_contextMutex);
    if (s_pContext == nullptr && ca_context_create(&s_pContext) >= 0)
        ca_context_change_props(s_pContext, CA_PROP_APPLICATION_NAME, "Postlark", nullptr);
    return s_pContext;
}

void SetContextAside(ca_context* context)
{
    std::lock_guard<std::mutex> lock(s_contextMutex);
    if (s_pContext == context)
        s_pContext = nullptr;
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
    case CA_ERROR_INVALID: return true;
    default: return false;
    }
}

enum class Outcome { Done, SoundError, Failed, Stopped };

// Plays with one property set and waits for the end.
Outcome PlayWith(const char* property, const std::string& value)
{
    ca_context* context = Context();
    if (context == nullptr)
        return Outcome::Failed;
    ca_proplist* props = nullptr;
    if (ca_proplist_create(&props) < 0)
        return Outcome::Failed;
    ca_proplist_sets(props, property, value.c_str());
    ca_proplist_sets(props, CA_PROP_CANBERRA_CACHE_CONTROL, "never");

    const std::uint32_t id = s_nextId++;
    auto playback = std::make_shared<CPlayback>();
    {
        std::lock_guard<std::mutex> lock(s_playbackMutex);
        s_playbacks[id] = playback;
    }
    Outcome outcome = Outcome::Done;
    const int started = ca_context_play_full(context, id, props, OnFinished, nullptr);
    ca_proplist_destroy(props);
    if (started < 0) {
        Forget(id);
        outcome = IsSoundError(started) ? Outcome::SoundError : Outcome::Failed;
    } else if (!playback->request.Wait()) {
        Forget(id);
        ca_context_cancel(context, id);
        return Outcome::Stopped;
    } else if (playback->nError != CA_SUCCESS) {
        outcome = IsSoundError(playback->nError) ? Outcome::SoundError : Outcome::Failed;
    }
    if (outcome == Outcome::Failed)
        SetContextAside(context);
    return outcome;
}

} // namespace

CSoundPlayer::Result CSoundPlayer::PlayFile(const std::string& path)
{
    switch (PlayWith(CA_PROP_MEDIA_FILENAME, path)) {
    case Outcome::Done: return Result::Played;
    case Outcome::Stopped: return Result::Stopped;
    case Outcome::Failed: return Result::Failed;
    case Outcome::SoundError: break;
    }
    switch (PlayWith(CA_PROP_EVENT_ID, "message-new-email")) {
    case Outcome::Done: return Result::PlayedDefault;
    case Outcome::Stopped: return Result::Stopped;
    default: return Result::Failed;
    }
}
