#include "platform/services/Random.h"

#include <random>

namespace platform {

namespace {

struct Generators {
    std::mt19937 tiles;
    std::minstd_rand draws;
    Generators() {
        std::random_device entropy;
        reseed((uint64_t(entropy()) << 32) | entropy());
    }
    void reseed(uint64_t seed) {
        std::seed_seq seq{uint32_t(seed), uint32_t(seed >> 32)};
        tiles.seed(seq);
        // minstd needs a seed in 1..2^31-2; spread the 64 bits over that range.
        draws.seed(static_cast<std::minstd_rand::result_type>(
            (seed ^ (seed >> 31)) % (std::minstd_rand::modulus - 1) + 1));
    }
};

Generators& generators() {
    static Generators g;
    return g;
}

} // namespace

void Random::seed(uint64_t seed) {
    generators().reseed(seed);
}

uint32_t Random::next32() {
    return static_cast<uint32_t>(generators().tiles());
}

int32_t Random::rand31() {
    // minstd yields 1..2^31-2: always a non-negative 31-bit value.
    return static_cast<int32_t>(generators().draws());
}

} // namespace platform
