#pragma once

#include <memory>
#include <string>
#include <vector>

namespace platform {

// Plays the sounds; paths are full paths of resources that exist.
class AudioBackend {
  public:
    virtual ~AudioBackend() = default;
    virtual void preloadMusic(const std::string&) {}
    virtual void playMusic(const std::string& path, bool loop) = 0;
    virtual void stopMusic() = 0;
    virtual void pauseMusic() = 0;
    virtual void resumeMusic() = 0;
    virtual void setMusicVolume(float volume) = 0;
    virtual void preloadEffect(const std::string&) {}
    virtual void playEffect(const std::string& path) = 0;
    virtual void setEffectsVolume(float volume) = 0;
};

// Background music and sound effects. The state is kept here whatever the backend (silent by
// default), so the headless dump and the tests can read it. A sound the resources do not have
// is recorded as an asset miss and still counts as played.
class Audio {
  public:
    struct MusicState {
        std::string file;
        bool playing = false;
        bool paused = false;
        bool loop = false;
        float volume = 1.0f;
    };

    Audio();
    ~Audio();
    static Audio& getInstance();

    // Null restores the silent backend.
    void setBackend(std::unique_ptr<AudioBackend> backend);

    void preloadBackgroundMusic(const std::string& file);
    void playBackgroundMusic(const std::string& file, bool loop = false);
    void stopBackgroundMusic();
    void pauseBackgroundMusic();
    void resumeBackgroundMusic();
    // Volumes are clamped to 0..1.
    void setBackgroundMusicVolume(float volume);
    float getBackgroundMusicVolume() const { return m_music.volume; }

    void preloadEffect(const std::string& file);
    void playEffect(const std::string& file);
    void setEffectsVolume(float volume);
    float getEffectsVolume() const { return m_effectsVolume; }

    const MusicState& music() const { return m_music; }
    // Effects played since the last take, oldest first.
    std::vector<std::string> takePlayedEffects();

  private:
    // Full path of the sound, or empty after recording the miss.
    std::string resolve(const std::string& file);

    std::unique_ptr<AudioBackend> m_backend;
    MusicState m_music;
    float m_effectsVolume = 1.0f;
    std::vector<std::string> m_played;
};

} // namespace platform
