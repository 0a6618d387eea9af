#include "rhythm/time_span.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace cx {

namespace {

// Truncation toward zero into 32 bits; values out of range (and NaN) are held
// to the nearest limit instead of being undefined.
std::int32_t truncToInt32(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

}  // namespace

int timeHash(double x) {
    const double i = std::trunc(x);
    const double f = x - i;
    const std::int32_t a = truncToInt32(i * 37.0 + f * 578287.2 + 132.3 / (f + 1e-6));
    const std::int32_t b = truncToInt32(i + f * 178287.5 + 14.3 / (f + 1e-6));
    return a ^ b;
}

CTimeSpan::CTimeSpan(float s, float e, int liveFlag)
    : start(s), end(e), hash(hashAdd(timeHash(static_cast<double>(e) * 1.001), timeHash(s))), live(liveFlag) {}

}  // namespace cx
