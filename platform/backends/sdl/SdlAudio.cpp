#include "platform/backends/sdl/SdlAudio.h"

#include "platform/services/Log.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>

namespace platform::sdl {

namespace {
// Effects overlap (a cascade clears many runs at once); more channels than that is noise.
constexpr int kChannels = 16;

int toMixerVolume(float v) {
    if (!std::isfinite(v)) v = 0;
    return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * MIX_MAX_VOLUME));
}
} // namespace

MixerAudio::MixerAudio(Open when) {
    if (when == Open::Now) openDevice();
}

void MixerAudio::openDevice() {
    if (m_tried) return;
    m_tried = true;
    Pending pending = std::move(m_pending);
    m_pending = {};
    if (!SDL_WasInit(SDL_INIT_AUDIO)) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            log("no audio device, playing silently: %s", SDL_GetError());
            return;
        }
        m_initedSubsystem = true;
    }
    Mix_Init(MIX_INIT_MP3 | MIX_INIT_OGG);
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        log("no audio device, playing silently: %s", Mix_GetError());
        Mix_Quit();
        return;
    }
    m_open = true;
    Mix_AllocateChannels(kChannels);
    Mix_Volume(-1, m_effectsVolume);
    if (pending.musicVolume) Mix_VolumeMusic(*pending.musicVolume);
    for (const std::string& path : pending.preloadMusic)
        music(path);
    for (const std::string& path : pending.preloadEffects)
        chunk(path);
    if (pending.music) {
        playMusic(pending.music->first, pending.music->second);
        if (pending.paused) pauseMusic();
    }
    for (const std::string& path : pending.effects)
        playEffect(path);
}

bool MixerAudio::isMusicPlaying() const {
    return m_open && Mix_PlayingMusic() && !Mix_PausedMusic();
}

MixerAudio::~MixerAudio() {
    if (m_open) {
        Mix_HaltMusic();
        Mix_HaltChannel(-1);
        for (auto& [path, m] : m_music)
            Mix_FreeMusic(m);
        for (auto& [path, c] : m_chunks)
            Mix_FreeChunk(c);
        Mix_CloseAudio();
        Mix_Quit();
    }
    if (m_initedSubsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

Mix_Music* MixerAudio::music(const std::string& path) {
    if (!m_open || path.empty() || m_bad.count(path)) return nullptr;
    if (auto it = m_music.find(path); it != m_music.end()) return it->second;
    Mix_Music* m = Mix_LoadMUS(path.c_str());
    if (!m) {
        m_bad[path] = true;
        log("cannot play music %s: %s", path.c_str(), Mix_GetError());
        return nullptr;
    }
    m_music[path] = m;
    return m;
}

Mix_Chunk* MixerAudio::chunk(const std::string& path) {
    if (!m_open || path.empty() || m_bad.count(path)) return nullptr;
    if (auto it = m_chunks.find(path); it != m_chunks.end()) return it->second;
    Mix_Chunk* c = Mix_LoadWAV(path.c_str());
    if (!c) {
        m_bad[path] = true;
        log("cannot play sound %s: %s", path.c_str(), Mix_GetError());
        return nullptr;
    }
    m_chunks[path] = c;
    return c;
}

void MixerAudio::preloadMusic(const std::string& path) {
    if (waiting()) {
        m_pending.preloadMusic.push_back(path);
        return;
    }
    music(path);
}

void MixerAudio::playMusic(const std::string& path, bool loop) {
    if (waiting()) {
        m_pending.music.emplace(path, loop);
        m_pending.paused = false;
        return;
    }
    if (Mix_Music* m = music(path)) Mix_PlayMusic(m, loop ? -1 : 1);
}

void MixerAudio::stopMusic() {
    if (waiting()) m_pending.music.reset();
    if (m_open) Mix_HaltMusic();
}

void MixerAudio::pauseMusic() {
    if (waiting()) m_pending.paused = true;
    if (m_open) Mix_PauseMusic();
}

void MixerAudio::resumeMusic() {
    if (waiting()) m_pending.paused = false;
    if (m_open) Mix_ResumeMusic();
}

void MixerAudio::setMusicVolume(float volume) {
    if (waiting()) m_pending.musicVolume = toMixerVolume(volume);
    if (m_open) Mix_VolumeMusic(toMixerVolume(volume));
}

void MixerAudio::preloadEffect(const std::string& path) {
    if (waiting()) {
        m_pending.preloadEffects.push_back(path);
        return;
    }
    chunk(path);
}

void MixerAudio::playEffect(const std::string& path) {
    // An effect asked for before the device opened is still heard, a moment late; more than
    // the channels could play at once would not be.
    if (waiting()) {
        if (m_pending.effects.size() < static_cast<size_t>(kChannels))
            m_pending.effects.push_back(path);
        return;
    }
    if (Mix_Chunk* c = chunk(path)) {
        Mix_VolumeChunk(c, m_effectsVolume);
        // All channels busy is not an error worth a line: the effect is simply not heard.
        Mix_PlayChannel(-1, c, 0);
    }
}

void MixerAudio::setEffectsVolume(float volume) {
    m_effectsVolume = toMixerVolume(volume);
    if (m_open) Mix_Volume(-1, m_effectsVolume);
}

} // namespace platform::sdl
