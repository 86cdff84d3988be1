// The sound player against a PulseAudio of the test's own: a file plays to
// its end before the call returns, a file that cannot be played gives the
// desktop's new-mail sound, and a stop ends the wait and the sound at once.
#include "sound/SoundPlayer.h"

#include "PulseAudioServer.h"
#include "base/PendingRequest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <future>

namespace {

// What calls the test's playing off, as a stopped check calls off its
// account threads' waits.
std::atomic<bool> s_stopped{false};

bool IsStopped()
{
    return s_stopped.load();
}

// A mono 16-bit WAV file of `seconds` of a quiet square wave.
void WriteWav(const std::string& path, int seconds)
{
    const std::uint32_t rate = 8000;
    const std::uint32_t samples = rate * static_cast<std::uint32_t>(seconds);
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + samples * 2);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(samples * 2);
    for (std::uint32_t i = 0; i < samples; ++i)
        u16((i / 20) % 2 != 0 ? 0x0400 : 0xFC00);
}

class SoundPlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_stopped = false;
        std::string error;
        ASSERT_TRUE(m_pulse.Start(error)) << error;
        m_strDir = ::testing::TempDir();
    }

    CPulseAudioServer m_pulse;
    std::string m_strDir;
};

TEST_F(SoundPlayerTest, FilePlaysToItsEnd)
{
    const std::string wav = m_strDir + "/one-second.wav";
    WriteWav(wav, 1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CSoundPlayer::PlayFile(wav), CSoundPlayer::Result::Played);
    // The call returned after the sound, not when it was started.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
}

// The desktop's own sounds are Ogg Vorbis (.oga, .ogg), which the sound
// chooser offers beside WAV: one plays as itself, not as the default sound.
TEST_F(SoundPlayerTest, OggVorbisOfTheDesktopPlays)
{
    const std::string oga = "/usr/share/sounds/freedesktop/stereo/message.oga";
    ASSERT_TRUE(std::ifstream(oga).good())
        << oga << " is missing (sound-theme-freedesktop; scripts/install-deps.sh installs it)";
    EXPECT_EQ(CSoundPlayer::PlayFile(oga), CSoundPlayer::Result::Played);
}

TEST_F(SoundPlayerTest, UnplayableFileGivesDefaultSound)
{
    const std::string notSound = m_strDir + "/not-a-sound.wav";
    std::ofstream(notSound) << "this is text";
    for (const std::string& path : {m_strDir + "/missing.wav", notSound})
        EXPECT_EQ(CSoundPlayer::PlayFile(path), CSoundPlayer::Result::PlayedDefault) << path;
}

TEST_F(SoundPlayerTest, StopEndsTheWait)
{
    const std::string wav = m_strDir + "/long.wav";
    WriteWav(wav, 60);
    auto playing = std::async(std::launch::async, [&] {
        const CPendingRequest::CGiveUpScope giveUp(&IsStopped);
        return CSoundPlayer::PlayFile(wav);
    });
    // Still playing after a moment: it is the stop that ends it.
    ASSERT_EQ(playing.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    s_stopped = true;
    CPendingRequest::WakeAllForStop();
    EXPECT_EQ(playing.get(), CSoundPlayer::Result::Stopped);
}

} // namespace
