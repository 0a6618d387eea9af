#include "platform/fft.h"

#include <fftw3.h>

#include <atomic>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>

namespace cx {

namespace {

// Plans made and not yet destroyed, forward and inverse. A plain counter, so
// that it can still be read while the process ends.
std::atomic<std::size_t> livePlans{0};

// One plan per length and direction. The plans are made on arrays from
// fftwf_malloc, so they run on any other pair of fftwf_malloc arrays (same
// alignment). The cache goes with the process's other static objects: its
// plans are destroyed and FFTW lets go of what it keeps for planning.
struct PlanCache {
    std::mutex mutex;  // the planner is not thread-safe
    std::map<std::size_t, fftwf_plan> forward;
    std::map<std::size_t, fftwf_plan> inverse;

    ~PlanCache() {
        for (auto* plans : {&forward, &inverse}) {
            for (auto& [n, plan] : *plans) {
                fftwf_destroy_plan(plan);
                --livePlans;
            }
            plans->clear();
        }
        fftwf_cleanup();
    }
};

PlanCache& planCache() {
    static PlanCache cache;
    return cache;
}

fftwf_plan planFor(std::size_t n) {
    PlanCache& cache = planCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (auto it = cache.forward.find(n); it != cache.forward.end()) return it->second;
    float* in = fftwf_alloc_real(n);
    fftwf_complex* out = fftwf_alloc_complex(n / 2 + 1);
    fftwf_plan plan = nullptr;
    if (in && out) plan = fftwf_plan_dft_r2c_1d(static_cast<int>(n), in, out, FFTW_ESTIMATE);
    fftwf_free(in);
    fftwf_free(out);
    if (!plan) throw std::bad_alloc();
    cache.forward.emplace(n, plan);
    ++livePlans;
    return plan;
}

fftwf_plan inversePlanFor(std::size_t n) {
    PlanCache& cache = planCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (auto it = cache.inverse.find(n); it != cache.inverse.end()) return it->second;
    fftwf_complex* in = fftwf_alloc_complex(n / 2 + 1);
    float* out = fftwf_alloc_real(n);
    fftwf_plan plan = nullptr;
    if (in && out) plan = fftwf_plan_dft_c2r_1d(static_cast<int>(n), in, out, FFTW_ESTIMATE);
    fftwf_free(in);
    fftwf_free(out);
    if (!plan) throw std::bad_alloc();
    cache.inverse.emplace(n, plan);
    ++livePlans;
    return plan;
}

void checkLength(std::size_t n) {
    if (n < 2 || (n & (n - 1)) != 0 || n > (std::size_t{1} << 30))
        throw std::invalid_argument("transform length must be a power of two");
}

}  // namespace

RealFft::RealFft(std::size_t n) : n_(n) {
    checkLength(n);
    plan_ = planFor(n);
    in_ = fftwf_alloc_real(n);
    out_ = reinterpret_cast<std::complex<float>*>(fftwf_alloc_complex(n / 2 + 1));
    if (!in_ || !out_) {
        fftwf_free(in_);
        fftwf_free(out_);
        throw std::bad_alloc();
    }
}

RealFft::~RealFft() {
    fftwf_free(in_);
    fftwf_free(out_);
}

void RealFft::execute() {
    fftwf_execute_dft_r2c(static_cast<fftwf_plan>(plan_), in_, reinterpret_cast<fftwf_complex*>(out_));
}

InverseRealFft::InverseRealFft(std::size_t n) : n_(n) {
    checkLength(n);
    plan_ = inversePlanFor(n);
    in_ = reinterpret_cast<std::complex<float>*>(fftwf_alloc_complex(n / 2 + 1));
    out_ = fftwf_alloc_real(n);
    if (!in_ || !out_) {
        fftwf_free(in_);
        fftwf_free(out_);
        throw std::bad_alloc();
    }
}

InverseRealFft::~InverseRealFft() {
    fftwf_free(in_);
    fftwf_free(out_);
}

void InverseRealFft::execute() {
    fftwf_execute_dft_c2r(static_cast<fftwf_plan>(plan_), reinterpret_cast<fftwf_complex*>(in_), out_);
}

std::size_t cachedFftPlanCount() { return livePlans.load(); }

}  // namespace cx
