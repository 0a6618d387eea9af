// The Rescore's way back from a score to tracks: each chosen staff's stream
// is walked record by record, the position of every voice in the bar kept as
// a rational count of ticks (1024 to the whole note), tuplets followed,
// voices that sound together aligned and every voice filled with rests to the
// end of each bar; each event becomes a note value entry of a temporary
// track that carries the event's own records, so that the layout can run on
// it without the rhythm analysis.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "scoregen/create_score.h"
#include "scoregen/layout_state.h"

namespace cx {

// The open tuplet of a voice.
struct VoiceTupletState {
    std::int32_t ratioNumerator = 1;  // time ratio of the group (1/1: none)
    std::int32_t ratioDenominator = 1;
    std::uint8_t unitCode = 0;
    std::int32_t remaining = 0;  // ticks of the group still to come, unscaled
    std::int32_t endPosition = 0;  // 0: no group open
    bool firstNote = false;
};

// Appends one temporary track per entry with a voice chosen to tracks (a
// track document of the Rescore's own, so that the user's tracks are left as
// they are); fills one barline code per bar (at most barCodes.size()) and the
// first page's texts and margins.
void convertStavesToTracks(TrackDocumentState& tracks, const std::vector<RescoreEntry>& entries,
                           std::vector<std::int32_t>& barCodes, FirstPageInfo& firstPage);

// The note of the track that takes the voice slot's next entry.
std::uint32_t noteRecordForVoice(TrackRecord& track, int slot, bool limitSecondList);

// Reads the clefs, keys and time signature the temporary tracks' first
// events carry into the layout state.
void readRescoreSignatures(const LayoutInputs& inputs, LayoutState& state);

// The tempo the score opens at by the tempo marks in the first bar of its
// staves, as its MIDI export takes it (the last of them, a relative one taken
// against the one before); none when the first bar has no tempo mark.
std::optional<int> openingTempoMark(const ScoreModel& model);

}  // namespace cx
