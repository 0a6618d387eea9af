// A time span of the rhythm search with its hash, and the hash of a time
// value that every hash of the search is built from. The hashes only tell
// equal content apart; collisions are tolerated.
#pragma once

namespace cx {

// With I = x truncated toward zero and F = x - I:
// trunc(37 I + 578287.2 F + 132.3 / (F + 1e-6)) XOR trunc(I + 178287.5 F + 14.3 / (F + 1e-6)).
int timeHash(double x);

struct CTimeSpan {
    CTimeSpan() = default;
    CTimeSpan(float s, float e, int liveFlag = 0);

    float length() const { return end - start; }

    float start = 0.0f;  // seconds
    float end = 0.0f;
    double openStart = 0.0;  // set only in a record that stands for "no earlier span"
    int hash = 0;            // timeHash(end x 1.001) + timeHash(start)
    int live = 0;            // 1 for a bar being recorded (real-time analysis)
};

// Wrapping 32-bit sum and difference of hash values.
inline int hashAdd(int a, int b) {
    return static_cast<int>(static_cast<unsigned>(a) + static_cast<unsigned>(b));
}

}  // namespace cx
