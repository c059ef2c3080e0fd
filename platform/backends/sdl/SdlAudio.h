#pragma once

#include "platform/services/Audio.h"

#include <map>
#include <string>

typedef struct _Mix_Music Mix_Music;
struct Mix_Chunk;

namespace platform::sdl {

// Music and effects through SDL2_mixer. A machine without an audio device (a CI runner, a
// desktop whose sound server is down) gets a silent backend that accepts every call: the
// game must never fail or stall because it cannot be heard.
class MixerAudio : public AudioBackend {
  public:
    MixerAudio();
    ~MixerAudio() override;
    MixerAudio(const MixerAudio&) = delete;
    MixerAudio& operator=(const MixerAudio&) = delete;

    // Whether a device was opened (false: every call is a no-op).
    bool isAudible() const { return m_open; }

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

    bool m_open = false;
    bool m_initedSubsystem = false;
    int m_effectsVolume = 128;
    std::map<std::string, Mix_Music*> m_music;
    std::map<std::string, Mix_Chunk*> m_chunks;
    std::map<std::string, bool> m_bad;
};

} // namespace platform::sdl
