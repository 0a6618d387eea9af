// The drawing primitives of the track pane's notation rows and the small
// questions about bars and voices that the rows ask: staff lines, clef, key
// and time signature, digits, the fitted instrument label, the bar number,
// the barlines of a row with the too-many-notes warning, and the note-value
// symbol of the keypad and toolbar buttons.
//
// A row is trackRowHeight (120) pixels high per staff; its top staff line
// lies 44 pixels below the row's top and the lines are overlayStaffSpace (8)
// pixels apart. The primitives add shapes to a display list that the window
// draws in the program's music font through the score's glyph table, so the
// rows look like the score; in measure-only mode they only return widths.
// Everything runs on the user-interface thread inside the view's paint.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "scoregen/clef_choice.h"
#include "trackview/pane_shapes.h"

namespace cx {

struct TrackRecord;

// Row metrics of the notation rows.
constexpr int kOverlayStaffSpace = 8;
constexpr int kOverlayTextSize = 14;
// The top staff line lies this far below the row's top (half the row less
// two spaces).
constexpr int kOverlayTopLine = 60 - 2 * kOverlayStaffSpace;
// The music font of the rows in tenths of a point: the program's music font
// has fifteen staff spaces to the em, so a staff space of 8 pixels takes a
// 120-pixel em (96 points at 90 logical units per inch).
constexpr int kOverlayMusicFontSize = 15 * kOverlayStaffSpace * 8;
// The note heads of that font are 8/6 of a staff space wide: a stem up
// stands this far right of the head's left edge.
constexpr int kOverlayHeadWidth = 10;

constexpr std::uint32_t kOverlaySelectionColour = 0x3C6EFF;
// The four voice colours, those of the score's voices (the program's
// colours 56 to 59); a voice beyond the fourth (none was free) takes the
// selection colour.
constexpr std::uint32_t kOverlayVoiceColours[4] = {0x3C6EFF, 0x33C800, 0xFF9900, 0xFF7BDB};
constexpr std::uint32_t overlayVoiceColour(int voice) {
    return voice >= 0 && voice < 4 ? kOverlayVoiceColours[voice] : kOverlaySelectionColour;
}
constexpr std::uint32_t kOverlayGrey = 0x808080;

// What the notation of a row drew, one entry per symbol that stands for a
// value of the rhythm analysis or a bar (for those who watch a paint).
enum class NotationItemKind {
    Value,          // a written value of a note (its lowest head)
    UnnotatedHead,  // a note shown without values at its own start
    Rest,           // a rest before a note
    BarRest,        // a whole-bar rest
    Barline,        // a barline of the row
    FinalBarline,   // the double barline at the end
    ClefChange,     // a clef drawn where the clef changes
};

struct NotationItem {
    NotationItemKind kind = NotationItemKind::Value;
    int track = -1;
    int staff = 0;
    int voice = 0;
    std::int32_t note = -1;  // the note (-1 for barlines and bar rests of no note)
    int value = -1;          // index in the note's values or in the rests before it
    int code = 0;            // value code 0 (1/128) .. 8 (breve)
    int dots = 0;
    int bar = -1;            // the bar the symbol lies in
    int x = 0;               // content x where it was drawn
    int timeX = 0;           // content x of its time on the axis, before it was kept in its bar
    int y = 0;               // pane y of its baseline
    double time = 0.0;       // seconds: the start of the value or rest, the time of a barline
    int position = 0;        // staff position of the lowest head (16 the middle line)
};

// Where the primitives put what they draw.
struct NotationSink {
    PaneShapes* shapes = nullptr;
    std::vector<NotationItem>* items = nullptr;
    void add(PaneShape s) const {
        if (shapes) shapes->push_back(std::move(s));
    }
    void note(const NotationItem& item) const {
        if (items) items->push_back(item);
    }
};

// A music-font glyph by name, its baseline at (x, y).
PaneShape glyphShape(PaneSpace space, const char* name, int x, int y, std::uint32_t colour);

// Five staff lines from x to x + width for the row whose top is y.
void drawOverlayStaffLines(const NotationSink& out, PaneSpace space, int x, int y, int width, std::uint32_t colour);
// The clef (code 1..8 and its octave code) at x; width 24.
int drawOverlayClef(const NotationSink& out, PaneSpace space, ClefAndShift clef, int x, int y, std::uint32_t colour,
                    bool measureOnly);
// The digits of number in the time-signature glyphs, 10 pixels apart, from x
// on the baseline whose negated y is given; 10 per digit.
int drawDigitGlyphs(const NotationSink& out, PaneSpace space, int number, int x, int negatedBaseline,
                    std::uint32_t colour, bool measureOnly);
// The view's time signature (numerator over denominator, or the common or
// cut time symbol when the document asks for symbols).
int drawOverlayTimeSignature(const NotationSink& out, PaneSpace space, int numerator, int denominator, bool symbols,
                             int x, int y, std::uint32_t colour, bool measureOnly);
// The key signature of key count (sharps positive) under the clef; returns
// 10 x the largest key count of all tracks, so every row's signature ends
// at the same x.
int drawOverlayKeySignature(const NotationSink& out, PaneSpace space, int clef, int keyCount, int x, int y,
                            std::uint32_t colour, bool measureOnly);

// The text fitted into width by measure: as it is, else the instrument
// name's abbreviation, else cut from its end (blanks and full stops
// skipped) with a full stop after the last character kept, down to one
// character. width becomes the fitted text's width.
std::u16string fitTextToWidth(std::u16string_view text, int& width,
                              const std::function<int(std::u16string_view)>& measure);
// The fitted text in the label font, ending at rightX, on the baseline y.
void drawRightAlignedLabel(const NotationSink& out, PaneSpace space, const std::string& text, int rightX, int y,
                           int width, std::uint32_t colour);
// The number (from 1) of the bar at the time, in the italic label font.
void drawBarNumber(const NotationSink& out, PaneSpace space, int x, int y, std::uint32_t colour, double time);

// The bar of the note by its start and end against the track's bars; the
// barline count after the last bar.
std::uint32_t barIndexOfNote(const TrackRecord& track, std::uint32_t note);

// The barlines of the reference track on the row at y (content x), with
// the final double barline; the extensions up to the row above; and for
// rows that are not joined, the warning about the first bar with too many
// notes or voices. previousTrack: the track of the row above (-1 none).
void drawOverlayBarlines(const NotationSink& out, int y, std::uint32_t colour, int width, double duration, int track,
                         int previousTrack, int joined);

// The note's values leave a beam or a tuplet open.
bool noteValuesLeaveGroupOpen(const TrackRecord& track, std::uint32_t note);
// Where the beam or tuplet group that the note closes began (seconds).
float groupStartTime(const TrackRecord& track, std::uint32_t note, int staff, int voice);
// Voices of the staff that sound in the bar (at least 1).
std::uint8_t voicesInBar(const TrackRecord& track, int staff, std::uint32_t bar);

// The note-value symbol of type 0 (1/128) .. 8 (breve) at (x, y) for the
// keypad and toolbar buttons; returns its width.
int drawNoteValueGlyph(const NotationSink& out, PaneSpace space, int type, int x, int y, float scale, int stemLength,
                       std::uint32_t colour, bool measureOnly);

// The music-font glyph of a clef code.
const char* clefGlyphName(int clefCode);

}  // namespace cx
