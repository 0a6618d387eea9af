// The rhythm fit of one bar of a track: for every staff and voice
// the note starts and ends that fall in the bar are searched on a metric grid
// fine enough for the shortest note, and the best solution of each voice is
// merged into one solution for the bar. After edits the solution becomes the
// bar's notation and its mean cost the bar's fit value; in real time the
// notated times are written back into the notes and queued for live output.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "rhythm/metric_node.h"
#include "rhythm/rhythm_analysis_input.h"
#include "rhythm/note_events.h"
#include "rhythm/rhythm_solution.h"
#include "rhythm/time_signature.h"
#include "rhythm/time_span.h"
#include "trackdoc/document_timing.h"

namespace cx {

// Staff-voice slots of a bar: index staff x 4 + voice, two staves of four
// voices.
constexpr int kBarFitSlots = 8;

// Everything one bar fit builds. The merged solution refers to the event
// pairs and metric trees held here, so it is valid as long as this lives.
struct BarFit {
    BarFit() = default;
    BarFit(const BarFit&) = delete;
    BarFit& operator=(const BarFit&) = delete;

    std::array<std::vector<CNoteEventPair>, kBarFitSlots> pairs;
    std::array<CSolutionSlot, kBarFitSlots> slots;
    std::array<std::unique_ptr<CMetricNode>, kBarFitSlots> trees;
    std::array<int, kBarFitSlots> grid{};  // the finest note value searched per slot (0: no events)
    CRhythmSolution merged;
    std::uint32_t steps = 0;  // search steps of all slots
};

// Fits the voices of a bar of the input's track and merges their solutions
// (nothing is stored). window is the bar's span; with its live flag set the
// window is shifted by offset as in fitBarOnsets. The input's metre is the
// time signature and tempo of the analysis. Returns 1, or -1 when a voice
// with events got no solution.
int fitBarVoices(BarFit& fit, std::uint32_t bar, CTimeSpan& window, float offset, const RhythmAnalysisInput& input);

// fitBarVoices, then: in real time writeBackRealTimeBar, otherwise the bar
// container takes the merged solution and the bar's fit value becomes its
// mean cost. callerSlot takes no part. Returns 1 when the bar was fitted, -1
// when a voice with events got no solution (or memory ran out).
int fitBarOnsets(CSolutionSlot& callerSlot, std::uint32_t bar, CTimeSpan& window, float offset,
                 const RhythmAnalysisInput& input);

// The grid a bar's onsets are fitted on: grid (the song's finest value,
// 2..32) refined, from the quarter on, while onsets closest seconds apart lie
// less than three quarters of a grid step apart (unit, the step in seconds,
// is refined with it), to the thirty-second at most.
int refineBarGrid(int grid, double& unit, double closest);
// The grid a bar's voice is searched on when a start or end of its notes
// inside the bar lies off the points of the bar's metric tree on grid: the
// coarsest finer grid, up to the note value finest, whose tree holds every
// start and end inside the bar within an eighth of its finest step; grid
// itself when it holds them. When no grid holds the ends (notes let go
// early), the coarsest that holds every start; grid when none does.
int fitGridToEvents(int grid, int finest, const std::vector<CNoteEventPair>& pairs, const CTimeSpan& bar,
                    const CTimeSignature& ts);
// Writes the notated times of the solution's events back into the sounding
// times of the track's notes, marks them sent and queues them for live
// output. Returns the number of events handled.
int writeBackRealTimeBar(TrackRecord& track, const CRhythmSolution& solution, float offset);

// Output flags of a note (in NoteRecord::noteFlags) set by the real-time
// write-back.
constexpr std::uint8_t kNoteStartSent = 0x02;
constexpr std::uint8_t kNoteEndSent = 0x04;

}  // namespace cx
