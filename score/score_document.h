// The score document as the rest of the program sees it at start-up and
// shutdown: work buffers, the saved flag, view state and command states.
#pragma once

namespace cx {

// Allocates the score's two work buffers; false (after the memory message)
// when they cannot be had.
bool allocScoreWorkBuffers();
// Empties the staff streams, staff names, counts and per-staff attributes.
void clearScoreDocument();
// Frees every staff stream and work buffer (shutdown).
void freeScoreBuffers();

void setScoreSaved(bool saved);
bool isScoreSaved();
void updateScoreCommandStates();
void resetScoreViewState();
void updateScoreViewLayout(int flag);
void initSymbolTemplates();

// Loads the six instrument-name text files of the resource folder; false when
// one is missing or unreadable.
bool loadInstrumentNameTexts();

}  // namespace cx
