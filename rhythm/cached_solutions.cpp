#include "rhythm/cached_solutions.h"

#include <memory>

namespace cx {

namespace {
std::unique_ptr<CCachedSolutions> instance;
}

bool CCachedSolutions::findBestSolution(const CHypothesis&, CRhythmSolution&) { return false; }

void CCachedSolutions::deleteInstance() { instance.reset(); }

CCachedSolutions& getCachedSolutions() {
    if (!instance) instance = std::make_unique<CCachedSolutions>();
    return *instance;
}

}  // namespace cx
