/*
 * Turns the notes of the current track into shapes for one paint and, in the spectrum view, has
 * their pitch traces blended into the pixel buffer. computePitchPaneNotes gathers view state and
 * play position into a NotePass, then sends the dragged copy and the visible notes through
 * addNote, which collects ledger lines and passes the chord entries to addEntry. On the way the
 * frame's pitch table, its highlight flag and the status strip's read-out are updated.
 * finishPlaybackReadOut reads that flag, so it has to run after the notes of the same paint.
 * Content y grows downwards: a box's bottom is the larger value.
 */
#include "trackview/pitch_pane_notes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "common/string_table.h"
#include "common/ui_clock.h"
#include "engine/analysis/block_time_base.h"
#include "engine/groups/group_timbre.h"
#include "engine/groups/harmonic_group.h"
#include "engine/groups/group_notes.h"
#include "engine/groups/harmonic_group_access.h"
#include "engine/analysis/pitch_arithmetic.h"
#include "engine/instruments/timbre_characteristics.h"
#include "playback/note_velocity.h"
#include "playback/playback_state.h"
#include "playback/tracks_midi_writer_notes.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/track_audio_settings.h"
#include "trackdoc/track_store.h"
#include "trackview/editor_state.h"
#include "trackview/staff_lines.h"
#include "trackview/view_pointer_state.h"
#include "trackview/wave_view_layout.h"

namespace cx {

namespace {

constexpr float kReferenceA = 440.0f;
constexpr int kStringPlayback = 10312;
constexpr int kStringPaused = 10664;

// NaN gives 0 and large values stop at 2.0e9 either way, because casting a double that does not
// fit an int is undefined.
int truncToInt(double v) {
    if (!(v == v)) return 0;
    return static_cast<int>(std::trunc(std::clamp(v, -2.0e9, 2.0e9)));
}

// Keeps the low byte of each channel, so callers have to limit their values first: 256 would come
// out as 0.
std::uint32_t rgb(int r, int g, int b) {
    return (static_cast<std::uint32_t>(r & 0xFF) << 16) | (static_cast<std::uint32_t>(g & 0xFF) << 8) |
           static_cast<std::uint32_t>(b & 0xFF);
}
int red(std::uint32_t c) { return static_cast<int>((c >> 16) & 0xFF); }
int green(std::uint32_t c) { return static_cast<int>((c >> 8) & 0xFF); }
int blue(std::uint32_t c) { return static_cast<int>(c & 0xFF); }
// A packed RGB with red in the low byte as 0xRRGGBB.
std::uint32_t fromColorRef(std::uint32_t c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

std::int64_t blockOf(double seconds) { return static_cast<std::int64_t>(secondsToBlockClamped(seconds, 0.0)); }

// The state every note of one paint shares.
struct NotePass {
    // Changed during the pass: addEntry sets highlightTaken and writeReadOut marks keys in
    // pitchTable.
    PaintFrame& f;
    std::uint32_t mode = 0;
    std::uint32_t layout = 0;
    bool modeChanging = false;
    bool layoutChanging = false;
    bool styleChanging = false;
    bool smooth = false;
    const WaveViewPointerState& pointer;
    PlayPosition play;
    bool playbackShown = false;  // the read-outs and highlights follow playback
    bool rangePlays = false;
    // Content x of the play position. It is 0 while playbackShown is false, so that flag has to be
    // tested first.
    int xp = 0;
    PixelBuffer* pixels = nullptr;
    PixelRegion region;
    int traces = 0;
};

bool entrySelected(const NotePass& pass, std::int32_t note, int entry) {
    // A selection made in the track pane switches off the selected look of single entries here.
    return !pass.pointer.trackPaneSelection && isNoteEntrySelectedInCurrentTrack(note, entry);
}

// The group of a chord entry is drawn dimmed: characterised from slices,
// without characteristic data, on a track not recorded live.
bool dimmedGroup(const TrackRecord& t, const HarmonicGroup* g) {
    return g && !(t.flags & kTrackRecordedLive) && (g->flags & kGroupFromSlices) && !hasCharacteristicData(*g);
}

// The pitches of a note's ledger lines in the Diatonic layout.
std::vector<int> ledgerPitches(const PaintFrame& f, const NoteRecord& note, int entries) {
    std::vector<int> out;
    // With no entries these keep -1, and the test after the loop returns an empty list.
    int low = -1, high = -1, parity = 0;
    int lowest = std::numeric_limits<int>::max(), highest = -1;
    int bassLow = 0, bassHigh = 0, trebleLow = 0, trebleHigh = 0, staffLow = 0, staffHigh = 0;
    const bool grand = f.clef == kClefGrandStaff;
    if (grand) {
        staffLinePitchRange(kClefTreble, f.k, trebleLow, trebleHigh);
        staffLinePitchRange(kClefBass, f.k, bassLow, bassHigh);
    } else {
        staffLinePitchRange(f.clef, f.k, staffLow, staffHigh);
    }
    bool wholeBetween = false;
    for (int e = 0; e < entries; ++e) {
        ledgerRangeForPitch(f.clef, f.k, note.chordEntries[e].pitch, low, high, parity);
        lowest = std::min(lowest, low);
        highest = std::max(highest, high);
        // An entry whose whole range lies between the two staves opens that gap for ledger lines.
        // Without one the gap is skipped, even when the chord reaches from one staff to the other.
        if (grand && low > bassHigh && high < trebleLow) wholeBetween = true;
    }
    // A low of -1 from one entry carries into lowest through the minimum and drops the ledger
    // lines of the whole note.
    if (low == -1 || high == -1 || lowest == -1 || highest == -1) return out;
    // Covers the span from the lowest to the highest range of the chord, so a chord reaching past
    // both ends of a staff gets lines on both sides. Pitches that need an accidental or have the
    // wrong parity are filtered out.
    for (int q = lowest; q <= highest; ++q) {
        const bool outside = grand ? (q < bassLow || q > bassHigh) && (q < trebleLow || q > trebleHigh)
                                   : q < staffLow || q > staffHigh;
        if (!outside) continue;
        if (grand && q > bassHigh && q < trebleLow && !wholeBetween) continue;
        std::uint8_t position = 0;
        std::int8_t accidental = 0;
        diatonicPositionOfPitch(q, f.key, f.k, position, accidental);
        if (accidental != 0) continue;
        if ((position & 1) != parity) continue;
        const int y = pitchToYDiatonic(q, f.key, f.k, f.axis.height, f.axis.lowPosition, f.axis.highPosition);
        if (y > f.axisTop && y < f.axisTop + f.axis.height) out.push_back(q);
    }
    return out;
}

// The box of a pitch's row, keeping its middle half: bottom and top y.
void entryBox(const PaintFrame& f, std::uint32_t layout, int pitch, int& bottom, int& top) {
    noteEntryBox(layout, pitch, f.key, f.k, f.axis, bottom, top);
}

}  // namespace

void noteEntryBox(std::uint32_t layout, int pitch, int key, int k, const PitchAxis& axis, int& bottom, int& top) {
    // One box per layout bit is summed and the sums are averaged, so with both bits set the box
    // lies midway between its Diatonic and its Chromatic place. With neither bit it collapses to
    // 0.
    int sumBottom = 0, sumTop = 0, count = 0;
    if (layout & kLayoutDiatonic) {
        std::uint8_t own = 0, position = 0;
        std::int8_t accidental = 0;
        diatonicPositionOfPitch(pitch, key, k, own, accidental);
        // Searches in steps of one pitch for the nearest one that sits on another staff position
        // without an accidental, and returns its y. Pitches sharing the entry's own position are
        // passed over, since they would give the box no height. Returns 0 when the search leaves 0
        // to 126.
        const auto rowOf = [&](int step) {
            for (int q = pitch + step; q >= 0 && q <= 126; q += step) {
                diatonicPositionOfPitch(q, key, k, position, accidental);
                if (position != own && accidental == 0)
                    return pitchToYDiatonic(q, key, k, axis.height, axis.lowPosition, axis.highPosition);
            }
            return 0;
        };
        sumBottom += rowOf(-1);
        sumTop += rowOf(1);
        ++count;
    }
    if (layout & kLayoutChromatic) {
        sumBottom += frequencyToYChromatic(fractionalPitchToFrequency(static_cast<float>(pitch - 1), kReferenceA),
                                           axis.height, axis.scale, axis.logBase) + 4;
        sumTop += frequencyToYChromatic(fractionalPitchToFrequency(static_cast<float>(pitch + 1), kReferenceA),
                                        axis.height, axis.scale, axis.logBase) - 3;
        ++count;
    }
    bottom = count ? sumBottom / count : 0;
    top = count ? sumTop / count : 0;
    // top is the smaller y, so d is negative and both edges move inwards by a quarter. With bottom
    // 140 and top 100, d is -10 and the box becomes 130 to 110, half of the former 40.
    const int d = (top - bottom) / 4;
    bottom += d;
    top -= d;
}

namespace {

// The playback read-out of the status strip for a position inside or just
// after a note, and the pitch the keyboard shows pressed.
void writeReadOut(NotePass& pass, const NoteRecord& note, std::int32_t index, int entry, bool dragged) {
    WaveViewPointerState& pointer = waveViewPointerState();
    WavePaintState& paint = wavePaintState();
    const double t = pass.play.seconds;
    // The fields are reset before the test for the note's end, so a note that has just ended still
    // shows label and time, but no frequency, pitch or note name.
    pointer.info.label = loadResString(isPlaybackPaused() ? kStringPaused : kStringPlayback);
    pointer.info.values = {formatMinSec(t), std::string(), std::string()};
    pointer.info.detail.clear();
    pointer.pointerFrequency = 0.0f;
    pointer.pointerPitch = 0;
    pointer.infoFromPlayback = true;
    // The read-out of a note that has ended names no note for the keyboard.
    paint.keyboardNoteIndex = -1;
    if (!(t < note.soundEnd)) return;
    const ChordEntry& e = note.chordEntries[entry];
    float frequency = 0.0f;
    int pitch = 0;
    // In the spectrum view the frequency follows the envelope at the play position and the pitch
    // is derived from it. Otherwise both are the values stored in the entry.
    if (pass.mode & kViewModeVivisonic) {
        if (e.envelope) {
            const std::int32_t block = static_cast<std::int32_t>(secondsToBlockClamped(t, 0.0));
            frequency = dragged ? harmonicFrequencyAtFrame(e.envelope, 0, block - static_cast<std::int32_t>(blockOf(note.soundStart)))
                                : entryHarmonicFrequencyAt(note, entry, 0, block);
        }
        pitch = static_cast<int>(frequencyToNearestPitch(frequency, kReferenceA));
    } else {
        frequency = e.frequency;
        pitch = e.pitch;
    }
    pointer.pointerFrequency = frequency;
    pointer.pointerPitch = static_cast<std::uint8_t>(std::clamp(pitch, 0, 255));
    // The table is indexed by the pitch shifted by k. Shifted values outside 0 to 127 have no key
    // and are left unmarked.
    const int marked = pitch + pass.f.k;
    if (marked >= 0 && marked < 128) pass.f.pitchTable[static_cast<std::size_t>(marked)] = 1;
    paint.keyboardNoteIndex = index;
    char detail[32];
    std::snprintf(detail, sizeof detail, "%.0fHz", static_cast<double>(frequency));
    pointer.info.detail = detail;
    pointer.info.values[2] = pitchNoteName(pitch, pass.f.k, true, kSpellingTable.data());
}

void addEntry(NotePass& pass, NoteShape& shape, const NoteRecord& note, std::int32_t index, int e, bool dragged) {
    PaintFrame& f = pass.f;
    const WaveViewPointerState& pointer = pass.pointer;
    const ChordEntry& entry = note.chordEntries[e];
    const bool selected = dragged || entrySelected(pass, index, e);
    const bool hovered = dragged || (pointer.hoverNote.note == index && pointer.hoverNote.entry == e);
    // Both edges are snapped to blocks, as xp is, so comparing xp with xs and xe works on one
    // grid.
    const int xs = f.x(snapSecondsToBlock(note.soundStart));
    const int xe = f.x(snapSecondsToBlock(note.soundEnd));
    const int w = xe - xs;

    // The playback position for this note.
    bool valid = pass.playbackShown && !dragged && (!pass.rangePlays || entrySelected(pass, index, e)) &&
                 note.soundEnd > (pass.play.start + 1) / 100.0;
    // valid is false for the dragged copy, for unselected entries during range playback, and for
    // notes that were over where playback began: with a start of 199, those ending at 2.00 s or
    // earlier.
    const double t = pass.play.seconds;
    const int xp = pass.xp;
    // The position has to be at least one column past the start. Entries that pass overwrite each
    // other's read-out, so the last one handled stays.
    if (valid && xp >= xs + 1) writeReadOut(pass, note, index, e, dragged);

    if (pass.mode & kViewModeVivisonic) {
        // Columns before the play position are drawn faint; half a second
        // after the note's end the position no longer counts for it.
        double threshold = valid ? t : -1.0;
        if (valid && xp >= xs + 1) {
            if (t - note.soundEnd < kHighlightFadeSeconds) {
                // Tells finishPlaybackReadOut to keep the read-out just written. During the fade
                // the flag is not set by this note, so the plain position may replace its text.
                if (xp < xe) f.highlightTaken = true;
            } else {
                threshold = -1.0;
            }
        }
        if (pass.pixels) {
            // The dragged copy hands over its own envelope, whose frames are then counted from the
            // copy's start and not looked up through the note.
            const HarmonicGroup* given = dragged ? entry.envelope : nullptr;
            if (drawEntryTrace(*f.track, note, e, selected, hovered, threshold, *pass.pixels, f.firstBlock, f.endBlock,
                               pass.region, f.timeX0, f.key, f.k, f.axis, given))
                ++pass.traces;
        }
    }
    // The two mode bits are tested separately, so an entry can get both a trace and a box. With
    // the spectrum view alone it ends here and adds nothing to shape.entries.
    if (!(pass.mode & kViewModeTranscription)) return;

    NoteEntryShape s;
    s.note = index;
    s.entry = e;
    s.xs = xs;
    s.xe = xe;
    entryBox(f, pass.layout, entry.pitch, s.bottom, s.top);
    const int h = s.bottom - s.top;
    const HarmonicGroup* group = entry.envelope;
    const bool dim = dimmedGroup(*f.track, group);

    // Outline.
    int outlineAlpha = dragged ? 64 : selected ? 255 : 192;
    // The reductions multiply: an unselected entry starts at 192, falls to 96 during a mode change
    // and to 24 if it is dimmed as well.
    if (pass.modeChanging) outlineAlpha /= 2;
    if (dim) outlineAlpha /= 4;
    const std::uint32_t outlineColour = group && (group->flags & 0x8000) ? 0xFF0000 : 0x000000;
    s.outline = {xs, s.top, std::max(1, w - 1), std::max(1, h - 1), outlineColour, outlineAlpha};

    // Tuning colour.
    const double n = pitchToFrequency(entry.pitch, kReferenceA);
    // For a pitch at 440 Hz the tolerance is about 8.47 Hz, so roughly 431.5 to 448.5 Hz counts as
    // in tune. The arrow further down uses the same limits.
    const double tolerance = n / kTuningDivisor;
    const double m = entry.frequency;
    int r = 0, g = 0, b = 0;
    if (!(n - tolerance <= m && m <= n + tolerance)) r = std::min(255, truncToInt(std::fabs(m - n) * 255.0 / tolerance));
    if (noteDisplayStyleValue() & 2) b = 127;
    const bool hoverLook = hovered && !selected;
    if (hoverLook) {
        // b is 0 or 127 at this point, so it becomes 128 or 255 and does not wrap.
        r = std::min(255, r + 128);
        g = 128;
        b = (b + 128) % 256;
    }
    std::uint32_t colour = rgb(r, g, b);

    // Fill alpha.
    int alpha = dragged ? 64 : pass.styleChanging ? 160 : 255;
    // Louder entries are more opaque: a velocity of 64 turns 255 into 255 * 64 / 127 = 128.
    alpha = alpha * levelToMidiVelocity(chordEntryLevel(note, e), false) / 127;
    // Replaces the loudness result, so it has to stand after that step and before the mode, dim
    // and hover reductions, which still apply to the 32.
    if (group && (group->flags & kGroupLastSliceMark)) alpha = 32;
    if (pass.modeChanging) alpha /= 2;
    if (group) {
        // The timbre colour takes the place of the tuning colour, hover tint included. That is why
        // hovering lowers the alpha of entries with a group instead.
        colour = fromColorRef(groupTimbreColour(group, note.soundStart));
        if (dim) alpha /= 4;
        if (hoverLook) alpha /= 2;
    }

    // The played part of the note is left to the highlight.
    const bool splits = valid && xp >= xs + 1 && t - note.soundEnd < kHighlightFadeSeconds;
    // The fill starts at fillLeft + 1, which is xp itself, and the highlight ends one column
    // before it. With xs 100, xe 150 and xp 120 the highlight covers 101 to 119 and the fill 120
    // to 148. Once xp has reached xe no fill is left and the highlight has the whole box.
    const int fillLeft = splits ? xp - 1 : xs;
    const bool pressed = isNoteSelectedInCurrentTrack(*f.track, index) && !pointer.trackPaneSelection;
    if (fillLeft < xe - 2) {
        s.hasFill = true;
        s.fill = {{fillLeft + 1, s.top + 1, std::max(1, xe - fillLeft - 2), std::max(1, h - 2), colour, alpha},
                  pressed};
    }
    if (splits) {
        const int right = std::min(xp + 1, xe);
        std::uint32_t light = kPlaybackHighlight;
        // After the end the highlight blends from 180, 180, 255, the channels of
        // kPlaybackHighlight, to the note's own colour. The factor 2 makes a reach 255 at half a
        // second, when splits turns false. At 0.25 s a is 127, and a red of 0 gives 180 - 89 = 91.
        if (right < xp && t >= note.soundEnd) {
            const int a = std::clamp(truncToInt((t - note.soundEnd) * 255.0 * 2.0), 0, 255);
            light = rgb(180 + a * (red(colour) - 180) / 255, 180 + a * (green(colour) - 180) / 255,
                        255 + a * (blue(colour) - 255) / 255);
        }
        s.hasHighlight = true;
        s.highlight = {{xs + 1, s.top + 1, std::max(1, right - xs - 2), std::max(1, h - 2), light, alpha}, pressed};
        // right is xp + 1 unless the note's end cuts it short, so this holds exactly while xp lies
        // before xe.
        if (xp < right) f.highlightTaken = true;
    }

    // The arrow of an out-of-tune entry.
    if (m < n - tolerance || m > n + tolerance) {
        int arrowAlpha = dragged ? 64 : 208;
        if (pass.modeChanging) arrowAlpha /= 2;
        // From 20 columns on the arrow is 16 wide and set in by 3. Narrower boxes give up the
        // inset first and then the width: 18 columns give an inset of 1 and a width of 16, 10
        // columns give 0 and 9.
        const int o = w >= 20 ? 3 : std::max(0, w - 17);
        const int a = w >= 20 ? 16 : std::min(16, w - o - 1);
        // Boxes with room to spare keep 10 rows free above and below. Lower ones centre an arrow
        // about as high as it is wide: with h 30 and a 16, v is 7.
        const int v = h >= a + 24 ? 10 : std::max(0, (h - a) / 2);
        s.hasArrow = true;
        s.arrowAlpha = arrowAlpha;
        s.smoothArrow = trackAudioSettings().drawSmoothLines;
        // A frequency below the pitch puts the tip near the bottom of the box, one above it near
        // the top.
        if (m < n - tolerance)
            s.arrow = {PanePoint{xs + o, s.top + v + 1}, PanePoint{xs + o + a, s.top + v + 1},
                       PanePoint{xs + o + a / 2, s.bottom - v}};
        else
            s.arrow = {PanePoint{xs + o, s.bottom - v - 1}, PanePoint{xs + o + a, s.bottom - v - 1},
                       PanePoint{xs + o + a / 2, s.top + v}};
    }

    // The accidental of the Diatonic layout.
    if (pass.layout & kLayoutDiatonic) {
        std::uint8_t position = 0;
        std::int8_t accidental = 0;
        float fraction = 0.0f;
        pitchToDiatonicPosition(entry.pitch, f.key, f.k, position, accidental, fraction);
        if (accidental != 0) {
            const int size = waveViewLayout().pitchRowHeight;
            const int offset = accidental > 0 ? 8 * size / 7 : 5 * size / 4;
            // Two sizes left of the note is the preferred place, but the sign is pushed right so
            // that it starts no further than offset before the time axis begins.
            int x = std::max(f.timeX0 - offset, xs - 2 * size);
            // The first note has no predecessor and the dragged copy has index -1, so both skip
            // the limit set by the end of the previous note.
            if (index > 0) {
                const NoteRecord& previous = f.track->notes[index - 1];
                x = std::max(x, f.x(snapSecondsToBlock(previous.soundEnd)) - offset);
            }
            s.hasAccidental = true;
            s.accidental = accidental > 0 ? u'#' : u'$';
            s.accidentalX = x;
            // With a size of 14 the text box starts 9 + 42 = 51 above the middle of the entry's
            // box.
            s.accidentalY = (s.top + s.bottom) / 2 - truncToInt(7.0 * size / 10.0) - 3 * size;
            s.accidentalMiddleY = (s.top + s.bottom) / 2;
            s.accidentalSize = size * 60;
            // alpha already contains the halving of a mode change, so the sign ends at a quarter
            // then, and at half during a layout change alone.
            s.accidentalAlpha = pass.modeChanging || pass.layoutChanging ? alpha / 2 : alpha;
        }
    }

    // The mark of a selected entry.
    const bool marked = dragged ? isNoteEntrySelectedInCurrentTrack(pointer.hoverNote.note, e) : selected;
    // The copy has no index in the track, so its mark follows the selection of the hovered
    // original.
    if (marked && !pointer.trackPaneSelection) {
        // Uses the measured frequency, not the pitch, so the mark of an out-of-tune entry sits off
        // the middle of the box.
        const int y = frequencyToY(entry.frequency, f.key, f.k, f.axis);
        s.hasMark = true;
        s.mark = {PanePoint{xe - 1, y}, PanePoint{xe + 8, y - 8}, PanePoint{xe + 8, y + 8}};
        s.markAlpha = dragged ? 64 : 208;
        if (pass.modeChanging) s.markAlpha /= 2;
    }
    shape.entries.push_back(s);
}

void addNote(NotePass& pass, PitchPaneNotes& out, const NoteRecord& note, std::int32_t index, bool dragged) {
    PaintFrame& f = pass.f;
    // The count is capped so that the loops stay inside chordEntries.
    const int entries = std::min<int>(note.chordEntryCount, kMaxChordEntries);
    NoteShape shape;
    shape.note = index;
    const int xs = f.x(snapSecondsToBlock(note.soundStart));
    const int w = f.x(snapSecondsToBlock(note.soundEnd)) - xs;
    if ((pass.mode & kViewModeTranscription) && (pass.layout & kLayoutDiatonic)) {
        const bool changing = pass.modeChanging || pass.layoutChanging;
        const int outlineAlpha = dragged ? (changing ? 8 : 16) : (changing ? 20 : 40);
        const int fillAlpha = dragged ? (changing ? 32 : 64) : (changing ? 127 : 255);
        for (int q : ledgerPitches(f, note, entries)) {
            const int y = pitchToYDiatonic(q, f.key, f.k, f.axis.height, f.axis.lowPosition, f.axis.highPosition);
            LedgerLineShape l;
            l.pitch = q;
            l.outline = {xs - 7, y - 2, w + 12, f.lineHeight, 0x000000, outlineAlpha};
            l.fill = {xs - 7, y - 1, w + 13, f.lineHeight - 1, 0x000000, fillAlpha};
            shape.ledgers.push_back(l);
        }
    }
    const std::int32_t hovered = pass.pointer.hoverNote.note;
    for (int e = 0; e < entries; ++e) {
        // Of the dragged copy only the entries whose originals are selected.
        if (dragged && (pass.pointer.trackPaneSelection || !isNoteEntrySelectedInCurrentTrack(hovered, e))) continue;
        addEntry(pass, shape, note, index, e, dragged);
    }
    // Also reached when the shape is empty, as in the spectrum view alone, so consumers have to
    // accept notes without entries.
    out.notes.push_back(std::move(shape));
}

}  // namespace

PlayPosition currentPlayPosition() {
    PlayPosition p;
    const PlaybackState& s = playbackState();
    // The default position has running false, which turns off the read-outs and highlights for
    // this paint.
    if (!isPlaybackActive(true) || isMetronomePlaybackActive(true) || isAudioInputBusy()) return p;
    p.start = s.playClock.start;
    p.current = getTimeCs() - s.playClock.base;
    // A pause holds its position (the clock runs on).
    const float held = s.wavePausedPosition >= 0.0f ? s.wavePausedPosition
                       : s.midiPausedPosition >= 0.0f && !s.playBeatClockFlag ? s.midiPausedPosition
                                                                                : -1.0f;
    // One is taken off because seconds adds it again: a pause at 2.5 s gives current 249 and
    // seconds 2.50.
    if (held >= 0.0f) p.current = static_cast<std::int64_t>(std::trunc(held * 100.0)) - 1;
    p.seconds = static_cast<double>(p.current + 1) / 100.0;
    p.running = p.current < s.playEndTime;
    return p;
}

void finishPlaybackReadOut(const PaintFrame& f) {
    WaveViewPointerState& pointer = waveViewPointerState();
    // Reads the clock anew, so the time shown can be a little later than the one the notes were
    // placed with.
    const PlayPosition play = currentPlayPosition();
    if (play.running) {
        if (f.highlightTaken) return;
        pointer.info.label = loadResString(isPlaybackPaused() ? kStringPaused : kStringPlayback);
        pointer.info.values = {formatMinSec(static_cast<double>(play.current) / 100.0), std::string(), std::string()};
        pointer.info.detail.clear();
        pointer.infoFromPlayback = true;
        pointer.pointerFrequency = 0.0f;
        pointer.pointerPitch = 0;
        wavePaintState().keyboardNoteIndex = -1;
    } else if (pointer.infoFromPlayback) {
        // infoFromPlayback guards this branch, so texts that did not come from playback stay as
        // they are.
        pointer.info = PointerInfoTexts{};
        pointer.infoFromPlayback = false;
        pointer.pointerFrequency = 0.0f;
        pointer.pointerPitch = 0;
        wavePaintState().keyboardNoteIndex = -1;
    }
}

PitchPaneNotes computePitchPaneNotes(PaintFrame& f, PixelBuffer* pixels, const PixelRegion& region) {
    PitchPaneNotes out;
    const ViewAnimation& animation = editorState().viewAnimation;
    // The values are matched to the members of NotePass by position, so reordering its fields
    // means reordering this list.
    NotePass pass{f, viewModeValue(), pitchLayoutValue(), animation.mode.target != 0, animation.layout.target != 0,
                  animation.style.target != 0, trackAudioSettings().drawSmoothLines, waveViewPointerState()};
    pass.pixels = pixels;
    pass.region = region;
    pass.play = currentPlayPosition();
    pass.playbackShown = pass.play.running;
    pass.rangePlays = isRangePlaybackRunning();
    // currentPlayPosition reports no playback while input is busy, so the candidate dots below and
    // the playback highlight do not share a paint.
    pass.xp = pass.playbackShown ? f.x(snapSecondsToBlock(pass.play.seconds)) : 0;

    // The harmonic candidates while the harmonic-group engine listens.
    if (pixels && isAudioInputBusy() && !audioInputOptions().monophonicRecognition)
        out.dotsDrawn = drawSliceDots(*f.track, *pixels, pass.layout, f.firstBlock, f.endBlock, region, f.timeX0, f.key,
                                      f.k, f.axis);

    const WaveViewPointerState& pointer = pass.pointer;
    if (isNoteDragMode(pointer.dragMode) && pointer.draggedNoteValid) {
        const NoteRecord& copy = pointer.draggedNote;
        const std::uint32_t length = secondsToBlockClamped(copy.soundEnd, copy.soundStart);
        // A copy of two blocks or less is left out. It is added ahead of the track's notes and so
        // comes first in drawing order.
        if (length > 2) addNote(pass, out, copy, -1, true);
    }
    const TrackRecord& t = *f.track;
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        const NoteRecord& note = t.notes[i];
        if (!isNoteValid(note)) continue;
        // The boxes are drawn at the sounding times, which may lie a little
        // before or after the notated ones.
        if (std::max(note.end, note.soundEnd) < f.visStart) continue;
        // Stopping here relies on the notes being ordered by start. Ends need not be in order,
        // which is why the test above skips a note and goes on.
        if (std::min(note.start, note.soundStart) > f.visEnd) break;
        addNote(pass, out, note, static_cast<std::int32_t>(i), false);
    }
    out.tracesDrawn = pass.traces;
    return out;
}

}  // namespace cx
