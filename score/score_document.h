// The score document as the rest of the program sees it: its saved flag,
// names and paths, emptying it, and the start-up and shutdown entries.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace cx {

struct ScoreDocumentState {
    // No unsaved change (also when there is no score).
    bool scoreSaved = true;
    std::filesystem::path scoreDocumentPath;
    // File title of the document (without extension).
    std::u16string gDocumentTitle;
    // File name of the loaded score without its extension, safe as a file name.
    std::u16string scoreFileBaseName;
    // Default file names of the export dialogs: MIDI, MusicXML, NIFF, wave.
    std::array<std::u16string, 4> exportDefaultNames{};
    // Scanned pages are being read.
    bool gPageReadingActive = false;
    // The main frame's Save command; run (and waited for) when the user asks
    // to save before another score replaces an unsaved one.
    std::function<void()> saveCommand;
    // Adds a path to the top of the recent-files list.
    std::function<void(const std::filesystem::path&)> addRecentFile;
};
ScoreDocumentState& scoreDocument();
// Back to a new program's document (tests).
void resetScoreDocumentState();

// Allocates the score's two work buffers; false (after the memory message)
// when they cannot be had.
bool allocScoreWorkBuffers();
// Empties the staff streams, staff names, counts and per-staff attributes.
void clearScoreDocument();
// Empties the document: streams, pages, page entries, sizes; saved.
void resetScoreDocument();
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

namespace cx {
// A copy of a text usable as a file name: trailing spaces and digits cut, the
// characters " ' / : \ replaced by '_'.
std::u16string makeFileNameFromText(std::u16string_view text);
}  // namespace cx
