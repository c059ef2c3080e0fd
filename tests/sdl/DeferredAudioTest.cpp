// The audio device opens after the window's first frame: what the game asks for before then
// must still be heard once it opens, exactly as if the device had been there all along.
#include "SdlTestSupport.h"

#include "platform/backends/sdl/SdlAudio.h"
#include "platform/services/Audio.h"

#include <SDL_mixer.h>

#include <cstdint>
#include <functional>
#include <vector>

using namespace platform;
using namespace platform::sdl;
using namespace sdltest;

namespace {

// A second of quiet 16-bit stereo PCM as a WAV file, which the mixer plays as music.
void writeWav(const std::string& path) {
    const uint32_t rate = 22050, frames = rate;
    const uint32_t dataBytes = frames * 4;
    std::vector<uint8_t> b;
    b.reserve(44 + dataBytes);
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto tag = [&](const char* t) {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(t[i]));
    };
    tag("RIFF");
    u32(36 + dataBytes);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(1);
    u16(2);
    u32(rate);
    u32(rate * 4);
    u16(4);
    u16(16);
    tag("data");
    u32(dataBytes);
    for (uint32_t i = 0; i < frames; ++i) {
        const auto s = static_cast<uint16_t>(static_cast<int16_t>((i % 64) * 8 - 256));
        u16(s);
        u16(s);
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

class DeferredMixerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        m_dir =
            std::filesystem::temp_directory_path() / ("pb-sdl-audio-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
        music = (m_dir / "theme.wav").string();
        effect = (m_dir / "click.wav").string();
        writeWav(music);
        writeWav(effect);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    std::filesystem::path m_dir;
    std::string music, effect;
};

TEST_F(DeferredMixerTest, CallsBeforeTheDeviceOpensTakeEffectWhenItOpens) {
    struct Case {
        const char* name;
        std::function<void(MixerAudio&, const std::string&)> before;
        bool playing; // music playing (not paused) once the device is open
        int musicVolume;
    };
    const Case cases[] = {
        {"play", [](MixerAudio& m, const std::string& p) { m.playMusic(p, true); }, true,
         MIX_MAX_VOLUME},
        {"play then pause",
         [](MixerAudio& m, const std::string& p) {
             m.playMusic(p, true);
             m.pauseMusic();
         },
         false, MIX_MAX_VOLUME},
        {"pause then resume",
         [](MixerAudio& m, const std::string& p) {
             m.playMusic(p, false);
             m.pauseMusic();
             m.resumeMusic();
         },
         true, MIX_MAX_VOLUME},
        {"play then stop",
         [](MixerAudio& m, const std::string& p) {
             m.playMusic(p, true);
             m.stopMusic();
         },
         false, MIX_MAX_VOLUME},
        {"volume",
         [](MixerAudio& m, const std::string& p) {
             m.setMusicVolume(0.5f);
             m.preloadMusic(p);
             m.playMusic(p, true);
         },
         true, MIX_MAX_VOLUME / 2},
        {"nothing", [](MixerAudio&, const std::string&) {}, false, MIX_MAX_VOLUME},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MixerAudio mixer(MixerAudio::Open::Later);
        c.before(mixer, music);
        EXPECT_FALSE(mixer.isAudible());
        EXPECT_FALSE(mixer.isMusicPlaying());
        mixer.openDevice();
        ASSERT_TRUE(mixer.isAudible()) << Mix_GetError();
        EXPECT_EQ(mixer.isMusicPlaying(), c.playing);
        EXPECT_EQ(Mix_VolumeMusic(-1), c.musicVolume);
        EXPECT_EQ(mixer.undecodableCount(), 0u);
    }
}

TEST_F(DeferredMixerTest, EffectsWaitAndBrokenFilesAreStillReportedOnce) {
    MixerAudio mixer(MixerAudio::Open::Later);
    mixer.setEffectsVolume(0.25f);
    mixer.playEffect(effect);
    mixer.playEffect("/nonexistent/boom.wav");
    mixer.playEffect("/nonexistent/boom.wav");
    EXPECT_EQ(mixer.undecodableCount(), 0u); // nothing is decoded before the device opens
    mixer.openDevice();
    ASSERT_TRUE(mixer.isAudible());
    EXPECT_EQ(Mix_Playing(-1), 1);
    EXPECT_EQ(Mix_Volume(0, -1), MIX_MAX_VOLUME / 4);
    EXPECT_EQ(mixer.undecodableCount(), 1u);
    // A second call does not reopen or replay.
    mixer.openDevice();
    EXPECT_EQ(Mix_Playing(-1), 1);
}

TEST_F(DeferredMixerTest, NoDeviceMeansSilenceAndNothingKept) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    MixerAudio mixer(MixerAudio::Open::Later);
    mixer.playMusic(music, true);
    mixer.openDevice();
    EXPECT_FALSE(mixer.isAudible());
    EXPECT_FALSE(mixer.isMusicPlaying());
    mixer.playMusic(music, true); // still a harmless no-op
    mixer.playEffect(effect);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

// Through the window and the engine, as the intro screen does it: the music is asked for
// before the first frame and plays from the frame after it.
class WindowAudioTest : public WindowTest {};

TEST_F(WindowAudioTest, MusicAskedForBeforeTheFirstFramePlaysOnceItIsShown) {
    const std::string file = "intro.wav";
    writeWav((std::filesystem::path(FileUtils::getInstance().resourceRoot()) / file).string());
    Audio::getInstance().playBackgroundMusic(file, true);
    EXPECT_FALSE(window->isAudible()); // the window is up, nothing is shown yet
    window->renderFrame();
    window->present();
    EXPECT_FALSE(window->isAudible()); // the first frame did not wait for the device
    window->renderFrame();
    ASSERT_TRUE(window->isAudible());
    EXPECT_TRUE(window->mixer().isMusicPlaying());
    // From then on the calls reach the device directly.
    Audio::getInstance().pauseBackgroundMusic();
    EXPECT_FALSE(window->mixer().isMusicPlaying());
    Audio::getInstance().resumeBackgroundMusic();
    EXPECT_TRUE(window->mixer().isMusicPlaying());
    Audio::getInstance().stopBackgroundMusic();
}

} // namespace
