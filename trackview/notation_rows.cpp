#include "trackview/notation_rows.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "Unicode/Utils/text_codec.h"
#include "common/text_helpers.h"
#include "engine/analysis/block_time_base.h"
#include "score/instrument_catalogue.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/track_store.h"
#include "trackview/bar_alignment.h"
#include "trackview/editor_state.h"
#include "scoregen/track_notation.h"
#include "trackview/note_notation.h"
#include "trackview/track_pane_rows.h"
#include "trackview/view_pointer_state.h"
#include "trackview/wave_view_layout.h"

namespace cx {

namespace {

constexpr int kDragMoveTrackRow = 9;

int truncToInt(double v) {
    if (!(v == v)) return 0;
    return static_cast<int>(std::trunc(std::clamp(v, -2.0e9, 2.0e9)));
}

std::u16string instrumentNameOf(const TrackRecord& t) {
    return std::u16string(t.instrumentName,
                          std::find(t.instrumentName, t.instrumentName + kInstrumentNameLength, u'\0'));
}

// The catalogue's answer for each track's instrument, looked up again when
// the name changes.
const CatalogueInstrument* instrumentOf(std::uint32_t track) {
    struct Entry {
        std::u16string name;
        CatalogueInstrument found;
        bool looked = false;
    };
    static std::array<Entry, kMaxTracks> cache;
    if (track >= kMaxTracks) return nullptr;
    Entry& e = cache[track];
    const std::u16string name = instrumentNameOf(trackRecord(track));
    if (!e.looked || e.name != name) {
        e = Entry{};
        e.name = name;
        findInstrumentDefinition(name, -1, &e.found);
        e.looked = true;
    }
    return e.found.clefCount > 0 ? &e.found : nullptr;
}

// Voices are 0 to 3; the rhythm analysis marks the other notes with 253
// (hidden by its filter), 254 (no voice was free) or 255 (none yet).
bool hasVoice(const NoteRecord& n) { return n.voice < 4; }

// The time of a track's moment on the current track's bar grid.
double warped(double t, std::uint32_t track) { return warpTimeToReferenceBars(static_cast<float>(t), track); }

// The highest voice of the staff's notes sounding in each bar.
std::vector<int> highestVoicePerBar(const TrackRecord& t, int staff) {
    const std::uint32_t bars = std::min(t.barCount, kMaxBarlines);
    std::vector<int> highest(bars, -1);
    std::uint32_t b = 0;
    for (std::uint32_t i = 0; i < t.noteCount && bars > 0; ++i) {
        const NoteRecord& n = t.notes[i];
        if (!isNoteValid(n) || n.staff != staff || !hasVoice(n)) continue;
        // Notes come by start: the first bar they may touch only moves on.
        while (b < bars && t.barEndTimes[b] <= n.start + 0.0001f) ++b;
        for (std::uint32_t k = b; k < bars; ++k) {
            const float start = k == 0 ? t.firstBarTime : t.barEndTimes[k - 1];
            if (start >= n.end - 0.0001f) break;
            highest[k] = std::max(highest[k], static_cast<int>(n.voice));
        }
    }
    return highest;
}


// The clef changes of a staff as score generation finds them, kept until
// the notes, the key or the instrument change.
struct ClefScan {
    std::uint64_t fingerprint = 0;
    bool valid = false;
    std::vector<StaffClefChange> changes;
};

std::uint64_t fingerprintOf(const TrackRecord& t, int staff, int key, int k, const CatalogueInstrument* instrument) {
    std::uint64_t h = 1469598103934665603ull;
    const auto mix = [&](std::uint64_t v) {
        h ^= v;
        h *= 1099511628211ull;
    };
    const auto bits = [](float f) {
        std::uint32_t u = 0;
        std::memcpy(&u, &f, sizeof u);
        return static_cast<std::uint64_t>(u);
    };
    mix(t.noteCount);
    mix(static_cast<std::uint64_t>(staff));
    mix(static_cast<std::uint64_t>(key + 128));
    mix(static_cast<std::uint64_t>(k + 128));
    if (instrument) {
        mix(instrument->clefCount);
        for (const CatalogueClef& clef : instrument->clefs) mix(static_cast<std::uint64_t>(clef.kind * 16 + clef.octave));
    }
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        const NoteRecord& n = t.notes[i];
        mix(bits(n.start));
        mix(bits(n.end));
        mix(static_cast<std::uint64_t>(n.staff) << 8 | n.voice);
        mix(static_cast<std::uint64_t>(static_cast<std::uint32_t>(n.noteValueCount)) << 1 | (isNoteValid(n) ? 1 : 0));
        mix(static_cast<std::uint64_t>(static_cast<std::uint32_t>(n.extraNoteValueCount)));
        for (int e = 0; e < n.chordEntryCount && e < kMaxChordEntries; ++e) mix(n.chordEntries[e].pitch);
    }
    return h;
}

const std::vector<StaffClefChange>& clefChangesOf(std::uint32_t track, int staff, int key, int k,
                                                  const CatalogueInstrument* instrument, ClefChoice choice) {
    static std::array<std::array<ClefScan, 2>, kMaxTracks> scans;
    const TrackRecord& t = trackRecord(track);
    ClefScan& scan = scans[track][static_cast<std::size_t>(staff)];
    const std::uint64_t fingerprint = fingerprintOf(t, staff, key, k, instrument) ^
                                      static_cast<std::uint64_t>(choice.clef * 16 + choice.shift);
    if (scan.valid && scan.fingerprint == fingerprint) return scan.changes;
    scan.fingerprint = fingerprint;
    scan.valid = true;
    scan.changes = findStaffClefChanges(t, staff, key, k, choice);
    return scan.changes;
}

}  // namespace

void drawTrackRowNotation(const NotationSink& out, const RowNotationCall& c) {
    const TrackDocumentState& d = trackDocument();
    if (c.track >= d.trackCount) return;
    TrackRecord& t = trackRecord(c.track);
    const WaveViewLayout& l = waveViewLayout();
    const int rowHeight = l.trackRowHeight;
    TrackPaneState& pane = trackPaneState();
    const double perPixel = c.width > 0 ? c.duration / c.width : 0.0;
    const double m64 = 64 * perPixel, m36 = 36 * perPixel, m32 = 32 * perPixel;
    const int key = t.keySignature;
    const int k = c.spellingOffset;
    const CatalogueInstrument* instrument = instrumentOf(c.track);

    // Notes off the screen are marked at its edges.
    drawOffscreenNoteIndicators(out, c.track, c.rowTop, c.colour, c.width, c.duration, c.visStart, c.visEnd, true);

    const int staves = std::clamp<int>(t.staffCount, 1, 2);
    for (int s = 0; s < staves; ++s) {
        const int y = c.rowTop + s * rowHeight;
        const int top = y + kOverlayTopLine;
        const bool draw = !c.measurePass;
        // Staff lines and barlines.
        if (draw) {
            drawOverlayStaffLines(out, PaneSpace::Content, c.x0, y, c.x1 - c.x0, c.colour);
            const int previous = s == 0 && c.track > 0 ? static_cast<int>(c.track) - 1 : -1;
            drawOverlayBarlines(out, y, c.colour, c.width, c.duration, static_cast<int>(c.track), previous,
                                s > 0 ? 1 : 0);
        }

        // The staff's clef.
        ClefChoice choice;
        chooseClefsForStaff(choice, t, s, key, k, instrument);
        ClefAndShift inForce{choice.clef, choice.shift};
        ClefAndShift& slot = pane.clefSlots[c.track][static_cast<std::size_t>(s)];
        slot = inForce;

        // Where the clef changes, drawn just left of the notes in view.
        const std::vector<StaffClefChange>& changes = clefChangesOf(c.track, s, key, k, instrument, choice);
        // The stems of values not yet decided, as score generation decides them.
        if (hasUndecidedStems(t)) decideStaffStems(t, s, key, k, changes, false);
        for (std::size_t j = 0; j < changes.size(); ++j) {
            const NoteRecord& n = t.notes[changes[j].foundAt];
            const ClefAndShift found = changes[j].clef;
            if (j == 0 || c.visStart > n.start - m36) slot = found;
            // The first change is the staff's clef; the last the list holds
            // is in force but has no glyph.
            if (j == 0 || j + 1 >= kMaxStaffClefChanges || !draw || !(c.duration > 0.0)) continue;
            if (warped(n.end, c.track) + m64 < c.visStart || warped(n.start - m32, c.track) > c.visEnd) continue;
            const double shown = snapSecondsToBlock(n.soundStart);
            const int x = truncToInt(c.width * shown / c.duration + c.timeX);
            const int widthOfClef = drawOverlayClef(out, PaneSpace::Content, found, 0, y, c.colour, true);
            // A clef that would reach into the header is not drawn, but it
            // is in force.
            if (x - widthOfClef - horzScrollPos() <= timeAxisStart()) continue;
            drawOverlayClef(out, PaneSpace::Content, found, x - widthOfClef, y, c.colour, false);
            NotationItem item;
            item.kind = NotationItemKind::ClefChange;
            item.track = static_cast<int>(c.track);
            item.staff = s;
            item.note = static_cast<std::int32_t>(changes[j].drawnAt);
            item.code = found.clef;
            item.x = item.timeX = x - widthOfClef;
            item.y = top;
            item.time = n.start;
            out.note(item);
        }

        // Voices of the staff.
        int voices = 1;
        for (std::uint32_t i = 0; i < t.noteCount; ++i) {
            const NoteRecord& n = t.notes[i];
            if (isNoteValid(n) && n.staff == s && hasVoice(n)) voices = std::max(voices, n.voice + 1);
        }
        const std::vector<int> barVoices = highestVoicePerBar(t, s);
        const std::uint32_t bars = std::min(t.barCount, kMaxBarlines);
        const int dragBar = waveViewPointerState().dragBarIndex;

        // The row header stands over the staff's start: what the row draws
        // keeps right of it.
        const int headerEdge = c.measurePass ? kNoHeaderEdge : timeAxisStart() + horzScrollPos();

        // Each voice from its first note.
        for (int v = 0; v < voices; ++v) {
            NoteNotationState state;
            // Whether the voice's notes ran to its last one (not past the
            // view's end).
            bool toTheEnd = true;
            std::size_t next = 0;
            inForce = slot;
            bool firstInVoice = true;
            std::int64_t previous = -1;
            std::int64_t lastOfVoice = -1;
            for (std::uint32_t i = 0; i < t.noteCount; ++i) {
                const NoteRecord& n = t.notes[i];
                if (isNoteValid(n) && n.staff == s && (n.voice == v || (n.voice == 254 && v == 0))) lastOfVoice = i;
            }
            // What every drawing call of the voice shares; the clef is the
            // one in force when the call is made.
            const auto voiceCall = [&] {
                NoteNotationCall call;
                call.track = c.track;
                call.staff = s;
                call.voice = v;
                call.key = key;
                call.spellingOffset = k;
                call.clef = inForce;
                call.xOrigin = c.timeX;
                call.rowY = y;
                call.colour = c.colour;
                call.width = c.width;
                call.visibleDuration = c.duration;
                call.headerEdge = headerEdge;
                return call;
            };
            for (std::uint32_t i = 0; i < t.noteCount; ++i) {
                const NoteRecord& n = t.notes[i];
                if (!isNoteValid(n)) continue;
                // The bar the shown note first overlaps: a bar with too many
                // notes or voices shows its notes without values.
                bool badBar = false;
                for (std::uint32_t b = 0; b < bars; ++b) {
                    const float bs = b == 0 ? t.firstBarTime : t.barEndTimes[b - 1];
                    if (bs >= n.soundEnd - 0.0001f) break;
                    if (t.barEndTimes[b] > n.soundStart + 0.0001f) {
                        badBar = t.barFitValues[b] == -1.0 || t.barFitValues[b] <= -2.0;
                        break;
                    }
                }
                if (n.staff != s) continue;
                // A note no voice was free for is drawn, in red and without
                // values, with the first voice.
                const bool unvoiced = n.voice == 254;
                if (!(n.voice == v || (unvoiced && v == 0))) continue;
                // The bars the note spans, and the voices sounding in them.
                int spanVoices = 0;
                for (std::uint32_t b = 0; b < bars; ++b) {
                    const float bs = b == 0 ? t.firstBarTime : t.barEndTimes[b - 1];
                    if (bs >= n.end - 0.0001f) break;
                    if (t.barEndTimes[b] > n.start + 0.0001f) spanVoices = std::max(spanVoices, barVoices[b] + 1);
                }
                spanVoices = std::max(spanVoices, 1);
                while (next < changes.size() && changes[next].drawnAt <= i) inForce = changes[next++].clef;

                NoteNotationCall call = voiceCall();
                call.note = i;
                call.voicesInSpan = spanVoices;
                call.start = n.start;
                call.duration = n.end - n.start;
                call.reset = firstInVoice;
                call.lastOfVoice = static_cast<std::int64_t>(i) == lastOfVoice;

                const double end = warped(n.end, c.track);
                if (end + m64 < c.visStart) {
                    // Out of view to the left: measured only, so that ties,
                    // beams and tuplets reaching into the view have their
                    // context.
                    if (c.measurePass || end + m64 >= c.visStart - 10.0) {
                        call.measureOnly = true;
                        call.rests = true;
                        drawNoteNotation(call, state, out);
                        call.rests = false;
                        call.reset = false;
                        drawNoteNotation(call, state, out);
                    }
                    firstInVoice = false;
                    previous = i;
                    continue;
                }
                const double previousStart = previous >= 0 ? t.notes[previous].start : 0.0;
                const double drawStart = std::min<double>(previousStart, groupStartTime(t, i, s, v));
                if (!c.measurePass && warped(drawStart, c.track) > c.visEnd) {
                    toTheEnd = false;
                    break;
                }
                call.headsWithoutValues = badBar || unvoiced;
                call.measureOnly = c.measurePass || (dragBar >= 0 && static_cast<std::uint32_t>(dragBar) < bars &&
                                                     t.barEndTimes[dragBar] <= n.soundEnd);
                call.rests = true;
                drawNoteNotation(call, state, out);
                call.rests = false;
                call.reset = false;
                drawNoteNotation(call, state, out);
                previous = i;
                if (!c.measurePass && end > c.visEnd && !noteValuesLeaveGroupOpen(t, i)) {
                    toTheEnd = false;
                    break;
                }
                firstInVoice = false;
            }
            // The rests after the voice's last note fill its bar and the
            // track's later bars.
            if (toTheEnd && draw && c.duration > 0.0 && t.noteCount > 0) {
                NoteNotationCall call = voiceCall();
                call.viewStart = c.visStart;
                call.viewEnd = c.visEnd;
                drawVoiceEndRests(call, state, out);
            }
        }

        // Whole-bar rests where the reference track has bars this track
        // has not.
        if (draw && c.duration > 0.0) {
            const TrackRecord& r = trackRecord(c.referenceTrack);
            const std::uint32_t refBars = std::min(r.barCount, kMaxBarlines);
            const std::uint32_t from = t.noteCount == 0 ? 0 : std::min(t.barCount, kMaxBarlines);
            const int base = timeAxisStart() + 3;
            for (std::uint32_t j = from; j < refBars; ++j) {
                const double e = warped(r.barEndTimes[j], c.referenceTrack);
                const double b = warped(j == 0 ? r.firstBarTime : r.barEndTimes[j - 1], c.referenceTrack);
                if (e < c.visStart) continue;
                if (b > c.visEnd) break;
                int x = (truncToInt(b * c.width / c.duration) + truncToInt(e * c.width / c.duration) + 2 * base) / 2 -
                        8;
                // Clear of the row header, or not drawn when under it.
                const int barEnd = truncToInt(e * c.width / c.duration) + base - 3 - 10;
                if (x < headerEdge + 2) {
                    if (x + 11 <= headerEdge || headerEdge + 2 > barEnd) continue;
                    x = headerEdge + 2;
                }
                const int gy = c.restOffset / 4 + top - kOverlayStaffSpace / 2;
                out.add(glyphShape(PaneSpace::Content, "sbrest", x, gy, c.colour));
                NotationItem item;
                item.kind = NotationItemKind::BarRest;
                item.track = static_cast<int>(c.track);
                item.staff = s;
                item.bar = static_cast<int>(j);
                item.code = 7;
                item.x = item.timeX = x;
                item.y = gy;
                item.time = b;
                out.note(item);
            }
        }
    }
}

void drawTrackStaffHeaders(const NotationSink& out, std::uint32_t track, int rowTop, std::uint32_t colour,
                           int paneTop, double visStart) {
    const TrackDocumentState& d = trackDocument();
    if (track >= d.trackCount) return;
    const TrackRecord& t = trackRecord(track);
    const WaveViewLayout& l = waveViewLayout();
    TrackPaneState& pane = trackPaneState();
    const TimeSignatureRecord& ts = d.timing.timeSignature;
    const bool symbols = d.timing.timeSignatureType != 0;
    const int rowHeight = l.trackRowHeight;
    const int staves = std::clamp<int>(t.staffCount, 1, 2);
    const int axis = leftHeaderWidth() + l.timeAxisLeftMargin;
    const int u = kOverlayStaffSpace;
    // The current track's selected labels are drawn in the selection colour.
    const std::array<bool, 3> selected =
        track == d.currentTrack ? editorState().headerSelection : std::array<bool, 3>{};
    const auto inkOf = [&](std::size_t label) { return selected[label] ? kOverlaySelectionColour : colour; };
    for (int s = 0; s < staves; ++s) {
        const int y = rowTop + s * rowHeight;
        const int top = y + kOverlayTopLine;
        const int bottom = top + 4 * u;
        // The staff's clef and the time signature overlay.
        const ClefAndShift clef = pane.clefSlots[track][static_cast<std::size_t>(s)];
        const int timeWidth = drawOverlayTimeSignature(out, PaneSpace::Window, ts.numerator, ts.denominator, symbols,
                                                       0, y, colour, true);
        const int keyWidth = drawOverlayKeySignature(out, PaneSpace::Window, clef.clef, t.keySignature, 0, y, colour, true);
        const int clefWidth = drawOverlayClef(out, PaneSpace::Window, clef, 0, y, colour, true);
        const int x = axis - (clefWidth + keyWidth + timeWidth + 16);
        pane.trackHeaderRight = x;
        // First staff: marker, brace and name.
        if (s == 0) {
            if (d.trackSelected[track]) drawTrackSelectionMarker(out, track, rowTop, colour);
            const int middle = rowTop + rowHeight * staves / 2;
            if (staves == 2) drawStaffBrace(out, x - 21, middle, rowHeight * staves - 11 * u - 2, false, colour);
            const std::u16string name = instrumentNameOf(t);
            const int nameRight = staves == 2 ? x - 18 : x - 3;
            drawRightAlignedLabel(out, PaneSpace::Window, utf16ToUtf8(name), nameRight, middle + u / 2, x - 7,
                                  inkOf(0));
            recordInstrumentNameArea(track, nameRight, middle + u / 2, paneTop);
        }
        // The staff's start.
        out.add(lineShape(PaneSpace::Window, x, top, x, bottom, colour));
        // Joined to the staff above.
        if (s > 0) {
            out.add(lineShape(PaneSpace::Window, x, y - kOverlayTopLine + 1, x, top, colour));
        } else if (track != 0 && waveViewPointerState().dragMode != kDragMoveTrackRow) {
            out.add(lineShape(PaneSpace::Window, x, y - kOverlayTopLine + 1, x, top, kOverlayGrey));
        }
        // The first staff shows the bar number.
        if (track == 0 && s == 0)
            drawBarNumber(out, PaneSpace::Window, x + 2, truncToInt(top - 1.5 * u - 2), colour, visStart);
        // The staff lines and the clef.
        drawOverlayStaffLines(out, PaneSpace::Window, x, y, axis - x, colour);
        drawOverlayClef(out, PaneSpace::Window, clef, x + 4, y, colour, false);
        const int keyX = x + 4 + clefWidth + 3;
        drawOverlayKeySignature(out, PaneSpace::Window, clef.clef, t.keySignature, keyX, y, inkOf(2), false);
        const int timeX = keyX + keyWidth + 3;
        drawOverlayTimeSignature(out, PaneSpace::Window, ts.numerator, ts.denominator, symbols, timeX, y, inkOf(1),
                                 false);
        pane.keySignatureHitRect = {keyX, paneTop, timeX, paneTop + l.trackPaneHeight};
        pane.timeSignatureHitRect = {timeX, paneTop, timeX + timeWidth + 3, paneTop + l.trackPaneHeight};
    }
}

}  // namespace cx
