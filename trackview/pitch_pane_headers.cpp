/*
 * Turns the state of a paint into display lists for the pitch pane's left columns and for what
 * lies over and around the pane. computePitchPaneHeaders lists the pitch names, keyboard, staff
 * header and track name; computePitchPaneFrame lists the play cursor, level strip, banner, borders
 * and track number, and hands slider and button positions back as requests. Shapes are painted in
 * the order they are added, so later ones cover earlier ones. The staff header and the track name
 * read the staff positions kept in wavePaintState, which have to be recorded earlier in the same
 * paint.
 */
#include "trackview/pitch_pane_headers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Unicode/Utils/text_codec.h"
#include "common/string_table.h"
#include "engine/analysis/block_time_base.h"
#include "playback/playback_state.h"
#include "playback/wave_level_envelope.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/midi_device_recording.h"
#include "trackdoc/track_audio_settings.h"
#include "trackdoc/track_store.h"
#include "trackview/editor_state.h"
#include "trackview/pitch_pane_lines.h"
#include "trackview/pitch_pane_notes.h"
#include "trackview/staff_lines.h"
#include "trackview/view_pointer_state.h"
#include "trackview/wave_view_layout.h"

namespace cx {

namespace {

namespace colours = wave_view_colours;

constexpr int kStringRecordingBanner = 11565;
constexpr int kStringOpeningBanner = 11566;
constexpr int kStringTrack = 10656;

constexpr std::uint32_t kKeyLines = 0x8C8C80;
// The paler line colour used while both pitch layouts are shown at once.
constexpr std::uint32_t kKeyLinesChanging = 0xC0C0C0;

// NaN becomes 0, and the limits keep the value inside the range of int, as the conversion is
// undefined beyond it.
int truncToInt(double v) {
    if (!(v == v)) return 0;
    return static_cast<int>(std::trunc(std::clamp(v, -2.0e9, 2.0e9)));
}

// Both layout bits are set together during the change from one layout to the other. Both sets of
// headers are then drawn, in weaker colours.
bool layoutChanging() { return pitchLayoutValue() == (kLayoutDiatonic | kLayoutChromatic); }

// The y of a (fractional) pitch in the Chromatic layout, by its
// equal-tempered frequency.
int chromaticY(const PaintFrame& f, double pitch) {
    // 13.75 Hz is the A at pitch 9, five octaves below 440 Hz: pitch 69 gives 13.75 times 2 to the
    // power 5, which is 440. Fractions such as 59.5 give the border between two semitones.
    const double frequency = 13.75 * std::pow(2.0, (pitch - 9.0) / 12.0);
    return frequencyToYChromatic(static_cast<float>(frequency), f.axis.height, f.axis.scale, f.axis.logBase);
}

PaneShape shadedBar(PaneSpace space, int x, int y, int w, int h, std::uint32_t colour, bool pressed) {
    PaneShape s = fillShape(space, x, y, w, h, colour);
    s.kind = ShapeKind::ShadedBar;
    s.pressed = pressed;
    return s;
}

PaneShape frameRect(PaneSpace space, int x, int y, int w, int h, std::uint32_t colour, int alpha) {
    PaneShape s = fillShape(space, x, y, w, h, colour, alpha);
    s.kind = ShapeKind::FrameRect;
    return s;
}

// The keys a drag or the playback light.
struct LitKeys {
    std::array<bool, 128> sounding{};  // by written pitch (pitch + k)
    std::array<bool, 128> dragged{};
};

LitKeys litKeys(const PaintFrame& f) {
    LitKeys lit;
    const WaveViewPointerState& pointer = waveViewPointerState();
    const auto mark = [&](std::array<bool, 128>& keys, int pitch) {
        // Sounding pitches are moved to written ones by k, and those that leave the 128 keys are
        // dropped.
        const int q = pitch + f.k;
        if (q >= 0 && q < 128) keys[static_cast<std::size_t>(q)] = true;
    };
    // The pitch table is copied without adding k, since its index already counts as a written
    // pitch here.
    for (int q = 0; q < 128; ++q)
        if (f.pitchTable[static_cast<std::size_t>(q)]) lit.sounding[static_cast<std::size_t>(q)] = true;
    // The keys held on the MIDI input device while it records.
    if (inputFeedState().midiDeviceRecording) {
        std::uint8_t held[128] = {};
        if (getLiveMidiEvents(held))
            for (int p = 0; p < 128; ++p)
                if (held[p]) mark(lit.sounding, p);
    }
    if (isNoteDragMode(pointer.dragMode) && pointer.draggedNoteValid) {
        const NoteRecord& copy = pointer.draggedNote;
        // A dragged note lights its keys once it is longer than 2 blocks. The selection is looked
        // up on the stored note under the pointer, while the pitches come from the dragged copy,
        // so the keys follow the drag.
        if (secondsToBlockClamped(copy.soundEnd, copy.soundStart) > 2 && !pointer.trackPaneSelection) {
            for (int e = 0; e < copy.chordEntryCount && e < kMaxChordEntries; ++e)
                if (isNoteEntrySelectedInCurrentTrack(pointer.hoverNote.note, e))
                    mark(lit.dragged, copy.chordEntries[e].pitch);
        }
    }
    const TrackRecord& t = *f.track;
    const int n = wavePaintState().keyboardNoteIndex;
    // An index of -1 stands for no note. The sign is tested before the cast, which would turn -1
    // into a huge number.
    if (n >= 0 && static_cast<std::uint32_t>(n) < t.noteCount) {
        const NoteRecord& note = t.notes[n];
        const bool playing = isPlaybackActive(true) && !isMetronomePlaybackActive(true) && !isAudioInputBusy();
        for (int e = 0; e < note.chordEntryCount && e < kMaxChordEntries; ++e) {
            const bool selected = isNoteEntrySelectedInCurrentTrack(n, e) && !pointer.trackPaneSelection;
            // The entry under the pointer lights at any time. During playback the note's other
            // entries light too, except that playback of a range lights just the selected ones.
            if (e == pointer.hoverNote.entry || (playing && (!isRangePlaybackRunning() || selected)))
                mark(lit.sounding, note.chordEntries[e].pitch);
        }
    }
    return lit;
}

// Draws the keyboard octave by octave: lit white keys, then the outlines, then the black keys with
// their lit state on top. The ivory fill underneath serves as the unlit white keys.
void addKeyboard(const PaintFrame& f, PaneShapes& out) {
    const WaveViewLayout& l = waveViewLayout();
    const int left = instrumentColumnWidth() + l.timeAxisLeftMargin - 20;
    const int kw = pitchLabelColumnWidth() - 7;
    const int axisBottom = f.axisTop + f.axis.height;
    const bool changing = layoutChanging();
    out.push_back(fillShape(PaneSpace::Header, left, f.axisTop, kw, f.axis.height, colours::kKeyboardIvory));
    const LitKeys lit = litKeys(f);
    const std::uint32_t lines = changing ? kKeyLinesChanging : kKeyLines;
    const std::uint32_t blackColour = changing ? 0x808080 : 0x000000;
    const std::uint32_t blackEdge = changing ? 0xC0C0C0 : 0x808080;
    const int blackWidth = 2 * kw / 3;
    // The right edge of the black keys, two thirds across: with a key width of 30 both blackWidth
    // and this offset come to 20.
    const int edgeX = left + kw - kw / 3;
    for (int s = 0; s < 128; s += 12) {
        // The octave starts at written pitch s, and c is the sounding pitch of its C, which the
        // axis needs. For k = 2 the octave at 60 starts at sounding pitch 58.
        const int c = s - f.k;
        // Half a semitone is added at both ends so that each pitch lies in the middle of its own
        // band. As y grows downwards, bottom is the larger number.
        const int bottom = chromaticY(f, c - 0.5);
        const int top = chromaticY(f, c + 11.5);
        if (!(top < axisBottom && bottom > f.axisTop)) continue;
        const double ho = bottom - top;
        // White keys from the bottom: C, D, E of 5/36, F, G, A, B of 7/48.
        static constexpr int kWhite[7] = {0, 2, 4, 5, 7, 9, 11};
        double edges[8];
        // C to E share 5 of the 12 semitones and F to B the other 7, so the edge between E and F
        // falls on the true semitone border. In an octave 144 pixels high the lower three keys get
        // 20 pixels each and the upper four 21, which makes 60 + 84.
        for (int i = 0; i <= 7; ++i) edges[i] = i <= 3 ? i * 5.0 * ho / 36.0 : 5.0 * ho / 12.0 + (i - 3) * 7.0 * ho / 48.0;
        const auto whiteKey = [&](int i, std::uint32_t colour) {
            // Both edges are truncated before they are subtracted, so neighbouring keys meet
            // without a gap or an overlap.
            const int y0 = bottom - truncToInt(edges[i + 1]);
            const int y1 = bottom - truncToInt(edges[i]);
            out.push_back(fillShape(PaneSpace::Header, left, y0, kw, y1 - y0, colour));
        };
        for (int i = 0; i < 7; ++i) {
            const int q = s + kWhite[i];
            // The top octave starts at 120 and ends early: the keys from 128 up do not exist and
            // would read past the lit arrays.
            if (q >= 128) continue;
            if (lit.dragged[static_cast<std::size_t>(q)]) whiteKey(i, colours::kPressedNewNote);
        }
        // Sounding keys come in a second pass, so a key that is both dragged and sounding shows
        // the sounding colour.
        for (int i = 0; i < 7; ++i) {
            const int q = s + kWhite[i];
            if (q >= 128) continue;
            if (lit.sounding[static_cast<std::size_t>(q)]) whiteKey(i, colours::kPressedSounding);
        }
        // The octave's outline and the boundaries of its white keys.
        out.push_back(lineShape(PaneSpace::Header, left, top, left + kw, top, lines));
        out.push_back(lineShape(PaneSpace::Header, left, bottom, left + kw, bottom, lines));
        out.push_back(lineShape(PaneSpace::Header, left, top, left, bottom, lines));
        out.push_back(lineShape(PaneSpace::Header, left + kw, top, left + kw, bottom, lines));
        // The key borders are drawn after the lit fills, which would otherwise cover them.
        for (int i = 1; i <= 6; ++i) {
            const int y = bottom - truncToInt(edges[i]);
            out.push_back(lineShape(PaneSpace::Header, left, y, left + kw, y, lines));
        }
        // Black keys over their own semitone.
        for (int i : {1, 3, 6, 8, 10}) {
            const int q = s + i;
            if (q >= 128) continue;
            if (f.clef == kClefGrandStaff && f.k == 0 &&
                ((i == 1 && top < f.axisTop) || (i == 8 && bottom > axisBottom)))
                continue;
            // A black key fills its semitone and one more pixel at either end. For C sharp in an
            // octave of 144 pixels it runs from 25 to 11 pixels above the bottom, 14 high.
            const int y0 = bottom - truncToInt((i + 1) * ho / 12.0) - 1;
            const int y1 = bottom - truncToInt(i * ho / 12.0) + 1;
            const int h = y1 - y0;
            const bool dragged = lit.dragged[static_cast<std::size_t>(q)];
            const bool sounding = lit.sounding[static_cast<std::size_t>(q)];
            out.push_back(shadedBar(PaneSpace::Header, left, y0, blackWidth, h, blackColour, false));
            out.push_back(fillShape(PaneSpace::Header, left + 1, y0 + 1, blackWidth - 2, h - 2, blackColour));
            out.push_back(lineShape(PaneSpace::Header, edgeX, y0, edgeX, y1 - 1, blackEdge));
            // The lit state is laid over the black key with a wider rim, 2 pixels instead of 1.
            // The order matches the white keys: sounding covers dragged.
            for (const auto& [on, colour] : {std::pair{dragged, colours::kPressedNewNote},
                                             std::pair{sounding, colours::kPressedSounding}}) {
                if (!on) continue;
                out.push_back(shadedBar(PaneSpace::Header, left, y0, blackWidth, h, colour, false));
                out.push_back(fillShape(PaneSpace::Header, left + 2, y0 + 2, blackWidth - 4, h - 4, colour));
                out.push_back(lineShape(PaneSpace::Header, edgeX, y0, edgeX, y1 - 1, colours::kBlackKeyLine));
            }
        }
    }
}

void addPitchNames(const PaintFrame& f, PaneShapes& out) {
    const std::uint32_t colour = layoutChanging() ? 0x808080 : 0x000000;
    // The height of a semitone in pixels, measured between G sharp at 415.3 Hz and A at 440 Hz.
    const int semitone = frequencyToYChromatic(415.3f, f.axis.height, f.axis.scale, f.axis.logBase) -
                         frequencyToYChromatic(440.0f, f.axis.height, f.axis.scale, f.axis.logBase);
    // The tests run from coarse to fine and the last one that holds wins. Semitones of 10 pixels
    // or more name every pitch, 5 to 9 every second, 3 or 4 every fourth, and smaller ones every
    // eighth, so that the names do not run into each other.
    int step = 1;
    if (semitone <= 9) step = 2;
    if (semitone <= 4) step = 4;
    if (semitone <= 2) step = 8;
    for (int p = 0; p < 128; p += step) {
        const int y = chromaticY(f, p);
        // Names whose pitch lies too close to the top of the axis, or outside it, are left out.
        if (!(f.axisTop + 4 < y && y < f.axisTop + f.axis.height)) continue;
        out.push_back(textShape(PaneSpace::Header, f.timeX0 - 24, y + 4, pitchNoteName(p, f.k, false, kSpellingTable.data()),
                                colour, PaneFont::Pane));
        // The octave number has its own column and counts written pitches, with pitch 60 in octave
        // 4: 60 / 12 - 1. With k = 2 the sounding pitch 58 also shows 4.
        out.push_back(textShape(PaneSpace::Header, f.timeX0 - 9, y + 4, std::to_string((f.k + p) / 12 - 1), colour,
                                PaneFont::Pane));
    }
}

struct ClefPlace {
    const char* glyph;
    int line;
};

ClefPlace clefPlace(int kind) {
    switch (kind) {
        case 1: return {"tclef", 1};
        case 3: return {"aclef", 1};
        case 4: return {"aclef", 2};
        case 5: return {"aclef", 3};
        case 6: return {"aclef", 4};
        case 7: return {"bclef", 3};
        case 8: return {"bclef", 4};
        default: return {"tclef", 2};
    }
}

void addStaffHeader(const PaintFrame& f, int spanTop, int spanBottom, PaneShapes& out) {
    const WaveViewLayout& l = waveViewLayout();
    const bool changing = layoutChanging();
    const std::uint32_t ink = changing ? 0x808080 : 0x000000;
    const int x = instrumentColumnWidth() + l.timeAxisLeftMargin;
    // Each staff line is a solid bar inside a faint outline, which softens its edges. With a line
    // height of 3 the bar covers the rows y - 1 and y, and the outline the rows y - 2 and y + 1.
    for (const StaffPitchRow& r : diatonicStaffRows(f)) {
        out.push_back(frameRect(PaneSpace::Header, x, r.y - 2, pitchLabelColumnWidth() - 1, f.lineHeight, 0x000000,
                                changing ? 20 : 40));
        out.push_back(fillShape(PaneSpace::Header, x, r.y - 1, pitchLabelColumnWidth(), f.lineHeight - 1, 0x000000,
                                changing ? 127 : 255));
    }
    const StaffLineRecord& staff = wavePaintState().staffLines;
    const bool grand = f.clef == kClefGrandStaff;
    if (grand) out.push_back(lineShape(PaneSpace::Header, x, spanTop, x, spanBottom + 1, 0x000000));
    const int upperTop = staff.y[kStaffTopLine];
    const int upperBottom = staff.y[kStaffBottomLine];
    // Clefs and brace need recorded staff lines; a negative top or a bottom that is not below it
    // means there is no staff to put them on.
    if (upperTop >= 0 && upperBottom > upperTop) {
        const auto clef = [&](int top, int bottomValue, int kind) {
            // The lower staff is tested on its own, so a grand staff can show its upper clef
            // without the lower one.
            if (top < 0 || bottomValue <= top) return;
            PaneShape c;
            c.kind = ShapeKind::Clef;
            c.space = PaneSpace::Header;
            c.text = clefPlace(kind).glyph;
            c.x = instrumentColumnWidth() + 8 + l.timeAxisLeftMargin;
            c.y = top;
            c.y2 = bottomValue;
            c.w = kind;
            c.colour = ink;
            out.push_back(c);
        };
        if (grand) {
            clef(upperTop, upperBottom, kClefTreble);
            clef(staff.y[kLowerStaffTopLine], staff.y[kLowerStaffBottomLine], kClefBass);
        } else {
            // A clef value of 0 means that none is set and is drawn as treble.
            clef(upperTop, upperBottom, f.clef == 0 ? kClefTreble : f.clef);
        }
        if (grand) {
            PaneShape brace;
            brace.kind = ShapeKind::Brace;
            brace.space = PaneSpace::Header;
            brace.x = instrumentColumnWidth() - 22 + l.timeAxisLeftMargin;
            // The brace reaches from the top line of the upper staff to the end of the span,
            // centred between the two.
            brace.y = (upperTop + spanBottom) / 2;
            brace.h = spanBottom - upperTop;
            brace.colour = ink;
            brace.smooth = trackAudioSettings().drawSmoothLines;
            out.push_back(brace);
        }
    }
}

void addTrackName(const PaintFrame& f, int spanBottom, PaneShapes& out) {
    const WaveViewLayout& l = waveViewLayout();
    const std::uint32_t layout = pitchLayoutValue();
    const TrackRecord& t = *f.track;
    const int baseX = instrumentColumnWidth() - 22 + l.timeAxisLeftMargin - 3;
    // Each layout has its own place for the name, and the average of those in use is taken. During
    // a layout change with places at y 200 and 300 the name stands at 250.
    int sumX = 0, sumY = 0, count = 0;
    const int upperTop = wavePaintState().staffLines.y[kStaffTopLine];
    if (layout & kLayoutDiatonic) {
        sumX += baseX;
        sumY += (upperTop + spanBottom) / 2 + 5;
        ++count;
    }
    if (layout & kLayoutChromatic) {
        sumX += baseX;
        // The middle of the visible pane is a window position; the scroll is added because header
        // shapes are given in content y.
        sumY += (f.client.bottom - l.trackPaneHeight - l.bottomStripHeight) / 2 + f.pitchScroll;
        ++count;
    }
    // Without a layout there is no place for the name, and the averages would divide by zero.
    if (count == 0) return;
    int x = sumX / count;
    const int y = sumY / count;
    // With a single staff no brace stands left of the clef, so the name moves 22 pixels closer to
    // it.
    if ((layout & kLayoutDiatonic) && f.clef != kClefGrandStaff) x += 22;
    PaneShape s = textShape(PaneSpace::Header, x, y, utf16ToUtf8(std::u16string_view(t.instrumentName, std::find(t.instrumentName, t.instrumentName + kInstrumentNameLength, u'\0') - t.instrumentName)),
                            waveViewPointerState().trackNameHighlight ? colours::kHighlightBlue : 0x000000,
                            PaneFont::Label, true);
    // The text ends at x, so this width leaves 4 pixels free at the window's left edge.
    s.fitWidth = x - 4;
    out.push_back(s);
}

}  // namespace

// Takes a semitone within the octave, counted from C; values outside 0 to 11 give false instead of
// reading past the table.
bool isWhiteKey(int index) {
    static constexpr bool kWhite[12] = {true, false, true, false, true, true, false, true, false, true, false, true};
    return index >= 0 && index < 12 && kWhite[index];
}

PaneShapes computePitchPaneHeaders(const PaintFrame& f, int spanTop, int spanBottom) {
    PaneShapes out;
    const WaveViewLayout& l = waveViewLayout();
    const std::uint32_t layout = pitchLayoutValue();
    // This fill comes first and hides the notes and lines that have scrolled under the columns.
    out.push_back(fillShape(PaneSpace::Header, l.timeAxisLeftMargin, f.axisTop, leftHeaderWidth(),
                            waveStripOffset() + f.axis.height, colours::kPaneBackground));
    if (layout & kLayoutChromatic) {
        addPitchNames(f, out);
        addKeyboard(f, out);
    }
    if (layout & kLayoutDiatonic) addStaffHeader(f, spanTop, spanBottom, out);
    addTrackName(f, spanBottom, out);
    return out;
}

PlayCursorPlace playCursorPlace(const PaintFrame& f) {
    PlayCursorPlace place;
    // No cursor place is worked out when this paint has already used the highlight or when nothing
    // is playing.
    if (f.highlightTaken) return place;
    const PlayPosition play = currentPlayPosition();
    if (!play.running) return place;
    // Play position, selection start and note times are all snapped to blocks, so that equal
    // moments compare as equal.
    const double snapped = snapSecondsToBlock(play.seconds);
    const int xp = f.x(snapped);
    const TimeSelection& ts = editorState().timeSelection;
    const int selectionX = f.x(snapSecondsToBlock(ts.start));
    // The opacity grows by 3 for each pixel the cursor has moved past the selection start or the
    // axis start, whichever is further right, and stops at 192 after 64 pixels.
    int a = std::clamp((xp - std::max(selectionX, f.timeX0)) * 3, 0, 192);
    const TrackRecord& t = *f.track;
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        const NoteRecord& note = t.notes[i];
        if (!isNoteValid(note)) continue;
        // The notes have to be in order of their start for this early end. The small tolerance
        // keeps rounding from leaving out a note that starts exactly at the cursor.
        if (snapSecondsToBlock(note.soundStart) > snapped + 0.0001) break;
        // The last valid note begun by now decides. While it sounds the distance is negative and
        // the opacity 0, so the cursor fades out; 20 pixels after its end the opacity is 60.
        a = std::clamp((xp - f.x(snapSecondsToBlock(note.soundEnd))) * 3, 0, 192);
    }
    place.shown = true;
    place.x = xp;
    place.alpha = a;
    return place;
}

PaneShapes computePitchPaneFrame(const PaintFrame& f, PitchPaneRequests& requests) {
    PaneShapes out;
    // Requests of an earlier paint must not linger, and the defaults set here, such as the slider
    // height, are read further down.
    requests = PitchPaneRequests{};
    const WaveViewLayout& l = waveViewLayout();
    const TrackAudioSettings& settings = trackAudioSettings();
    const int clientWidth = f.client.width();
    const int clientHeight = f.client.height();
    const int strip = waveStripOffset();
    const bool busy = isAudioInputBusy();
    const int scrollBar = waveViewPort() ? waveViewPort()->verticalScrollBarWidth() : 0;

    // Beyond the end of the time axis.
    const int beyond = leftHeaderWidth() + l.timeAxisLeftMargin + std::max(0, f.axisWidth - f.horzScroll);
    if (beyond < f.client.right)
        out.push_back(fillShape(PaneSpace::Window, beyond, 0, f.client.right - beyond, clientHeight, colours::kFrameBlue));

    // The play cursor and its trail.
    const PlayCursorPlace cursor = playCursorPlace(f);
    if (cursor.shown) {
        // The fading trail needs both gradients and transparencies. Without transparencies the
        // cursor is a single opaque line, whatever its opacity value.
        const bool trail = settings.drawGradients && settings.drawTransparencies;
        const int wt = trail ? 32 : 1;
        if (trail) {
            PaneShape g = fillShape(PaneSpace::Content, cursor.x - wt, f.axisTop, wt, f.axis.height, kPlayCursorTrail,
                                    cursor.alpha);
            g.kind = ShapeKind::GradientRect;
            // The trail runs from fully transparent at its left end to the cursor's opacity at its
            // right end, where the cursor line stands.
            g.colour2 = 0xFFFFFF;
            g.alpha2 = 0;
            out.push_back(g);
        }
        out.push_back(fillShape(PaneSpace::Content, cursor.x - 1, f.axisTop, 1, f.axis.height, kPlayCursorColour,
                                settings.drawTransparencies ? cursor.alpha : 255));
    }

    // The level strip above the axis.
    const WaveLevelEnvelope& envelope = waveLevelEnvelope();
    if (!busy && envelope.count() > 0 && strip != 0) {
        // The dark band is a full client width long although it starts after the left margin; the
        // frame's right border, added later, covers the excess.
        out.push_back(fillShape(PaneSpace::Window, l.timeAxisLeftMargin, l.pitchPaneTopMargin, clientWidth,
                                l.waveStripHeight, colours::kDarkLines));
        PaneShape levels;
        levels.kind = ShapeKind::LevelColumns;
        levels.space = PaneSpace::Window;
        levels.x = f.timeX0;
        levels.y = l.pitchPaneTopMargin + l.waveStripHeight / 2;
        levels.colour = colours::kLevelEnvelope;
        // The envelope holds 8 levels for each block.
        const std::uint64_t blocks = static_cast<std::uint64_t>(f.track->blockCount) * 8;
        const int columns = std::max(0, std::min(f.axisWidth - f.horzScroll, f.client.right - f.timeX0));
        for (int c = 0; c < columns && f.axisWidth > 0; ++c) {
            // Each pixel column is turned back into a time and from there into a level index,
            // which is kept between 0 and the last level held.
            const double t = static_cast<double>(f.horzScroll + c) * f.songSeconds / f.axisWidth;
            const std::int64_t i = std::max<std::int64_t>(
                0, std::min<std::int64_t>(envelope.count() - 1,
                                          static_cast<std::int64_t>(std::trunc(secondsToBlockFraction(t, 0.0) * 8))));
            // The envelope can hold more levels than the track has blocks; the columns stop where
            // the track ends.
            if (static_cast<std::uint64_t>(i) >= blocks) break;
            const int level = envelope.levels[static_cast<std::size_t>(i)];
            // Half lengths are measured from the strip's middle, hence 510, twice 255: in a strip
            // 40 pixels high level 255 gives 20 and level 128 gives 10.
            levels.halfLengths.push_back(static_cast<std::uint8_t>(l.waveStripHeight * level / 510));
        }
        // The centre line ends with the last column listed, which may come before the end of the
        // axis.
        const int end = f.timeX0 + static_cast<int>(levels.halfLengths.size());
        out.push_back(levels);
        out.push_back(lineShape(PaneSpace::Window, f.timeX0, levels.y, std::max(f.timeX0, end), levels.y,
                                colours::kLevelEnvelope));
    }

    // The recording banner, or the note-filter slider.
    const int tabRight = f.client.right - l.rightMargin - scrollBar;
    if (busy) {
        const InputFeedState& in = inputFeedState();
        // A capture that is about to start already counts as recording; a negative value means
        // that none is pending.
        const bool recording = in.captureActive || in.midiDeviceRecording || in.captureStartPending >= 0;
        PaneShape banner;
        banner.kind = ShapeKind::TabText;
        banner.space = PaneSpace::Window;
        banner.text = loadResString(recording ? kStringRecordingBanner : kStringOpeningBanner);
        banner.font = PaneFont::Banner;
        banner.x = tabRight;
        banner.y = f.boundaryY;
        banner.hanging = false;
        banner.tabPadding = 22;
        banner.textRightInset = 14;
        banner.colour = kBannerText;
        banner.colour2 = 0xC0C0C0;
        banner.alpha2 = settings.drawTransparencies ? 160 : 255;
        out.push_back(banner);
    } else if (l.noteFilterSliderShown) {
        requests.noteFilterSlider = true;
        requests.sliderRightX = tabRight;
        // The slider stands on the pane's bottom edge, its end arrow just
        // above it: drawn from that edge down, it would lie wholly outside
        // the pane and could be neither seen nor dragged.
        requests.sliderY = f.boundaryY - requests.sliderHeight - kSliderArrowExtent;
        // Half the filter percentage is rounded and counted down from 100: 50 % gives position 75,
        // and 200 % or more gives 0.
        requests.sliderPosition = std::max(0, 100 - static_cast<int>(std::lround(noteFilterPercent() / 2.0f)));
    }

    // The frame.
    const int axisEnd = l.pitchPaneTopMargin + strip + f.axis.height;
    // The borders come after the cursor and the level strip, so they cut off whatever those drew
    // into the margins.
    out.push_back(fillShape(PaneSpace::Window, 0, 0, clientWidth, l.pitchPaneTopMargin, colours::kFrameBlue));
    out.push_back(fillShape(PaneSpace::Window, 0, 0, l.timeAxisLeftMargin, clientHeight, colours::kFrameBlue));
    out.push_back(fillShape(PaneSpace::Window, f.client.right - l.rightMargin, 0, l.rightMargin, clientHeight,
                            colours::kFrameBlue));
    if (axisEnd < f.client.bottom)
        out.push_back(fillShape(PaneSpace::Window, 0, axisEnd, clientWidth, f.client.bottom - axisEnd, colours::kFrameBlue));
    requests.stripGroup0 = true;
    requests.stripGroup0X = l.timeAxisLeftMargin;
    requests.stripGroup0Y = l.pitchPaneTopMargin + strip;
    // The second button group sits in the level strip and is asked for when the strip is shown;
    // the first group then moves down by the strip's height.
    if (strip != 0) {
        requests.stripGroup2 = true;
        requests.stripGroup2X = l.timeAxisLeftMargin;
        requests.stripGroup2Y = l.pitchPaneTopMargin;
    }

    // The track number.
    char number[64];
    // Tracks are numbered from 0 inside the document and from 1 for the user. A long translated
    // word is cut to the buffer rather than written past it.
    std::snprintf(number, sizeof number, "%s%u  ", loadResString(kStringTrack).c_str(),
                  trackDocument().currentTrack + 1);
    PaneShape tab;
    tab.kind = ShapeKind::TabText;
    tab.space = PaneSpace::Window;
    tab.text = number;
    tab.font = PaneFont::TrackNumber;
    // Without the level strip the tab keeps clear of the vertical scroll bar; with it the tab
    // reaches up to the right margin.
    tab.x = f.client.right - l.rightMargin - (strip != 0 ? 0 : scrollBar);
    tab.y = l.pitchPaneTopMargin;
    tab.hanging = true;
    tab.tabPadding = 4;
    tab.colour = 0x000000;
    tab.colour2 = 0xC0C0C0;
    tab.alpha2 = settings.drawTransparencies ? 160 : 255;
    out.push_back(tab);

    // The frame's lines.
    const int rightX = f.client.right - l.rightMargin;
    const int topY = l.pitchPaneTopMargin - 1;
    out.push_back(lineShape(PaneSpace::Window, l.timeAxisLeftMargin - 1, f.client.bottom, l.timeAxisLeftMargin - 1, topY,
                            colours::kFrameLineNavy));
    out.push_back(lineShape(PaneSpace::Window, l.timeAxisLeftMargin - 1, topY, rightX, topY, colours::kFrameLineNavy));
    out.push_back(lineShape(PaneSpace::Window, rightX, topY, rightX, f.client.bottom, colours::kFrameLineNavy));
    return out;
}

}  // namespace cx
