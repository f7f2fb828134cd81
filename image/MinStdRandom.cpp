// Minimal standard random generator.
#include "image/MinStdRandom.h"

#include "image/Rect.h"

#include <ctime>

namespace {
// Each draw advances m_state once and reduces it to the wanted range, so the order of calls
// determines the values.
constexpr std::int32_t Multiplier = 16807;
constexpr std::int32_t Modulus = 2147483647;
constexpr std::int32_t Quotient = 127773; // Modulus / Multiplier
constexpr std::int32_t Remainder = 2836;  // Modulus % Multiplier
} // namespace

void MinStdRandom::step()
{
    const std::int32_t hi = m_state / Quotient;
    const std::int32_t lo = m_state - hi * Quotient;
    // Both products fit 32 bits, as lo stays below Quotient. State 127773 gives hi 1, lo 0 and t =
    // -2836, which wraps to 2147480811.
    std::int32_t t = Multiplier * lo - Remainder * hi;
    if (t <= 0)
        t += Modulus;
    m_state = t;
}

void MinStdRandom::reseed(int seed)
{
    // The + 1 keeps the state off 0, which step() would turn into Modulus.
    m_state = positiveModulo(seed, Modulus - 1) + 1;
    step();
}

void MinStdRandom::seedFromTime()
{
    const std::int64_t seconds = std::int64_t(std::time(nullptr));
    reseed(std::int32_t(std::uint32_t(std::uint64_t(seconds) & 0xFFFFFFFFu)));
}

int MinStdRandom::nextBelow(int n)
{
    step();
    return m_state % n;
}

int MinStdRandom::nextInRange(int a, int b)
{
    step();
    // b itself is never returned, and b must differ from a.
    return a + m_state % (b - a);
}
