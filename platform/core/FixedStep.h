#pragma once

namespace platform {

// Turns real elapsed time into whole ticks of the game's rules. Every backend advances the
// rules in ticks of exactly kTickSeconds, so that a battle runs the same at any frame rate: a
// fast frame may run no tick, a slow one several. A gap longer than kMaxCatchUp (a debugger
// stop, a suspended laptop, a throttled tab) runs kMaxCatchUp worth of ticks and the rest is
// dropped: the game then runs behind the wall clock, never with a longer tick.
class FixedStep {
  public:
    static constexpr int kTicksPerSecond = 60;
    static constexpr double kTickSeconds = 1.0 / kTicksPerSecond;
    static constexpr double kMaxCatchUp = 0.25;
    static constexpr int kMaxTicksPerCall = 15; // kMaxCatchUp * kTicksPerSecond

    // Adds `seconds` of real time and returns the number of whole ticks now due (0 up to
    // kMaxTicksPerCall); the part of a tick left over waits for the next call.
    int take(double seconds);
    // Forgets the time left over (after the frame loop was stopped).
    void reset() { m_pending = 0; }
    double pending() const { return m_pending; }
    // Seconds of real time dropped so far because a gap was longer than kMaxCatchUp.
    double dropped() const { return m_dropped; }

  private:
    double m_pending = 0;
    double m_dropped = 0;
};

} // namespace platform
