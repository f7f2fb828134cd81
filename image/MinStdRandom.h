// The Park-Miller minimal standard generator (multiplier 16807, modulus
// 2^31 - 1) by Schrage's method. Its sequences are part of the output: the
// same seed gives the same grain in the preview and in the final render.
#pragma once

#include <cstdint>

class MinStdRandom
{
public:
    explicit MinStdRandom(int seed) { reseed(seed); }

    // s = positiveModulo(seed, 2^31 - 2) + 1, then one step.
    void reseed(int seed);
    // Seeds from the low 32 bits of the seconds since 1970.
    void seedFromTime();

    // One step, then state % n.
    int nextBelow(int n);
    // One step, then a + state % (b - a).
    int nextInRange(int a, int b);

    std::int32_t state() const { return m_state; }

private:
    void step();
    std::int32_t m_state = 1;
};
