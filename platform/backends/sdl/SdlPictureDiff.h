#pragma once

#include "platform/backends/sdl/SdlDrawList.h"

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <map>
#include <tuple>
#include <vector>

namespace platform::sdl {

// Where two pictures differ, for a frame that shows a picture in place of another of the same
// size (a figure's two-picture loop): read back once per pair of pictures and remembered, so
// that the loop costs no reading afterwards.
class PictureDiff {
  public:
    // `alive` tells whether a texture seen in an earlier frame still exists; one that may
    // have been destroyed is never read.
    PictureDiff(SDL_Renderer* renderer, std::function<bool(SDL_Texture*)> alive);

    // DrawList::ChangedPart: the part of the two copies' source rectangles (offsets) whose
    // pixels differ, empty when none do; false when a picture cannot be read.
    bool changedPart(const DrawOp& before, const DrawOp& after, SDL_Rect& part);

    size_t knownPairs() const { return m_known.size(); }

    // Pairs remembered at most (the oldest half goes when there are more).
    static constexpr size_t kMaxPairs = 256;
    // Pictures larger than this are not read back (a read costs more than it saves).
    static constexpr long long kMaxPixels = 2048 * 2048;

  private:
    // Reads both source rectangles back and finds the part where they differ.
    bool compare(const DrawOp& before, const DrawOp& after, SDL_Rect& part);
    static constexpr int kStripRows = 64;

    using Key = std::tuple<uint64_t, int, int, uint64_t, int, int, int, int>;
    struct Known {
        SDL_Rect part{};
        bool readable = false;
        uint64_t order = 0;
    };
    SDL_Renderer* m_renderer;
    std::function<bool(SDL_Texture*)> m_alive;
    std::map<Key, Known> m_known;
    uint64_t m_order = 0;
};

} // namespace platform::sdl
