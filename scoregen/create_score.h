// Create Score: every transcribed track becomes a laid-out score in the
// score document's staff streams, page by page; and the Rescore worker that
// lays the open score out again for chosen staves and voices.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "scoregen/layout_state.h"
#include "trackdoc/document_timing.h"
#include "scoregen/page_layout.h"

namespace cx {

// A new staff's kind and name (from a Rescore).
struct StaffChoice {
    std::int32_t tabType = 5;  // the staff's line count
    std::uint8_t tabFlag = 0;
    std::int16_t attrB = 0;
    std::u16string name;
};

// One staff of the current score in the Rescore dialog.
struct RescoreEntry {
    std::int32_t staff = 0;
    std::uint8_t voiceMask = 0;  // bits 0..3: voices 1..4 included
    std::uint8_t initialVoiceMask = 0;
    std::uint8_t badTiming = 0;
    std::u16string name;
};

// The score side's operations around a run that live above this library;
// empty entries do the plain thing noted.
struct CreateScoreServices {
    // Closes the open score, asking questionId to save it first; false when
    // the user keeps it. rescore: a Rescore replaces the score (its undo
    // history stays). Empty: an unsaved score is offered to be saved through
    // the score document's save command, then the score is emptied.
    std::function<bool(int questionId, bool rescore)> closeScore;
    // The editor's measure call of the current page.
    std::function<void()> measureCurrentPage;
    // Shows page 1 of the score and measures the box of its staff rows with
    // the staff names in front of them, as the page margins measure it (page
    // dots); false when there is nothing to measure. Empty: page 1's staff
    // rows are measured without their names.
    std::function<bool(int& left, int& top, int& right, int& bottom)> measureFirstPageStaves;
    // Refreshes the score window after a run (clearUndo: a new score).
    std::function<void(bool clearUndo)> refreshScoreViews;
    std::function<void()> pushScoreUndo;
    std::function<void(int staff, int offset)> rebeamStaffFrom;
};
CreateScoreServices& createScoreServices();
void resetCreateScoreServices();

// How a score is built beside the tracks and their time signature.
struct CreateScoreOptions {
    // Leaves the score window, its undo and its saved state alone.
    bool noRefresh = false;
    // A Rescore: the tracks were read back from the score's staves and keep
    // their notated rhythm, keys and clefs.
    bool keepRhythm = false;
    // The page size of a Rescore; none for a new score.
    std::optional<PageSizeInches> pageSize;
    bool portrait = true;
    // Per track: the staff's kind and name (a Rescore); null for the tracks'.
    const std::vector<StaffChoice>* staffChoice = nullptr;
    // The barline codes of a Rescore; null for plain barlines.
    const std::vector<std::int32_t>* barCodes = nullptr;
    const FirstPageInfo* firstPage = nullptr;
    // A Rescore: the tempo the old score opens at by its tempo marks, which
    // the new score's tempo mark shows; none when it opens without one.
    std::optional<int> openingTempo;
};

// Builds the score into model from all tracks of the track document at the
// time signature and tempo given (the tempo is replaced by the one the
// tracks' barlines give, when the song has one). The document is notated
// again with a filler note per voice while the pages are laid out and left
// as it was. Returns true when a score was built.
bool createScoreFromTracks(TrackDocumentState& tracks, const TimeSignatureRecord& timeSignature, ScoreModel& model,
                           const CreateScoreOptions& options);
// The Rescore worker: 0 when no entry has a voice chosen, else 1.
std::uint8_t createScoreForInstruments(const std::vector<RescoreEntry>& entries, PageSizeInches pageSize,
                                       bool portrait);

}  // namespace cx
