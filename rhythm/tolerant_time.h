// A time in seconds compared with a fixed tolerance of 1e-4 s. Every time
// comparison of the rhythm engine goes through it, so that times that differ
// only by rounding count as equal.
#pragma once

namespace cx {

class CTolerantTime {
public:
    static constexpr float kTolerance = 1e-4f;

    CTolerantTime() = default;
    CTolerantTime(float v) : value_(v) {}  // NOLINT: converts like a float

    CTolerantTime& operator=(float v) {
        value_ = v;
        return *this;
    }
    // Subtracts in place and returns the new value.
    float operator-=(float v) {
        value_ -= v;
        return value_;
    }

    float value() const { return value_; }
    float tolerance() const { return tolerance_; }

    bool isEqual(float p) const { return p - tolerance_ <= value_ && value_ <= p + tolerance_; }
    bool isGreater(float p) const { return value_ > p + tolerance_; }
    bool isLess(float p) const { return value_ < p - tolerance_; }
    bool isLessOrEqual(float p) const { return value_ <= p + tolerance_; }
    bool isGreaterOrEqual(float p) const { return value_ >= p - tolerance_; }

private:
    float value_ = 0.0f;
    float tolerance_ = kTolerance;
};

}  // namespace cx
