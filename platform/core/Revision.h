#pragma once

#include <cstdint>

namespace platform {

// A count that moves whenever something a backend draws may look different: a node moved,
// turned, faded, shown or hidden, a child added or removed, a picture or a text changed, a
// scene replaced. A backend remembers the count it drew at and skips a frame that would show
// the same picture, so a still screen costs next to nothing. Changes made to nodes outside any
// scene count too (an extra frame is harmless; a missed one is not).
namespace detail {
inline uint64_t g_sceneRevision = 0;
}
inline void markSceneChanged() {
    ++detail::g_sceneRevision;
}
inline uint64_t sceneRevision() {
    return detail::g_sceneRevision;
}

} // namespace platform
