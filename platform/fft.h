// Forward Fourier transforms of real signals, single precision, over FFTW.
//
// A transform of length n (a power of two) takes n real samples and gives the
// unnormalised spectrum X_k = sum_j x_j e^(-2 pi i j k / n) for k = 0..n/2:
// the same values as a complex transform of the samples with a zero
// imaginary part, whose upper half mirrors the lower.
//
// Plans are made once per length and kept until the process ends, when they
// are destroyed with the other static objects.
// Making a plan is serialised behind a mutex (the planner is not
// thread-safe); running one is thread-safe, so every RealFft object has its
// own aligned buffers and may be used on any one thread.
#pragma once

#include <complex>
#include <cstddef>

namespace cx {

class RealFft {
public:
    // Throws std::invalid_argument unless n is a power of two of at least 2,
    // std::bad_alloc when the buffers or the plan cannot be had.
    explicit RealFft(std::size_t n);
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    std::size_t size() const { return n_; }
    // n samples to transform; the transform leaves them unchanged.
    float* input() { return in_; }
    const float* input() const { return in_; }
    // n/2 + 1 bins, valid after execute().
    const std::complex<float>* output() const { return out_; }

    void execute();

private:
    std::size_t n_;
    float* in_ = nullptr;
    std::complex<float>* out_ = nullptr;
    void* plan_ = nullptr;  // shared through the plan cache, never freed here
};

// The inverse of RealFft: n/2 + 1 bins of a spectrum whose upper half
// mirrors the lower (conjugate-symmetric) give the n real values
// x_j = sum_k X_k e^(2 pi i j k / n), unnormalised (n times the mean).
// Plans are cached per length as for RealFft; the transform may overwrite
// its input bins.
class InverseRealFft {
public:
    // Throws as RealFft does.
    explicit InverseRealFft(std::size_t n);
    ~InverseRealFft();
    InverseRealFft(const InverseRealFft&) = delete;
    InverseRealFft& operator=(const InverseRealFft&) = delete;

    std::size_t size() const { return n_; }
    // n/2 + 1 bins to transform.
    std::complex<float>* input() { return in_; }
    // n values, valid after execute().
    const float* output() const { return out_; }

    void execute();

private:
    std::size_t n_;
    std::complex<float>* in_ = nullptr;
    float* out_ = nullptr;
    void* plan_ = nullptr;  // shared through the plan cache, never freed here
};

// Plans made and not yet destroyed, of both directions (tests); may be read
// while the process ends.
std::size_t cachedFftPlanCount();

}  // namespace cx
