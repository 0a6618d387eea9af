#include "rhythm/tempo_model.h"

#include <memory>

namespace cx {

namespace {
std::unique_ptr<CTempoModel> instance;
}

void CTempoModel::deleteInstance() { instance.reset(); }

CTempoModel& getTempoModel() {
    if (!instance) {
        instance = std::make_unique<CTempoModel>();
        instance->timeSignature = setTimeSignatureOfDocument();
    }
    return *instance;
}

}  // namespace cx
