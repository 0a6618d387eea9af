// The layout position that score generation carries from system to system
// and page to page (copied whole for every trial layout), the conversion
// state of one Create Score run and the page geometry it lays out on.
//
// Index conventions: track t (0..31), staff s (0 or 1 of the track), voice v
// (0..3); a per-voice array holds 8 entries per track at t x 8 + s x 4 + v.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "scoregen/clef_choice.h"
#include "trackdoc/track_store.h"

namespace cx {

struct ScoreModel;

constexpr int kLayoutVoiceSlots = 256;
constexpr int kLayoutTrackSlots = 32;
constexpr int kLayoutStaffSlots = 64;
constexpr int kBarCodeCount = 2048;
constexpr std::int32_t kPlainBarCode = 48;
constexpr std::int32_t kFinalBarCode = 55;

inline int voiceSlot(std::uint32_t track, int staff, int voice) {
    return static_cast<int>(track) * 8 + staff * 4 + voice;
}

// Per-voice working values of a system (cleared at every system start).
enum LayoutSystemValue : int {
    kSystemTicksPlaced = 0,  // ticks placed by the chord column
    kSystemPendingSlur = 1,
    kSystemSlurEnd = 2,
    kSystemOwedRest = 3,  // rest ticks the voice owes before its first event (a pickup)
};

constexpr std::uint32_t kNoVoiceBar = 0xFFFFFFFFu;

struct LayoutState {
    // The voice's next event: note index, position in the note's own values
    // (first list) and in the rests before it (second list), and the bars of
    // the current multi-bar rest already placed.
    std::array<std::uint32_t, kLayoutVoiceSlots> noteCursor{};
    std::array<std::uint32_t, kLayoutVoiceSlots> firstListIndex{};
    std::array<std::uint32_t, kLayoutVoiceSlots> secondListIndex{};
    std::array<std::uint32_t, kLayoutVoiceSlots> restBarsPlaced{};
    // Per track: the staff's line count, tablature flag, attribute B, name.
    std::array<std::int32_t, kLayoutTrackSlots> lineCount{};
    std::array<std::int32_t, kBarCodeCount> barCodes{};
    std::array<std::uint8_t, kLayoutTrackSlots> tabFlag{};
    std::array<std::int16_t, kLayoutTrackSlots> attrB{};
    std::array<std::array<char16_t, 32>, kLayoutTrackSlots> staffName{};
    // Per staff (two per track).
    std::array<ClefChoice, kLayoutStaffSlots> clefs{};
    std::array<std::int32_t, kLayoutStaffSlots> keys{};
    std::int32_t numerator = 4;
    std::int32_t denominator = 4;
    // The ticks of the bar under way when its written length is not the
    // metre's (a bar time was cut from); 0 for the metre's.
    std::int32_t barTicks = 0;
    // 4/4 and 2/2 show as the common-time and cut-time symbols.
    bool commonTimeSymbols = false;
    // Per voice: x in layout units, tick position in the bar (1024 to the
    // whole note) and the per-system working values.
    std::array<double, kLayoutVoiceSlots> x{};
    std::array<std::int32_t, kLayoutVoiceSlots> tickPosition{};
    std::array<std::array<std::int32_t, 4>, kLayoutVoiceSlots> systemValues{};
    // Per voice: the bar of its track the voice is in during the bar under
    // way, as its first event of the bar names it (kNoVoiceBar: not known).
    std::array<std::uint32_t, kLayoutVoiceSlots> voiceBar{};
    // Per voice: ticks of the tuplet notes already placed in the voice's
    // current tuplet (the bar position moves only with the tuplet's last).
    std::array<std::int32_t, kLayoutVoiceSlots> tupletTicks{};
    // Right edge of the last column placed in the system: a later column
    // starts after it, also in a voice that sat out the columns between.
    double lastColumnEnd = 0.0;
    // Bars placed so far; indexes barCodes.
    std::int32_t barCounter = 0;

    // The bar code of a bar; bars beyond the table read as a plain barline.
    std::int32_t barCode(std::int32_t bar) const {
        return bar >= 0 && bar < kBarCodeCount ? barCodes[static_cast<std::size_t>(bar)] : kPlainBarCode;
    }
};

// The note index at which each voice's music begins.
using StartCursors = std::array<std::uint32_t, kLayoutVoiceSlots>;

// The old score's first page as a Rescore keeps it.
struct FirstPageInfo {
    std::vector<std::uint8_t> staffZeroStream;  // the page texts
    int pageWidth = 0;   // units of 0.2 mm
    int pageHeight = 0;
    int marginLeft = 0;  // units of 0.2 mm
    int marginTop = 0;
    int marginRight = 0;
    int marginBottom = 0;
};

// The conversion state of one Create Score run: the staves and voices of the
// tracks, whether a Rescore keeps the written rhythm, and the page geometry
// the layout works on (its margins and the room of the staff names change
// page by page).
struct ScoreConversionState {
    std::uint32_t totalStaves = 0;
    std::uint32_t totalVoices = 0;
    std::array<std::int32_t, kLayoutTrackSlots> firstStaff{};
    std::array<std::uint32_t, kLayoutStaffSlots> staffToTrack{};
    // [track][staff of the track]: voices 1..4.
    std::array<std::array<std::uint8_t, 2>, kLayoutTrackSlots> voiceCounts{};
    double staffHeight = 6.0;  // mm, top to bottom line
    double staffGap = 9.0;     // mm between the staves of a system
    bool keepRhythmFlag = false;
    // Page size in units of 0.2 mm (127 to the inch).
    int pageWidth = 1050;
    int pageHeight = 1485;
    int resolutionX = 300;
    int resolutionY = 300;
    double marginTop = 20.0;  // mm
    double marginBottom = 20.0;
    double marginLeft = 25.0;
    double marginRight = 20.0;
    // Millimetres the staff names of the page being laid out need left of
    // the systems beyond what the left margin leaves them; the systems
    // start that much further right and are that much shorter.
    double nameRoom = 0.0;
    // The song tempo written with the first system, and whether the mark is
    // written (a Rescore of a score that opens without one writes none).
    int songTempo = 120;
    bool songTempoMark = true;
    // The page-scale constants (25.4 / 60 and 25.4 / 300).
    double pageScaleA = 25.4 / 60.0;
    double pageScaleB = 25.4 / 300.0;
};

// What every layout step reads besides the state: the track document laid
// out, the score model whose pages and streams it fills, and the run's
// conversion state.
struct LayoutInputs {
    LayoutInputs(const TrackDocumentState& document, ScoreModel& score) : tracks(document), model(score) {}
    const TrackRecord& track(std::uint32_t t) const { return tracks.trackTable[t]; }

    const TrackDocumentState& tracks;
    ScoreModel& model;
    StartCursors startCursors{};
    // Per track: the ticks each bar holds as written (writtenBarTicks; 0
    // where the voices do not tell).
    std::array<std::vector<std::int32_t>, kLayoutTrackSlots> writtenBars;
    // Per track: the written transposition in semitones.
    std::array<int, kLayoutTrackSlots> transpositions{};
    const FirstPageInfo* firstPage = nullptr;
    // Set up before the layout; the page steps adjust its page geometry.
    mutable ScoreConversionState conversion;
};

// Copies and compares the state over the tracks of the document.
void copyLayoutState(LayoutState& destination, const LayoutState& source);
// 0 equal cursors, -1 when some voice of a is behind b, 1 otherwise.
int layoutStateChanged(const LayoutInputs& inputs, const LayoutState& a, const LayoutState& b);


// Calls fn(track, staff, voice, slot) for every voice of the document that
// exists, in track, staff, voice order.
void forEachLayoutVoice(const TrackDocumentState& document, const ScoreConversionState& conversion,
                        const std::function<void(std::uint32_t, int, int, int)>& fn);
// Staves of a track of the document (0..2).
int trackStaffCount(const TrackDocumentState& document, std::uint32_t track);

}  // namespace cx
