#pragma once

#include "platform/services/Audio.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

typedef struct _Mix_Music Mix_Music;
struct Mix_Chunk;

namespace platform::sdl {

// Music and effects through SDL2_mixer. A machine without an audio device (a CI runner, a
// desktop whose sound server is down) gets a silent backend that accepts every call: the
// game must never fail or stall because it cannot be heard.
//
// Opening the device can wait (the window opens it once its first frame is on screen): until
// then the calls are remembered — the music asked for, paused or not, the volumes, what to
// preload and a few effects — and take effect when it opens.
class MixerAudio : public AudioBackend {
  public:
    enum class Open { Now, Later };
    explicit MixerAudio(Open when = Open::Now);
    ~MixerAudio() override;
    MixerAudio(const MixerAudio&) = delete;
    MixerAudio& operator=(const MixerAudio&) = delete;

    // Opens the device and plays what was asked for meanwhile. Only the first call tries.
    void openDevice();
    // Whether a device was opened (false: every call is a no-op, or waits for openDevice()).
    bool isAudible() const { return m_open; }
    // Whether music is playing (not paused) on the opened device.
    bool isMusicPlaying() const;

    void preloadMusic(const std::string& path) override;
    void playMusic(const std::string& path, bool loop) override;
    void stopMusic() override;
    void pauseMusic() override;
    void resumeMusic() override;
    void setMusicVolume(float volume) override;
    void preloadEffect(const std::string& path) override;
    void playEffect(const std::string& path) override;
    void setEffectsVolume(float volume) override;

    // Files the mixer could not decode (each logged once).
    size_t undecodableCount() const { return m_bad.size(); }

  private:
    Mix_Music* music(const std::string& path);
    Mix_Chunk* chunk(const std::string& path);

    // What was asked for before the device opened.
    struct Pending {
        std::optional<std::pair<std::string, bool>> music; // path, loop
        bool paused = false;
        std::optional<int> musicVolume;
        std::vector<std::string> preloadMusic, preloadEffects, effects;
    };
    bool waiting() const { return !m_tried; }

    bool m_open = false;
    bool m_tried = false;
    bool m_initedSubsystem = false;
    int m_effectsVolume = 128;
    Pending m_pending;
    std::map<std::string, Mix_Music*> m_music;
    std::map<std::string, Mix_Chunk*> m_chunks;
    std::map<std::string, bool> m_bad;
};

} // namespace platform::sdl
