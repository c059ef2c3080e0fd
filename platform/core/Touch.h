#pragma once

#include "platform/core/Geometry.h"
#include "platform/core/Ref.h"

namespace platform {

// One finger on the screen. Locations are in design units of the window, y up.
class Touch : public Ref {
  public:
    Touch(int id, Vec2 start) : m_id(id), m_start(start), m_prev(start), m_location(start) {}

    int getId() const { return m_id; }
    Vec2 getLocation() const { return m_location; }
    Vec2 getPreviousLocation() const { return m_prev; }
    Vec2 getStartLocation() const { return m_start; }
    // The movement of the last phase.
    Vec2 getDelta() const { return m_location - m_prev; }

    // Called by the dispatcher when the finger moves.
    void moveTo(Vec2 location) {
        m_prev = m_location;
        m_location = location;
    }

  private:
    int m_id;
    Vec2 m_start, m_prev, m_location;
};

} // namespace platform
