// Notes, rests and the kind-6 records (tuplets, slurs, ties, pedal marks,
// ornaments) of a staff row, with the per-voice state the page drawing keeps
// for them: beam groups, spanner slots and open tuplets. Chords draw their
// heads, ledger lines, accidentals, dots, stems, flags and articulations and
// collect beamed notes into beam groups; spanners start and end at the notes
// their lengths reach; tuplets are marked when their length has run out.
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
    // A note that gets no stem and no beams to it.
    bool skip = false;
    // The ink of the note's heads (y up): left and right, the top of the
    // highest head and the bottom of the lowest. No heads when the top is
    // not above the bottom (a tablature staff, heads not drawn).
    double headLeft = 0;
    double headRight = 0;
    double headTop = 0;
    double headBottom = 0;
    // The note's own stem, from the head farthest from its end (y up) to
    // the stem end, is drawn with the beams, in the colour given, when
    // ownStem is set: a beam placed between the heads ends it short.
    double farY = 0;
    bool ownStem = false;
    int stemColour = 0;
};

// An articulation mark drawn with the beam: its x, its height above (y up)
// the end of its note's stem, and its code (the note's articulation code x
// 256, or the bit of a mark).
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
    double wedgeDx = 0;
    double wedgeLength = 0;
};

inline constexpr int kWedgeSlotBase = 256;

// Lengths of tuplets count eighths of a 128th note (a quarter is 256).
struct VoiceTuplet {
    int remaining = -1;  // -1: no open tuplet
    int total = 0;
    // The count byte: the number of notes, bit 7 a bracket wanted.
    int count = 0;
    int value = 0;
    // The played length (the record's span x 8).
    int recordLength = 0;
    int colour = 0;
    int drawnIndex = -1;
    int recordIndex = 0;
    double startX = 0;
    bool startSet = false;
    // How far the tuplet's notes and rests reach up and down so far (page
    // y): its number and bracket keep clear of them.
    double notesTop = 1e300;
    double notesBottom = -1e300;
};

// The chord drawn last on the row, for the chords and rests that share its column.
struct PreviousChord {
    bool valid = false;
    double x = 0;
    int lowest = 0;   // staff positions
    int highest = 0;
};

struct VoiceNoteState {
    std::array<std::array<SpannerSlot, kSpannerSlotsPerVoice>, kVoices> spanners{};
    std::array<VoiceTuplet, kVoices> tuplets{};
    // A fingering text waiting for the next chord.
    int fingeringOffset = -1;
    int fingeringIndex = -1;
    int fingeringRecordIndex = 0;
    int fingeringColour = 0;
    PreviousChord previousChord;
    // The lowest and highest staff position an aligned rest keeps clear of.
    int alignLow = 14;
    int alignHigh = 14;
    // The heights (page y, top and bottom) the heads of that chord and the
    // rests aligned with it take; empty when the bottom lies above the top.
    double columnTop = 0;
    double columnBottom = -1;
    // The bar length of the time signature in force, in 128th notes.
    int barLength = 128;

    // Spanners, and the column of the previous chord, never continue from one
    // staff row into the next.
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
