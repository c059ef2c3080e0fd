#pragma once

#include "platform/core/Ref.h"
#include "platform/core/SpriteFrame.h"

#include <string>
#include <vector>

namespace platform {

// The frames of a frame animation, the time each is shown and how often the run repeats.
class Animation : public Ref {
  public:
    static RefPtr<Animation> create();
    static RefPtr<Animation> createWithSpriteFrames(std::vector<RefPtr<SpriteFrame>> frames,
                                                    double delayPerFrame, unsigned loops = 1);

    void addSpriteFrame(SpriteFrame* frame);
    // Adds the whole image file as a frame; false (the texture cache records the miss) when
    // the file is missing.
    bool addSpriteFrameWithFileName(const std::string& imageFile);
    // Adds a frame of the loaded sheets; false (and a recorded miss) when it is not there.
    bool addSpriteFrameWithName(const std::string& frameName);

    const std::vector<RefPtr<SpriteFrame>>& getFrames() const { return m_frames; }
    void setDelayPerUnit(double seconds) { m_delay = seconds < 0 ? 0 : seconds; }
    double getDelayPerUnit() const { return m_delay; }
    void setLoops(unsigned loops) { m_loops = loops; }
    unsigned getLoops() const { return m_loops; }
    // Whether the sprite shows its earlier image again when the animation stops.
    void setRestoreOriginalFrame(bool restore) { m_restore = restore; }
    bool getRestoreOriginalFrame() const { return m_restore; }
    double getDuration() const { return m_delay * static_cast<double>(m_frames.size()) * m_loops; }

  private:
    std::vector<RefPtr<SpriteFrame>> m_frames;
    double m_delay = 0;
    unsigned m_loops = 1;
    bool m_restore = false;
};

} // namespace platform
