/*
 * Plays music and effects through a mixer library loaded at run time, and stays silent when the
 * library or the device is missing. Until openDevice() runs, calls are stored in m_pending;
 * openDevice() then replays them through the same public methods, which by that time reach the
 * mixer directly. Loaded files are cached by path and freed in the destructor, while paths that
 * fail to load are remembered so they are not tried again. Every use of mix() needs m_open,
 * because the function table behind it is null before that.
 */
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

// The mixer library is opened when the audio device is, after the first frame is on screen:
// it brings a dozen decoders' libraries with it that the window does not need to start.
struct MixerApi {
    // decltype only reads the type from the header and never calls the function, so these members
    // create no link-time dependency on the mixer library.
    decltype(&::Mix_AllocateChannels) AllocateChannels = nullptr;
    decltype(&::Mix_CloseAudio) CloseAudio = nullptr;
    decltype(&::Mix_FreeChunk) FreeChunk = nullptr;
    decltype(&::Mix_FreeMusic) FreeMusic = nullptr;
    decltype(&::Mix_HaltChannel) HaltChannel = nullptr;
    decltype(&::Mix_HaltMusic) HaltMusic = nullptr;
    decltype(&::Mix_Init) Init = nullptr;
    decltype(&::Mix_LoadMUS) LoadMUS = nullptr;
    decltype(&::Mix_LoadWAV_RW) LoadWAV_RW = nullptr;
    decltype(&::Mix_OpenAudio) OpenAudio = nullptr;
    decltype(&::Mix_PauseMusic) PauseMusic = nullptr;
    decltype(&::Mix_PausedMusic) PausedMusic = nullptr;
    decltype(&::Mix_PlayChannelTimed) PlayChannelTimed = nullptr;
    decltype(&::Mix_PlayMusic) PlayMusic = nullptr;
    decltype(&::Mix_PlayingMusic) PlayingMusic = nullptr;
    decltype(&::Mix_Quit) Quit = nullptr;
    decltype(&::Mix_ResumeMusic) ResumeMusic = nullptr;
    decltype(&::Mix_Volume) Volume = nullptr;
    decltype(&::Mix_VolumeChunk) VolumeChunk = nullptr;
    decltype(&::Mix_VolumeMusic) VolumeMusic = nullptr;
};

// F is deduced from the table member, so each pointer is cast to exactly its declared type. A
// missing symbol leaves f null and returns false.
template <class F> bool loadFunction(void* lib, F& f, const char* name) {
    f = reinterpret_cast<F>(SDL_LoadFunction(lib, name));
    return f != nullptr;
}

// Null (logged once) when the library or one of its functions is missing.
const MixerApi* openMixerLibrary() {
    // The static initialiser runs once per process, so a failure is remembered as well as a
    // success. The library stays loaded, which keeps the returned pointers valid.
    static const MixerApi* api = []() -> const MixerApi* {
        static MixerApi loaded;
        void* lib = nullptr;
        for (const char* name : {"libSDL2_mixer-2.0.so.0", "libSDL2_mixer.so", "SDL2_mixer.dll",
                                 "libSDL2_mixer-2.0.0.dylib"})
            if ((lib = SDL_LoadObject(name))) break;
        if (!lib) {
            log(LogLevel::Warning, "no audio mixer library, playing silently: %s", SDL_GetError());
            return nullptr;
        }
        auto load = [lib](auto& f, const char* name) { return loadFunction(lib, f, name); };
        bool ok = true;
        // load() stands before "&& ok" so that it still runs after an earlier failure; one missing
        // function is enough to reject the whole table.
        ok = load(loaded.AllocateChannels, "Mix_AllocateChannels") && ok;
        ok = load(loaded.CloseAudio, "Mix_CloseAudio") && ok;
        ok = load(loaded.FreeChunk, "Mix_FreeChunk") && ok;
        ok = load(loaded.FreeMusic, "Mix_FreeMusic") && ok;
        ok = load(loaded.HaltChannel, "Mix_HaltChannel") && ok;
        ok = load(loaded.HaltMusic, "Mix_HaltMusic") && ok;
        ok = load(loaded.Init, "Mix_Init") && ok;
        ok = load(loaded.LoadMUS, "Mix_LoadMUS") && ok;
        ok = load(loaded.LoadWAV_RW, "Mix_LoadWAV_RW") && ok;
        ok = load(loaded.OpenAudio, "Mix_OpenAudio") && ok;
        ok = load(loaded.PauseMusic, "Mix_PauseMusic") && ok;
        ok = load(loaded.PausedMusic, "Mix_PausedMusic") && ok;
        ok = load(loaded.PlayChannelTimed, "Mix_PlayChannelTimed") && ok;
        ok = load(loaded.PlayMusic, "Mix_PlayMusic") && ok;
        ok = load(loaded.PlayingMusic, "Mix_PlayingMusic") && ok;
        ok = load(loaded.Quit, "Mix_Quit") && ok;
        ok = load(loaded.ResumeMusic, "Mix_ResumeMusic") && ok;
        ok = load(loaded.Volume, "Mix_Volume") && ok;
        ok = load(loaded.VolumeChunk, "Mix_VolumeChunk") && ok;
        ok = load(loaded.VolumeMusic, "Mix_VolumeMusic") && ok;
        if (!ok) {
            log(LogLevel::Warning, "the audio mixer library lacks a function, playing silently");
            return nullptr;
        }
        return &loaded;
    }();
    return api;
}

const MixerApi* g_mixer = nullptr;
// Only called once the device is open, when the library is there.
const MixerApi& mix() {
    return *g_mixer;
}

// Maps 0..1 to 0..MIX_MAX_VOLUME (128), rounding to nearest: 0.3 gives 38.4, so 38, and 1.7 is
// clamped to 128. NaN and infinity become 0, since clamp would let NaN through to lround.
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
    // Set before anything can fail: waiting() turns false, so the replay below is not queued
    // again, and after a failed attempt later calls do nothing.
    m_tried = true;
    Pending pending = std::move(m_pending);
    m_pending = {};
    // If audio was already initialised elsewhere, m_initedSubsystem stays false and the destructor
    // leaves the subsystem running.
    if (!SDL_WasInit(SDL_INIT_AUDIO)) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            log(LogLevel::Warning, "no audio device, playing silently: %s", SDL_GetError());
            return;
        }
        m_initedSubsystem = true;
    }
    g_mixer = openMixerLibrary();
    if (!g_mixer) return;
    mix().Init(MIX_INIT_MP3 | MIX_INIT_OGG);
    // 44100 Hz stereo with a buffer of 1024 sample frames, about 23 ms of sound.
    if (mix().OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        // Mix_GetError is a macro for SDL_GetError, so it needs no entry in the table.
        log(LogLevel::Warning, "no audio device, playing silently: %s", Mix_GetError());
        mix().Quit();
        return;
    }
    // Must precede the replay, because music() and chunk() return null while m_open is false.
    m_open = true;
    mix().AllocateChannels(kChannels);
    mix().Volume(-1, m_effectsVolume);
    if (pending.musicVolume) mix().VolumeMusic(*pending.musicVolume);
    for (const std::string& path : pending.preloadMusic)
        music(path);
    for (const std::string& path : pending.preloadEffects)
        chunk(path);
    if (pending.music) {
        playMusic(pending.music->first, pending.music->second);
        // The pause acts on music that has been started, so resumeMusic() can later continue it.
        if (pending.paused) pauseMusic();
    }
    for (const std::string& path : pending.effects)
        playEffect(path);
}

bool MixerAudio::isMusicPlaying() const {
    // The mixer counts paused music as playing, hence the second test.
    return m_open && mix().PlayingMusic() && !mix().PausedMusic();
}

MixerAudio::~MixerAudio() {
    if (m_open) {
        // Playback stops before the data it reads is freed, and the data is freed before the
        // device closes.
        mix().HaltMusic();
        mix().HaltChannel(-1);
        for (auto& [path, m] : m_music)
            mix().FreeMusic(m);
        for (auto& [path, c] : m_chunks)
            mix().FreeChunk(c);
        mix().CloseAudio();
        mix().Quit();
    }
    if (m_initedSubsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// Returns the cached track, loading it on first use; m_music keeps ownership. m_bad is shared with
// chunk(), so a path that failed in either is refused by both.
Mix_Music* MixerAudio::music(const std::string& path) {
    if (!m_open || path.empty() || m_bad.count(path)) return nullptr;
    if (auto it = m_music.find(path); it != m_music.end()) return it->second;
    Mix_Music* m = mix().LoadMUS(path.c_str());
    if (!m) {
        m_bad[path] = true;
        log(LogLevel::Warning, "cannot play music %s: %s", path.c_str(), Mix_GetError());
        return nullptr;
    }
    m_music[path] = m;
    return m;
}

Mix_Chunk* MixerAudio::chunk(const std::string& path) {
    if (!m_open || path.empty() || m_bad.count(path)) return nullptr;
    if (auto it = m_chunks.find(path); it != m_chunks.end()) return it->second;
    // The final 1 makes the mixer close the stream, even on failure. A file that cannot be opened
    // gives a null stream, which also ends in the error branch.
    Mix_Chunk* c = mix().LoadWAV_RW(SDL_RWFromFile(path.c_str(), "rb"), 1);
    if (!c) {
        m_bad[path] = true;
        log(LogLevel::Warning, "cannot play sound %s: %s", path.c_str(), Mix_GetError());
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
        // Replaces any earlier request, so only the last music asked for starts when the device
        // opens.
        m_pending.music.emplace(path, loop);
        m_pending.paused = false;
        return;
    }
    // Here -1 repeats forever and 1 plays once. If the file cannot be loaded, whatever was playing
    // continues.
    if (Mix_Music* m = music(path)) mix().PlayMusic(m, loop ? -1 : 1);
}

void MixerAudio::stopMusic() {
    // waiting() and m_open are never both true; after a failed open neither is, and the call has
    // no effect.
    if (waiting()) m_pending.music.reset();
    if (m_open) mix().HaltMusic();
}

void MixerAudio::pauseMusic() {
    if (waiting()) m_pending.paused = true;
    if (m_open) mix().PauseMusic();
}

void MixerAudio::resumeMusic() {
    if (waiting()) m_pending.paused = false;
    if (m_open) mix().ResumeMusic();
}

void MixerAudio::setMusicVolume(float volume) {
    if (waiting()) m_pending.musicVolume = toMixerVolume(volume);
    if (m_open) mix().VolumeMusic(toMixerVolume(volume));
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
        // Requests beyond the first 16 are dropped, not swapped for older ones.
        if (m_pending.effects.size() < static_cast<size_t>(kChannels))
            m_pending.effects.push_back(path);
        return;
    }
    if (Mix_Chunk* c = chunk(path)) {
        mix().VolumeChunk(c, m_effectsVolume);
        // All channels busy is not an error worth a line: the effect is simply not heard.
        mix().PlayChannelTimed(-1, c, 0, -1);
    }
}

void MixerAudio::setEffectsVolume(float volume) {
    // Stored in every state, since openDevice() applies it to the channels; that is why Pending
    // has no field for it.
    m_effectsVolume = toMixerVolume(volume);
    if (m_open) mix().Volume(-1, m_effectsVolume);
}

} // namespace platform::sdl
