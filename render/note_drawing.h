// Notes, rests and the kind-6 records (tuplets, slurs, ties, pedal marks,
// ornaments) of a staff row, with the per-voice state the page drawing keeps
// for them: beam groups, spanner slots and open tuplets.
//
// The entry points below are the page drawing's calls into this drawing. The
// present bodies keep the drawn-symbol and page-record tables consistent
// (every record takes its indices, notes and rests get a box and move x on)
// but draw nothing yet.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace cx {

struct PageDrawState;

inline constexpr int kVoices = 4;
inline constexpr int kBeamGroups = 8;  // voices 1-4, then their grace notes
inline constexpr int kBeamGroupStems = 1024;
inline constexpr int kBeamGroupMarks = 1024;
inline constexpr int kSpannerSlotsPerVoice = 8;

struct BeamStem {
    double x = 0;
    double endY = 0;
    int flagCount = 0;
    int colour = 0;
    int stemDown = 0;
    std::uint8_t cue = 0;
    std::uint8_t stemUpMarker = 0;
};

// An articulation mark drawn with the beam (x, y and its code).
struct DeferredMark {
    int x = 0;
    int y = 0;
    int code = 0;
};

struct BeamGroup {
    int stemCount = 0;
    int markCount = 0;
    bool lastBeamBreak = false;
    BeamStem* stems = nullptr;
    DeferredMark* marks = nullptr;
};

// The eight beam groups of one page drawing, allocated once per call.
struct BeamGroupBuffers {
    BeamGroupBuffers();
    std::vector<BeamStem> stems;
    std::vector<DeferredMark> marks;
    std::array<BeamGroup, kBeamGroups> groups{};
    void emptyAll();
};

struct SpannerSlot {
    int type = -1;  // -1 free; the kind-6 subtype, or 256 + a text subtype for a wedge
    int colour = 0;
    int length = 0;
    int accumulated = 0;
    bool started = false;
    int kind = 0;
    int shape = 0;
    int drawnIndex = -1;
    int recordIndex = 0;
    double startX = 0;
    double startY = 0;
    double noteX = 0;
    int noteOffset = 0;
    double wedgeStartHeight = 0;
    double wedgeEndHeight = 0;
    double wedgeOpening = 0;
};

struct VoiceTuplet {
    int remaining = -1;  // -1: no open tuplet
    int total = 0;
    int count = 0;
    int value = 0;
    int recordLength = 0;
    int colour = 0;
    int drawnIndex = -1;
    int recordIndex = 0;
    double startX = 0;
    bool startSet = false;
};

struct VoiceNoteState {
    std::array<std::array<SpannerSlot, kSpannerSlotsPerVoice>, kVoices> spanners{};
    std::array<VoiceTuplet, kVoices> tuplets{};
    // A fingering text waiting for the next chord.
    int fingeringOffset = -1;
    int fingeringIndex = -1;
    int fingeringColour = 0;

    // Spanners never continue from one staff row into the next.
    void freeSpanners();
};

// Kind 4: a note or chord.
void drawChordRecord(PageDrawState& st, const std::uint8_t* record, int offset);
// Kind 5: a rest.
void drawRestRecord(PageDrawState& st, const std::uint8_t* record, int offset);
// Kind 6: tuplet, slur, tie, pedal mark, ornament.
void drawGroupRecord(PageDrawState& st, const std::uint8_t* record, int offset);
// At every barline, row end and page break: closes the open tuplets of the
// four voices at the current x, marked as overrun.
void closeOpenTuplets(PageDrawState& st);
// At a row end: draws the eight beam groups in the colour given and empties them.
void drawRowBeamGroups(PageDrawState& st, int colour);
// At a row end with records: the ties that have started are drawn up to endX
// and freed.
void finishRowTies(PageDrawState& st, double endX);

}  // namespace cx
