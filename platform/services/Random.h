#pragma once

#include <cstdint>

namespace platform {

// The game's two random sources: a uniform 32-bit source for the board's tiles and a 31-bit
// generator for every other draw. Both follow from one seed, so a seeded run repeats exactly;
// unseeded, they start from the system's entropy.
class Random {
  public:
    static void seed(uint64_t seed);
    // Uniform over all 32-bit values (a Mersenne twister).
    static uint32_t next32();
    // A non-negative value below 2^31 (a separate minimal-standard generator).
    static int32_t rand31();
};

} // namespace platform
