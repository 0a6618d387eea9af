/*
 * Builds the shapes of a notation row and answers the timing questions that go with them. The
 * drawing functions take the row's top, derive the staff lines from it and hand finished shapes to
 * a sink; several return a width that is the same whether they draw or only measure. Barlines come
 * from one reference track, so that rows share them, while the warning text comes from the row's
 * own track. The bar, beam and voice helpers only read a track record and walk its notes in stored
 * order, which the early exits rely on being time order.
 */
#include "trackview/notation_glyphs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Unicode/Utils/text_codec.h"
#include "common/string_table.h"
#include "common/text_helpers.h"
#include "playback/playback_state.h"
#include "score/instrument_catalogue.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/track_store.h"
#include "trackview/bar_alignment.h"
#include "trackview/editor_state.h"
#include "trackview/view_pointer_state.h"
#include "trackview/wave_view_layout.h"

namespace cx {

namespace {

constexpr int kStringTooManyNotes = 11546;
constexpr int kStringTooManyVoices = 11562;
constexpr int kDragMoveTrackRow = 9;

// The staff step (1 the bottom line .. 9 the top line, 10 the space above,
// 0 the space below) of the first to seventh sharp and flat, per clef code.
constexpr int kKeySignaturePositions[8][2][7] = {
    {{7, 4, 8, 5, 9, 6, 10}, {3, 6, 2, 5, 8, 4, 7}},   // 1 French violin
    {{9, 6, 10, 7, 4, 8, 5}, {5, 8, 4, 7, 3, 6, 2}},   // 2 treble
    {{4, 8, 5, 9, 6, 10, 7}, {7, 10, 6, 9, 5, 8, 4}},  // 3 soprano
    {{6, 3, 7, 4, 8, 5, 9}, {9, 5, 8, 4, 7, 3, 6}},    // 4 mezzo-soprano
    {{8, 5, 9, 6, 3, 7, 4}, {4, 7, 3, 6, 2, 5, 1}},    // 5 alto
    {{3, 7, 4, 8, 5, 9, 6}, {6, 9, 5, 8, 4, 7, 3}},    // 6 tenor
    {{5, 9, 6, 10, 7, 4, 8}, {8, 4, 7, 3, 6, 2, 5}},   // 7 baritone
    {{7, 4, 8, 5, 2, 6, 3}, {3, 6, 2, 5, 1, 4, 0}},    // 8 bass
};

// Rounds towards zero, so -1.7 becomes -1. NaN becomes 0 and the clamp keeps huge values inside
// the range of int, because converting either of them directly is undefined behaviour.
int truncToInt(double v) {
    if (!(v == v)) return 0;
    return static_cast<int>(std::trunc(std::clamp(v, -2.0e9, 2.0e9)));
}

PaneShape hLine(PaneSpace space, int x1, int x2, int y, std::uint32_t colour) {
    return lineShape(space, x1, y, x2, y, colour);
}

PaneShape vLine(PaneSpace space, int x, int y1, int y2, std::uint32_t colour) {
    return lineShape(space, x, y1, x, y2, colour);
}

// Prefers the playback service's mapping when one is installed. Otherwise the bars are taken as
// equally long: 5 seconds at 2 seconds per bar is position 2.5. A bar length that is not positive
// gives position 0.
double barPositionOf(double seconds) {
    if (const auto& toBar = waveViewPlaybackServices().timeToBarPosition) return toBar(seconds);
    const float perBar = barDurationOfTimeSignature();
    return perBar > 0.0f ? seconds / perBar : 0.0;
}

// The name ends at the first zero or at the end of the array, so a name that fills the whole field
// needs no terminator.
std::u16string instrumentNameOf(const TrackRecord& t) {
    return std::u16string(t.instrumentName,
                          std::find(t.instrumentName, t.instrumentName + kInstrumentNameLength, u'\0'));
}

bool barlineSelected(int bar) {
    std::size_t position = 0;
    return findSelectedBarline(bar, position);
}

}  // namespace

// Codes 1 and 2 share the treble glyph, and so does a code outside 1 to 8.
const char* clefGlyphName(int clefCode) {
    if (clefCode >= 3 && clefCode <= 6) return "aclef";
    if (clefCode == 7 || clefCode == 8) return "bclef";
    return "tclef";
}

// The font size set here is that of the notation rows; a caller that draws at another scale
// overwrites it afterwards, as drawNoteValueGlyph does.
PaneShape glyphShape(PaneSpace space, const char* name, int x, int y, std::uint32_t colour) {
    PaneShape s;
    s.kind = ShapeKind::Glyph;
    s.space = space;
    s.text = name;
    s.x = x;
    s.y = y;
    s.colour = colour;
    s.fontSize = kOverlayMusicFontSize;
    return s;
}

void drawOverlayStaffLines(const NotationSink& out, PaneSpace space, int x, int y, int width, std::uint32_t colour) {
    const int top = y + kOverlayTopLine;
    for (int i = 0; i < 5; ++i) out.add(hLine(space, x, x + width, top + i * kOverlayStaffSpace, colour));
}

// A clef code outside 1 to 8 is drawn as treble and an octave code outside 1 to 4 as no shift. The
// shape's w and h carry these two codes, not a size, while y and y2 span the staff from its top
// line.
int drawOverlayClef(const NotationSink& out, PaneSpace space, ClefAndShift clef, int x, int y, std::uint32_t colour,
                    bool measureOnly) {
    if (measureOnly) return 24;
    const int code = clef.clef >= 1 && clef.clef <= 8 ? clef.clef : kClefTrebleCode;
    PaneShape s;
    s.kind = ShapeKind::Clef;
    s.space = space;
    s.text = clefGlyphName(code);
    s.x = x;
    s.y = y + kOverlayTopLine;
    s.y2 = y + kOverlayTopLine + 4 * kOverlayStaffSpace - 1;
    s.w = code;
    s.h = clef.shift >= 1 && clef.shift <= 4 ? clef.shift : 0;
    s.colour = colour;
    out.add(s);
    return 24;
}

// A negative number is shown as 0, so at least one digit is always counted. For 12 the glyphs ts1
// and ts2 go to x and x + 10 and the width is 20.
int drawDigitGlyphs(const NotationSink& out, PaneSpace space, int number, int x, int negatedBaseline,
                    std::uint32_t colour, bool measureOnly) {
    const std::string digits = std::to_string(std::max(0, number));
    if (!measureOnly) {
        for (std::size_t i = 0; i < digits.size(); ++i) {
            const std::string name = std::string("ts") + digits[i];
            out.add(glyphShape(space, name.c_str(), x + 10 * static_cast<int>(i), -negatedBaseline, colour));
        }
    }
    return 10 * static_cast<int>(digits.size());
}

int drawOverlayTimeSignature(const NotationSink& out, PaneSpace space, int numerator, int denominator, bool symbol,
                             int x, int y, std::uint32_t colour, bool measureOnly) {
    const int top = y + kOverlayTopLine;
    // Only 2/2 and 4/4 have a symbol; other signatures are written in digits even when symbols are
    // asked for.
    if (symbol && ((numerator == 2 && denominator == 2) || (numerator == 4 && denominator == 4))) {
        if (!measureOnly) out.add(glyphShape(space, numerator == 2 ? "24" : "44", x, top + 16, colour));
        return 10;
    }
    // The numerator's baseline is the middle staff line and the denominator's the bottom one,
    // passed negated as drawDigitGlyphs expects. Both start at x, so 12/8 is as wide as its
    // numerator: 20 pixels.
    const int a = drawDigitGlyphs(out, space, numerator, x, -(top + 16), colour, measureOnly);
    const int b = drawDigitGlyphs(out, space, denominator, x, -(top + 32), colour, measureOnly);
    return std::max(a, b);
}

int drawOverlayKeySignature(const NotationSink& out, PaneSpace space, int clef, int keyCount, int x, int y,
                            std::uint32_t colour, bool measureOnly) {
    int widest = 0;
    const TrackDocumentState& d = trackDocument();
    // The width depends on all tracks and not on keyCount: with key signatures of 2, -4 and 0 each
    // row reserves 40 pixels, even the one that draws nothing.
    for (std::uint32_t i = 0; i < d.trackCount && i < kMaxTracks; ++i)
        widest = std::max(widest, std::abs(static_cast<int>(trackRecord(i).keySignature)));
    widest = std::min(widest, 7);
    if (!measureOnly && keyCount != 0) {
        const int top = y + kOverlayTopLine;
        const int c = clef >= 1 && clef <= 8 ? clef : kClefTrebleCode;
        const bool sharps = keyCount > 0;
        // The position table has seven columns, so a larger key count must be cut here before it
        // is used as an index.
        const int count = std::min(std::abs(keyCount), 7);
        for (int i = 0; i < count; ++i) {
            const int step = kKeySignaturePositions[c - 1][sharps ? 0 : 1][i];
            // A staff step is half a staff space, 4 pixels. The first sharp in the bass clef has
            // step 7 and lands at top + 36 - 28 = top + 8, the second line from the top; step 9
            // gives the top line itself.
            const int gy = truncToInt(top + 36 - 8.0 * step * 0.5);
            out.add(glyphShape(space, sharps ? "sharp" : "flat", x + 10 * i, gy, colour));
        }
    }
    return 10 * widest;
}

// On entry width is the room available, on return the measured width of the result. That can still
// exceed the room: an empty or one-character text is never cut, and the shortest cut is returned
// even if it does not fit, so a caller that needs a hard limit must compare the widths.
std::u16string fitTextToWidth(std::u16string_view text, int& width,
                              const std::function<int(std::u16string_view)>& measure) {
    const int room = width;
    std::u16string fitted(text);
    width = measure(fitted);
    if (width <= room) return fitted;
    const std::u16string shortName = abbreviateInstrumentName(text);
    if (!shortName.empty()) {
        const int w = measure(shortName);
        if (w <= room) {
            width = w;
            return shortName;
        }
    }
    // Cut from the end: drop a character, then the blanks and full stops
    // before it, and end in a full stop.
    std::size_t keep = text.size();
    // "Flute 2" first loses the 2 and then the blank before it, so the first attempt is "Flute."
    // and not "Flute .". Stopping at one character keeps the index keep - 1 valid.
    while (keep > 1) {
        --keep;
        while (keep > 1 && (text[keep - 1] == u' ' || text[keep - 1] == u'.')) --keep;
        fitted = std::u16string(text.substr(0, keep)) + u".";
        width = measure(fitted);
        if (width <= room) return fitted;
    }
    return fitted;
}

// Nothing is measured here. The room is stored in the shape, with a minimum of 1, and the fitting
// is left to whoever draws it.
void drawRightAlignedLabel(const NotationSink& out, PaneSpace space, const std::string& text, int rightX, int y,
                           int width, std::uint32_t colour) {
    PaneShape s = textShape(space, rightX, y, text, colour, PaneFont::Label, true);
    s.fitWidth = std::max(1, width);
    s.fitAbbreviated = true;
    out.add(s);
}

// Position 2.5 truncates to 2 and is shown as bar 3. A time before the first bar is shown as bar
// 1.
void drawBarNumber(const NotationSink& out, PaneSpace space, int x, int y, std::uint32_t colour, double time) {
    const int bar = std::max(1, truncToInt(barPositionOf(time)) + 1);
    out.add(textShape(space, x, y, std::to_string(bar), colour, PaneFont::LabelItalic));
}

// A note belongs to the bar in which it starts, with a tolerance of 0.0001 seconds. With bars
// ending at 2 and 4, a note from 1.5 to 2.5 is in bar 0, and one starting at exactly 2 fails the
// test against 1.9999 and goes to bar 1. The result 0 also stands for a note index out of range
// and for a note that ends before the first bar, so callers cannot tell these from bar 0.
std::uint32_t barIndexOfNote(const TrackRecord& t, std::uint32_t note) {
    if (note >= t.noteCount) return 0;
    const NoteRecord& n = t.notes[note];
    const std::uint32_t count = std::min(t.barCount, kMaxBarlines);
    for (std::uint32_t i = 0; i < count; ++i) {
        const float before = i > 0 ? t.barEndTimes[i - 1] : t.firstBarTime;
        if (n.end < before + 0.0001f) return 0;
        if (n.start <= t.barEndTimes[i] - 0.0001f) return i;
    }
    return count;
}

// The reference track supplies the bar times and the row's own track the name and the warning.
// Times become pixels by a linear scale: 1000 pixels for 50 seconds is 20 pixels per second, so a
// barline at 4 seconds stands 80 pixels right of the axis start. A track index out of range draws
// nothing.
void drawOverlayBarlines(const NotationSink& out, int y, std::uint32_t colour, int width, double duration, int track,
                         int previousTrack, int joined) {
    const TrackDocumentState& d = trackDocument();
    if (track < 0 || static_cast<std::uint32_t>(track) >= d.trackCount) return;
    const auto r = static_cast<std::uint32_t>(mostBarredTrack());
    const TrackRecord& ref = trackRecord(r);
    const TrackRecord& own = trackRecord(static_cast<std::uint32_t>(track));
    const int top = y + kOverlayTopLine;
    const int x0 = timeAxisStart();
    const double scale = duration > 0.0 ? width / duration : 0.0;
    // The line up to the row above: its bottom line lies 44 pixels above
    // this row's top.
    bool sameInstrument = false;
    // While a track row is being dragged, the instrument names do not connect it to its neighbour;
    // a positive joined still does.
    if (previousTrack >= 0 && static_cast<std::uint32_t>(previousTrack) < d.trackCount &&
        waveViewPointerState().dragMode != kDragMoveTrackRow)
        sameInstrument = compareNoCase(instrumentNameOf(own),
                                       instrumentNameOf(trackRecord(static_cast<std::uint32_t>(previousTrack)))) == 0;
    const bool extend = joined > 0 || sameInstrument;
    // The row above starts at y - 120 and its staff ends 44 + 32 = 76 pixels further down, at y -
    // 44. The extension begins one pixel below that, so it does not overlap the barline above.
    const int aboveBottom = y - kOverlayTopLine;
    const auto extension = [&](int x, bool selected) {
        if (!extend) return;
        // Selection takes precedence; rows connected only by an equal instrument name get a grey
        // line, joined rows the row's own colour.
        const std::uint32_t c = selected ? kOverlaySelectionColour : joined > 0 ? colour : kOverlayGrey;
        out.add(vLine(PaneSpace::Content, x, aboveBottom + 1, top, c));
    };
    const std::uint32_t n = std::min(ref.barCount, kMaxBarlines);
    // The last barline is left to the double barline below. The test is written as i + 1 < n
    // because n is unsigned and n - 1 would wrap round when there are no bars.
    for (std::uint32_t i = 0; i + 1 < n; ++i) {
        // The line is placed at the warped time, and the same time goes into the item, so the
        // recorded x and time agree.
        const double t = warpTimeToReferenceBars(ref.barEndTimes[i], r);
        const int x = truncToInt(t * scale + x0);
        const bool selected = barlineSelected(static_cast<int>(i));
        out.add(vLine(PaneSpace::Content, x, top, top + 32, selected ? kOverlaySelectionColour : colour));
        extension(x, selected);
        NotationItem item;
        item.kind = NotationItemKind::Barline;
        item.track = track;
        item.bar = static_cast<int>(i);
        item.x = item.timeX = x;
        item.y = top;
        item.time = t;
        out.note(item);
    }
    // The final double barline.
    const double u = n > 0 ? warpTimeToReferenceBars(ref.barEndTimes[n - 1], r) : duration;
    // The 8 pixels move the double barline to the right of the end time: the thin line stands 1
    // pixel left of that time and the thick one covers 4 to 8 pixels right of it. Without any bars
    // the piece's duration is used as the end.
    const int xe = truncToInt(u * scale + 8 + x0);
    out.add(fillShape(PaneSpace::Content, xe - 4, top, 5, 33, colour));
    out.add(vLine(PaneSpace::Content, xe - 9, top, top + 32, colour));
    extension(xe - 4, false);
    extension(xe - 9, false);
    NotationItem final;
    final.kind = NotationItemKind::FinalBarline;
    final.track = track;
    final.bar = static_cast<int>(n);
    final.x = final.timeX = xe;
    final.y = top;
    final.time = u;
    out.note(final);

    // Only a row whose joined is exactly 0 goes on to the warning; negative values stop here as
    // well.
    if (joined != 0) return;
    // The first bar that has too many notes, and the bar of the first shown
    // note for which no voice was free.
    std::int64_t crowded = -1, voiceless = -1;
    const std::uint32_t ownBars = std::min(own.barCount, kMaxBarlines);
    for (std::uint32_t i = 0; i < ownBars; ++i) {
        // The value -1 is an exact marker, so the comparison needs no tolerance and other negative
        // values do not count.
        if (own.barFitValues[i] == -1.0f) {
            crowded = i;
            break;
        }
    }
    for (std::uint32_t i = 0; i < own.noteCount; ++i) {
        const NoteRecord& note = own.notes[i];
        if (note.voice == 254 && isNoteValid(note)) {
            voiceless = barIndexOfNote(own, i);
            break;
        }
    }
    if ((crowded < 0 && voiceless < 0) || isAudioInputBusy()) return;
    // The earlier bar is reported, and on a tie the one with too many notes. With crowded 4 and
    // voiceless 2 the text is about voices and names bar 3, since bars are shown counting from 1.
    const bool crowdedFirst = crowded >= 0 && (voiceless < 0 || crowded <= voiceless);
    const std::int64_t bar = crowdedFirst ? crowded : voiceless;
    char text[256];
    // The loaded string is itself the format, so both string resources must take exactly one int.
    // Longer text is cut to the buffer.
    std::snprintf(text, sizeof text, loadResString(crowdedFirst ? kStringTooManyNotes : kStringTooManyVoices).c_str(),
                  static_cast<int>(bar + 1));
    // At the left end of the time axis the window shows, whatever part of
    // the piece is scrolled into view: the bar it names may lie anywhere.
    out.add(textShape(PaneSpace::Window, x0, top - 32, text, colour, PaneFont::Label));
}

// A value with beam code 2 counts as open just like code 1, so a note in the middle of a beam is
// reported too. A later start cancels an earlier end: the codes 1, 2, 3 leave nothing open, while
// 3, 1 leave a beam open.
bool noteValuesLeaveGroupOpen(const TrackRecord& t, std::uint32_t note) {
    if (note >= t.noteCount) return false;
    const NoteRecord& n = t.notes[note];
    bool beamOpen = false, beamClosed = false, tupletOpen = false, tupletClosed = false;
    for (int i = 0; i < std::min(n.noteValueCount, kMaxNoteValues); ++i) {
        const NoteValueEntry& v = n.noteValues[i];
        if (v.beamOrBars == 1 || v.beamOrBars == 2) {
            beamOpen = true;
            beamClosed = false;
        } else if (v.beamOrBars == 3) {
            beamClosed = true;
        }
        // A ratio of 1 to 1 means that the value is in no tuplet, and its tupletPosition is then
        // ignored.
        const bool inTuplet = !(v.tupletNormal == 1 && v.tupletActual == 1);
        if (inTuplet) {
            if ((v.tupletPosition == 0 || v.tupletPosition == 1) && !tupletClosed) {
                tupletOpen = true;
                tupletClosed = false;
            } else if (v.tupletPosition == 2) {
                tupletClosed = true;
            }
        }
    }
    return (beamOpen && !beamClosed) || (tupletOpen && !tupletClosed);
}

// Finds the first value that ends a beam and the first that ends a tuplet, searches back from each
// for its opening and returns the earlier start. For beamed notes at 1.0, 1.5 and 2.0 with codes
// 1, 2 and 3, the last note gives 1.0. A note that ends no group, or whose opening is not found,
// gives its own start. The result is the start of the note that holds the opening value, not of
// that value within the note.
float groupStartTime(const TrackRecord& t, std::uint32_t note, int staff, int voice) {
    if (note >= t.noteCount) return 0.0f;
    const NoteRecord& n = t.notes[note];
    float start = n.start;
    const int count = std::min(n.noteValueCount, kMaxNoteValues);
    bool endsBeam = false, endsTuplet = false;
    int beamAt = -1, tupletAt = -1;
    for (int i = 0; i < count; ++i) {
        const NoteValueEntry& v = n.noteValues[i];
        if (v.beamOrBars == 3 && !endsBeam) {
            endsBeam = true;
            beamAt = i;
        }
        if (!(v.tupletNormal == 1 && v.tupletActual == 1) && v.tupletPosition == 2 && !endsTuplet) {
            endsTuplet = true;
            tupletAt = i;
        }
    }
    // Walks back from the entry before `from` in this note and through the
    // earlier notes of the staff and voice for the entry that opens it.
    const auto search = [&](int from, auto opens) -> float {
        for (int i = from - 1; i >= 0; --i)
            if (opens(n.noteValues[i])) return n.start;
        for (std::uint32_t j = note; j-- > 0;) {
            const NoteRecord& m = t.notes[j];
            // The staff is tested first, so that a voice of 255 ends the search only when it
            // occurs on this staff. Notes of other voices and notes with an extra value count of
            // -1 are passed over.
            if (m.staff != staff) continue;
            if (m.voice == 255) break;
            if (m.voice != voice) continue;
            if (m.extraNoteValueCount == -1) continue;
            for (int i = std::min(m.noteValueCount, kMaxNoteValues) - 1; i >= 0; --i)
                if (opens(m.noteValues[i])) return m.start;
        }
        return n.start;
    };
    if (endsBeam) start = std::min(start, search(beamAt, [](const NoteValueEntry& v) { return v.beamOrBars == 1; }));
    if (endsTuplet)
        start = std::min(start, search(tupletAt, [](const NoteValueEntry& v) {
                             return !(v.tupletNormal == 1 && v.tupletActual == 1) && v.tupletPosition == 0;
                         }));
    return start;
}

// The result is the highest sounding voice number plus one, not a count of different voices: if
// only voice 2 sounds, it is 3. Notes held over from an earlier bar count as well, but one that
// ends on the barline does not, thanks to the 0.0001 tolerance. A bar index out of range gives 1.
std::uint8_t voicesInBar(const TrackRecord& t, int staff, std::uint32_t bar) {
    const std::uint32_t count = std::min(t.barCount, kMaxBarlines);
    if (bar >= count) return 1;
    const float barStart = bar > 0 ? t.barEndTimes[bar - 1] : t.firstBarTime;
    const float barEnd = t.barEndTimes[bar];
    int voices = 1;
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        const NoteRecord& n = t.notes[i];
        if (!isNoteValid(n)) continue;
        // Leaving the loop here requires the notes to be sorted by start time; an unsorted note
        // further on would be missed.
        if (n.start >= barEnd - 0.0001f) break;
        // Voices are 0 to 3: the marks of notes without a voice (253 hidden,
        // 254 no voice was free, 255 none) count none.
        if (n.staff != staff || n.voice >= 4) continue;
        if (n.end > barStart + 0.0001f) voices = std::max(voices, n.voice + 1);
    }
    return static_cast<std::uint8_t>(std::min(voices, 255));
}

// At scale 8 the table widths and the stem length are pixels. An eighth note, type 4, with stem
// length 28 then puts the stem at x + 9, adds 7 for the flag and returns 17. The same steps run in
// measure-only mode, so the two widths cannot differ.
int drawNoteValueGlyph(const NotationSink& out, PaneSpace space, int type, int x, int y, float scale, int stemLength,
                       std::uint32_t colour, bool measureOnly) {
    struct Shape {
        const char* head;
        int width;
        const char* flag;
    };
    static constexpr Shape kShapes[9] = {
        {"chead", 9, "flagu5"}, {"chead", 9, "flagu4"}, {"chead", 9, "flagu3"},
        {"chead", 9, "flagu2"}, {"chead", 9, "flagu1"}, {"chead", 9, nullptr},
        {"mhead", 9, nullptr},  {"sbhead", 11, nullptr}, {"bhead", 15, nullptr},
    };
    // The index is clamped to stay inside the table, but the stem test below uses the type as
    // passed: a type of -1 gets the black head and neither stem nor flag.
    const Shape& s = kShapes[std::clamp(type, 0, 8)];
    // The program's music font has 15 staff spaces to the em where the
    // button symbols were sized for 13.5: the same symbol needs a font
    // 10/9 as large.
    const int fontSize = truncToInt(scale * 100.0) * 10 / 9;
    int xs = truncToInt(x + s.width * scale / 8.0 + 0.5);
    if (!measureOnly) {
        PaneShape head = glyphShape(space, s.head, x + 1, y + 1, colour);
        head.fontSize = fontSize;
        out.add(head);
    }
    // Types 7 and 8, the whole note and the breve, have no stem, so their width is that of the
    // head alone.
    if (type >= 0 && type <= 6) {
        const int length = truncToInt(stemLength * scale / 8.0 + 0.5);
        if (!measureOnly) out.add(vLine(space, xs, y - length, y, colour));
        if (s.flag) {
            if (!measureOnly) {
                // The font's up flags, of any count, hang from the stem's
                // end with their origin 19/6 staff spaces below it (a staff
                // space is a fifteenth of the em, fontSize / 120 pixels).
                const int fy = truncToInt(y - length + 19.0 * fontSize / 720.0 + 0.5);
                PaneShape flag = glyphShape(space, s.flag, xs, fy, colour);
                flag.fontSize = fontSize;
                out.add(flag);
            }
            // The flag's share of the width is a fixed 7 pixels at every scale, unlike the head
            // and stem.
            xs += 7;
        }
    }
    return xs - x + 1;
}

}  // namespace cx
