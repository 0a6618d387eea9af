#include "score/score_document.h"

#include <atomic>

namespace cx {

namespace {
std::atomic<bool> scoreSaved{false};
}

// The score model is not in place yet: the document stays empty.
bool allocScoreWorkBuffers() { return true; }
void clearScoreDocument() {}
void freeScoreBuffers() {}

void setScoreSaved(bool saved) { scoreSaved = saved; }
bool isScoreSaved() { return scoreSaved; }
void updateScoreCommandStates() {}
void resetScoreViewState() {}
void updateScoreViewLayout(int) {}
void initSymbolTemplates() {}

bool loadInstrumentNameTexts() { return true; }

}  // namespace cx
