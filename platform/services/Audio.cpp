/*
 * Keeps the state of music and effects and forwards commands to a replaceable backend. Play and
 * preload calls first turn the file name into a full path through resolve; an empty path means the
 * miss has been recorded, and the backend is not called. m_backend is not null between calls,
 * because the constructor and setBackend fall back to a silent one, so the methods use it
 * unchecked.
 */
#include "platform/services/Audio.h"

#include "platform/core/FileUtils.h"
#include "platform/services/AssetMisses.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

class SilentBackend : public AudioBackend {
  public:
    void playMusic(const std::string&, bool) override {}
    void stopMusic() override {}
    void pauseMusic() override {}
    void resumeMusic() override {}
    void setMusicVolume(float) override {}
    void playEffect(const std::string&) override {}
    void setEffectsVolume(float) override {}
};

// NaN needs its own test because every comparison with it is false, so std::clamp would hand it
// back unchanged. With old at 0.5, NaN gives 0.5, 1.7 gives 1 and -2 gives 0.
float clampVolume(float v, float old) {
    if (std::isnan(v)) return old;
    return std::clamp(v, 0.0f, 1.0f);
}

} // namespace

Audio::Audio() : m_backend(std::make_unique<SilentBackend>()) {}

Audio::~Audio() = default;

Audio& Audio::getInstance() {
    static Audio instance;
    return instance;
}

void Audio::setBackend(std::unique_ptr<AudioBackend> backend) {
    m_backend = backend ? std::move(backend) : std::make_unique<SilentBackend>();
    // A new backend knows nothing of earlier calls, so both volumes are sent again. A track that
    // was playing is not started on it.
    m_backend->setMusicVolume(m_music.volume);
    m_backend->setEffectsVolume(m_effectsVolume);
}

std::string Audio::resolve(const std::string& file) {
    std::optional<std::string> path = FileUtils::getInstance().fullPathForFilename(file);
    if (!path) {
        AssetMisses::record("sound", file);
        return std::string();
    }
    return *path;
}

void Audio::preloadBackgroundMusic(const std::string& file) {
    const std::string path = resolve(file);
    if (!path.empty()) m_backend->preloadMusic(path);
}

void Audio::playBackgroundMusic(const std::string& file, bool loop) {
    // The state holds the name as the caller gave it, not the resolved path.
    m_music.file = file;
    m_music.playing = true;
    m_music.paused = false;
    m_music.loop = loop;
    const std::string path = resolve(file);
    if (!path.empty()) m_backend->playMusic(path, loop);
}

void Audio::stopBackgroundMusic() {
    if (!m_music.playing && !m_music.paused) return;
    m_music.playing = false;
    m_music.paused = false;
    m_backend->stopMusic();
}

void Audio::pauseBackgroundMusic() {
    // playing stays true during a pause, so resuming only has to test and clear paused.
    if (!m_music.playing || m_music.paused) return;
    m_music.paused = true;
    m_backend->pauseMusic();
}

void Audio::resumeBackgroundMusic() {
    if (!m_music.paused) return;
    m_music.paused = false;
    m_backend->resumeMusic();
}

void Audio::setBackgroundMusicVolume(float volume) {
    m_music.volume = clampVolume(volume, m_music.volume);
    m_backend->setMusicVolume(m_music.volume);
}

void Audio::preloadEffect(const std::string& file) {
    const std::string path = resolve(file);
    if (!path.empty()) m_backend->preloadEffect(path);
}

void Audio::playEffect(const std::string& file) {
    m_played.push_back(file);
    const std::string path = resolve(file);
    if (!path.empty()) m_backend->playEffect(path);
}

void Audio::setEffectsVolume(float volume) {
    m_effectsVolume = clampVolume(volume, m_effectsVolume);
    m_backend->setEffectsVolume(m_effectsVolume);
}

std::vector<std::string> Audio::takePlayedEffects() {
    std::vector<std::string> out;
    out.swap(m_played);
    return out;
}

} // namespace platform
