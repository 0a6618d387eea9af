// The score document as the rest of the program sees it: its saved flag,
// names and paths, emptying it, and the start-up and shutdown entries.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace cx {

// Where the notes of the score came from; an export names it as the score's
// source.
enum class ScoreOrigin { TypedInput, RecordedAudio, MidiFile, ScannedPage };
// The export's text for an origin ("Recorded audio", "MIDI file", ...).
std::u16string_view scoreOriginText(ScoreOrigin origin);

struct ScoreDocumentState {
    // No unsaved change (also when there is no score).
    bool scoreSaved = true;
    // The score file the document is saved in: Save writes the score file
    // format there and nothing else. Exports never change it.
    std::filesystem::path scoreDocumentPath;
    // The format version Save writes: 0 the current one, or 4 or 3 when the
    // last Save As chose an older score-file type. Kept until the program
    // ends; reading a score file puts it back to 0.
    int saveVersion = 0;
    // File title of the document (without extension).
    std::u16string gDocumentTitle;
    // File name of the loaded score without its extension, safe as a file name.
    std::u16string scoreFileBaseName;
    // Default file names of the export dialogs: MIDI, MusicXML, NIFF, wave.
    std::array<std::u16string, 4> exportDefaultNames{};
    // What the notes were made from: transcription sets it, an empty score
    // is typed input. The file format does not carry it: a score file read
    // back keeps the origin it was saved with in this run, any other score
    // file counts as typed input.
    ScoreOrigin origin = ScoreOrigin::TypedInput;
    std::filesystem::path savedOriginPath;
    ScoreOrigin savedOrigin = ScoreOrigin::TypedInput;
    // Scanned pages are being read.
    bool gPageReadingActive = false;
    // A score file was read and no check of the drawn symbols against the
    // streams has failed since: until one does, the checks also take a
    // record of 512 bytes or more for a sign that the drawn symbols describe
    // another score.
    bool scoreFileJustRead = false;
    // The main frame's Save command; run (and waited for) when the user asks
    // to save before another score replaces an unsaved one. True when the
    // save wrote its file, of whatever kind.
    std::function<bool()> saveCommand;
};
ScoreDocumentState& scoreDocument();
// Back to a new program's document (tests).
void resetScoreDocumentState();

// The score window's side of the document operations below; the program's
// composition fills them. Empty: nothing more happens.
struct ScoreViewHooks {
    // The view's page fields, selection, caret and hover after a page change,
    // a reset or a load.
    std::function<void()> resetViewState;
    // Greys or enables the score commands by whether a score is open.
    std::function<void()> refreshCommandStates;
    // The view's extent and scroll ranges at the current zoom; show brings a
    // hidden view up.
    std::function<void(bool show)> updateViewLayout;
    // The saved flag changed: the window title shows it.
    std::function<void()> savedStateChanged;
    // The document was emptied: the score window, when it exists, is
    // repainted and captioned "Output". False without the window.
    std::function<bool()> showEmptyDocument;
    // Writes the defaults of the score editor's symbol templates.
    std::function<void()> initSymbolTemplates;
};
ScoreViewHooks& scoreViewHooks();

// The automatic backup "_BackupFile_": unless forced, written only when the
// "Auto save period" (minutes, at least 1) has passed since the last one on
// the user-interface clock; never without a page. The current page's layout
// is stored first when it changed, unless skipPageStore. True when written.
bool autoSaveScore(bool force, bool skipPageStore);
// The clock (hundredths of a second) of the last automatic backup.
std::int64_t& lastAutoSaveTime();

// The score window's caption: "Output - <file name> - at <zoom>%", with " *"
// while the score is unsaved; the zoom shows as a percentage of 1.33.
std::u16string scoreWindowTitleText(const std::u16string& documentName, double zoom, bool saved);
// The name the title shows: the file name of the score's path, else its title.
std::u16string scoreDocumentDisplayName();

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
// Yes to a question whether to save the score first: runs the Save command;
// true when it wrote its file. A save as an export (MIDI, MusicXML, NIFF,
// wave) is what the user chose and counts, though it leaves the saved flag
// alone; a save that failed or was cancelled returns false.
bool saveScoreOnRequest();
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
