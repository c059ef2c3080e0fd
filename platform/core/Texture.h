#pragma once

#include "platform/core/Geometry.h"
#include "platform/core/Ref.h"

#include <string>

namespace platform {

// An image known to the engine. The core only needs its size; a drawing backend loads the
// pixels itself from path() (and may cache them in backendData).
class Texture : public Ref {
  public:
    Texture(std::string name, std::string path, int pixelsWide, int pixelsHigh)
        : m_name(std::move(name)), m_path(std::move(path)), m_wide(pixelsWide), m_high(pixelsHigh) {
    }

    // The name the game asked for ("20131007_graphic/09_intro/bg.png").
    const std::string& name() const { return m_name; }
    // The file actually found on disk (under iphoneHD/ or the resource root).
    const std::string& path() const { return m_path; }
    int pixelsWide() const { return m_wide; }
    int pixelsHigh() const { return m_high; }
    // Size in design units: pixels divided by the content scale (2).
    Size contentSize() const;

    // Nearest-neighbour sampling instead of smoothing (the intro's story text asks for it).
    void setAliasTexParameters() { m_alias = true; }
    bool isAliased() const { return m_alias; }

    // Opaque slot for the drawing backend (an SDL_Texture*, say); the core never reads it.
    void* backendData = nullptr;
    void (*backendFree)(void*) = nullptr;
    ~Texture() override {
        if (backendFree && backendData) backendFree(backendData);
    }

  private:
    std::string m_name, m_path;
    int m_wide, m_high;
    bool m_alias = false;
};

} // namespace platform
