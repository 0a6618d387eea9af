// One note of a track row drawn as notation: the written values that the
// rhythm analysis gave the note (tied heads with accidentals, ledger lines,
// stems, flags, beams, tuplet brackets and dots), or the rests it placed
// before the note. A small engraver that lays out nothing itself: the
// values stand along the view's time axis where their times fall, kept
// inside their bars.
//
// Undecided stem directions are decided here and written back into the
// note's values, which is why score generation runs a measuring paint of
// the view before it builds the score.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "scoregen/clef_choice.h"
#include "trackview/notation_glyphs.h"

namespace cx {

// A beamed value waiting for the end of its group.
struct BeamMember {
    int x = 0;          // the head's x (content)
    int topY = 0;       // the highest and lowest head of the chord
    int bottomY = 0;
    int beams = 0;      // 5 - value code
    int meanPosition = 16;
    bool second = false;
    std::uint32_t note = 0;
    int value = 0;
    std::uint32_t colour = 0;
};

// A value of a tuplet waiting for the tuplet's last value.
struct TupletMember {
    int x = 0;
    int y = 0;
    bool stemDown = false;
    std::uint32_t colour = 0;
    int actual = 1;
    int normal = 1;
};

constexpr std::size_t kMaxBeamMembers = 256;
// No row header to keep clear of (a measuring pass).
constexpr int kNoHeaderEdge = std::numeric_limits<int>::min();
constexpr std::size_t kMaxTupletMembers = 32;

// What the drawing keeps from one note of a voice to the next.
struct NoteNotationState {
    // The accidental in force at each staff position (1..31).
    std::array<int, 32> accidentals{};
    int lastBar = -1;
    int previousValueX = -100000;
    std::vector<BeamMember> beam;
    std::vector<TupletMember> tuplet;
};

struct NoteNotationCall {
    std::uint32_t track = 0;
    std::uint32_t note = 0;
    int staff = 0;
    int voice = 0;
    int voicesInSpan = 1;  // voices sounding in the bars the note spans
    int key = 0;
    int spellingOffset = 0;
    ClefAndShift clef{kClefTrebleCode, 0};
    double start = 0.0;         // the note's start (seconds)
    double duration = 0.0;      // and its length
    int xOrigin = 0;            // content x of the time axis's start
    int rowY = 0;               // pane y of the staff's row
    bool headsWithoutValues = false;  // a bar with too many notes: heads only
    std::uint32_t colour = 0;
    bool rests = false;        // the rests before the note, else the note
    bool measureOnly = false;  // nothing drawn (a bar is being dragged)
    int width = 0;             // W: pixels of the time axis
    double visibleDuration = 0.0;  // T: seconds of the time axis
    bool reset = false;        // the first note of a voice
    bool lastOfVoice = false;  // the last note of its voice (closes an unfinished tuplet)
    // Content x of the row header's right edge: heads, accidentals and
    // rests are drawn right of it. One reaching partly under the header
    // moves right to clear it (within its bar); one wholly under it is not
    // drawn, and the accidentals it would show leave nothing in force.
    int headerEdge = kNoHeaderEdge;
    // The stretch of the song in view (seconds on the view's time axis):
    // the rests after a voice's last note are drawn only there.
    double viewStart = -1.0e30, viewEnd = 1.0e30;
};

// Draws the note's values (or its rests); returns the horizontal space
// used. A note that continues the chord of the note before it is drawn
// with that note.
int drawNoteNotation(const NoteNotationCall& call, NoteNotationState& state, const NotationSink& out);

// The rests that complete a voice after its last note: the rest of the bar
// that note ends in, written as score generation completes a voice that ends
// early, and a whole-bar rest in each later bar of the track (in a bar where
// the voice sounds beside others). The call names the track, staff, voice,
// key and clef; its note is not read. The state is the voice's, after its
// last note was drawn.
void drawVoiceEndRests(const NoteNotationCall& call, NoteNotationState& state, const NotationSink& out);

// The outline of a rest glyph of value code 0 .. 8 in the row's music font:
// its width from its x, its top and bottom from its baseline (down is +).
struct RestGlyphOutline {
    int width, top, bottom;
};
RestGlyphOutline restGlyphOutline(int code);

// The glyph of a rest value code (0 .. 8).
const char* restGlyphName(int code);

}  // namespace cx
