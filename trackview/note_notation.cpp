#include "trackview/note_notation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "score/performance_terms.h"
#include "score/pitch_spelling.h"
#include "score/record_predicates.h"
#include "scoregen/score_durations.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/track_store.h"
#include "trackview/bar_alignment.h"
#include "trackview/chord_entries.h"
#include "trackview/editor_state.h"
#include "trackview/view_pointer_state.h"

namespace cx {

namespace {

constexpr std::uint32_t kUnvoicedRed = 0xC00000;
constexpr int kDragWithoutValues = 10;
constexpr int kStemLength = 28;  // 3.5 staff spaces
// Up flags of the music font hang from the stem's end this far above the
// glyph's origin (19 of the font's six-to-a-space units).
constexpr int kUpFlagDrop = (19 * kOverlayStaffSpace + 3) / 6;

int truncToInt(double v) {
    if (!(v == v)) return 0;
    return static_cast<int>(std::trunc(std::clamp(v, -2.0e9, 2.0e9)));
}

bool inTuplet(const NoteValueEntry& v) { return !(v.tupletNormal == 1 && v.tupletActual == 1); }

struct Head {
    int pitch = 0;
    float frequency = 0.0f;
    bool selected = false;
    int position = 16;
    int y = 0;
    bool displaced = false;  // drawn beside the head below it (a second)
};

// The heads of the note's chord: its own entries and those of the
// following shown notes of its staff and voice that continue it, at most
// ten, by frequency upwards.
std::vector<Head> chordHeads(const NoteNotationCall& c, const TrackRecord& t) {
    std::vector<Head> heads;
    const auto addNote = [&](std::uint32_t index) {
        const NoteRecord& n = t.notes[index];
        for (int e = 0; e < n.chordEntryCount && e < kMaxChordEntries && heads.size() < 10; ++e) {
            Head h;
            h.pitch = n.chordEntries[e].pitch;
            h.frequency = n.chordEntries[e].frequency;
            h.selected = isNoteEntrySelected(c.track, static_cast<std::int32_t>(index), e);
            heads.push_back(h);
        }
    };
    addNote(c.note);
    const NoteRecord& own = t.notes[c.note];
    for (std::uint32_t j = c.note + 1; j < t.noteCount && heads.size() < 10; ++j) {
        const NoteRecord& m = t.notes[j];
        if (m.start > own.end) break;
        if (!isNoteValid(m) || m.staff != c.staff || m.voice != c.voice) continue;
        if (m.extraNoteValueCount != -1) break;
        addNote(j);
    }
    // By frequency upwards, equal frequencies in the order met.
    std::vector<const float*> byFrequency;
    for (const Head& h : heads) byFrequency.push_back(&h.frequency);
    sortValuePointers(byFrequency.data(), static_cast<int>(byFrequency.size()));
    std::vector<Head> sorted;
    for (const float* f : byFrequency) {
        for (const Head& h : heads)
            if (&h.frequency == f) sorted.push_back(h);
    }
    heads = std::move(sorted);
    const int top = c.rowY + kOverlayTopLine;
    for (Head& h : heads) {
        h.position = diatonicStepForPitch(h.pitch + c.spellingOffset, c.key, c.clef.clef, c.clef.shift);
        h.y = top + 4 * (20 - h.position);
    }
    // Seconds: the upper head of two less than two positions apart goes
    // beside the lower one.
    std::vector<std::size_t> order(heads.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return heads[a].position < heads[b].position; });
    for (std::size_t k = 1; k < order.size(); ++k) {
        Head& below = heads[order[k - 1]];
        Head& above = heads[order[k]];
        if (!below.displaced && above.position - below.position < 2) above.displaced = true;
    }
    return heads;
}

struct Accidental {
    const char* glyph = nullptr;
    int width = 8;
};

// The accidental a head shows against the one in force at its position.
Accidental accidentalGlyph(int a, int inForce) {
    switch (a) {
        case 0: return inForce != 0 ? Accidental{"natural", 8} : Accidental{nullptr, 8};
        case 1:
            if (inForce == 1) return {nullptr, 8};
            return inForce == 2 ? Accidental{"natsharp", 16} : Accidental{"sharp", 9};
        case 2: return inForce == 2 ? Accidental{nullptr, 8} : Accidental{"dsharp", 10};
        case -1:
            if (inForce == -1) return {nullptr, 8};
            return inForce == -2 ? Accidental{"natflat", 16} : Accidental{"flat", 9};
        case -2: return inForce == -2 ? Accidental{nullptr, 8} : Accidental{"dflat", 16};
        default: return {nullptr, 8};
    }
}

const char* headGlyph(int code) {
    if (code == 6) return "mhead";
    if (code == 7) return "sbhead";
    if (code == 8) return "bhead";
    return "chead";
}

// The accidental each head of the chord shows against those in force, and
// the room beside a second: in a chord that holds a second, a head in the
// normal column whose neighbour within four positions has an accidental of
// its own keeps its accidental a further accidental's width off.
struct HeadAccidental {
    int alteration = 0;
    Accidental glyph;
    int extraGap = 0;
};

std::vector<HeadAccidental> headAccidentals(const NoteNotationCall& c, const NoteNotationState& st,
                                            const std::vector<Head>& heads, bool second) {
    std::vector<HeadAccidental> out(heads.size());
    for (std::size_t i = 0; i < heads.size(); ++i)
        out[i].alteration = accidentalForPitch(heads[i].pitch + c.spellingOffset, c.key);
    for (std::size_t i = 0; i < heads.size(); ++i) {
        const Head& h = heads[i];
        const int position = std::clamp(h.position, 0, 31);
        out[i].glyph = accidentalGlyph(out[i].alteration, st.accidentals[static_cast<std::size_t>(position)]);
        if (!second || h.displaced) continue;
        for (std::size_t j = 0; j < heads.size(); ++j)
            if (j != i && std::abs(heads[j].position - h.position) <= 4 && out[j].alteration != 0) {
                out[i].extraGap = out[i].glyph.width;
                break;
            }
    }
    return out;
}

// How far left of the heads' x the chord's accidentals reach at most (an
// accidental stands its width and a gap of up to 3 pixels, less 2, before
// the head); 0 when none is shown.
int accidentalReach(const NoteNotationCall& c, const NoteNotationState& st, const std::vector<Head>& heads,
                    bool second) {
    int reach = 0;
    for (const HeadAccidental& a : headAccidentals(c, st, heads, second))
        if (a.glyph.glyph) reach = std::max(reach, a.glyph.width + 3 - 2 + a.extraGap);
    return reach;
}

// Keeps a symbol clear of the row header: its left edge (x less `reach`)
// lies at least two pixels right of the header's edge. One that would reach
// under the header moves right, but no further than `highest`; one whose
// whole `width` lies under the header, or that cannot move far enough, is
// not drawn (false).
bool keepClearOfHeader(const NoteNotationCall& c, int& x, int reach, int width, int highest) {
    if (c.headerEdge == kNoHeaderEdge) return true;
    const int least = c.headerEdge + std::max(2, reach + 1);
    if (x >= least) return true;
    if (x + width <= c.headerEdge || least > highest) return false;
    x = least;
    return true;
}

// Draws the ledger lines, heads and accidentals of the chord at x and
// keeps the accidentals they leave in force. Heads not drawn (measured
// only, or under the row header) leave no accidental in force: the reader
// never saw it.
void drawHeads(const NoteNotationCall& c, NoteNotationState& st, const NotationSink& out, std::vector<Head>& heads,
               int x, int code, int headArea, bool second, std::uint32_t colour, bool draw) {
    if (heads.empty() || !draw) return;
    const int top = c.rowY + kOverlayTopLine;
    int lowest = heads.front().position, highest = lowest;
    for (const Head& h : heads) {
        lowest = std::min(lowest, h.position);
        highest = std::max(highest, h.position);
    }
    const auto lineY = [&](int q) { return top + 4 * (20 - q); };
    if (lowest <= 10) {
        const int last = lowest % 2 == 0 ? lowest : lowest + 1;
        for (int q = 10; q >= last; q -= 2)
            out.add(lineShape(PaneSpace::Content, x - 3, lineY(q), x + headArea - 1, lineY(q), c.colour));
    }
    if (highest >= 22) {
        for (int q = 22; q <= highest; q += 2)
            out.add(lineShape(PaneSpace::Content, x - 3, lineY(q), x + headArea - 1, lineY(q), c.colour));
    }
    const std::vector<HeadAccidental> accidentals = headAccidentals(c, st, heads, second);
    for (std::size_t i = 0; i < heads.size(); ++i) {
        Head& h = heads[i];
        const std::uint32_t ink = h.selected ? kOverlaySelectionColour : colour;
        const int hx = h.displaced ? x + kOverlayHeadWidth : x;
        out.add(glyphShape(PaneSpace::Content, headGlyph(code), hx, h.y, ink));
        const Accidental& acc = accidentals[i].glyph;
        const int gap = std::clamp(x - acc.width - headArea - st.previousValueX, 0, 3) + accidentals[i].extraGap;
        if (acc.glyph) out.add(glyphShape(PaneSpace::Content, acc.glyph, x - acc.width - gap + 2, h.y, ink));
        st.accidentals[static_cast<std::size_t>(std::clamp(h.position, 0, 31))] = accidentals[i].alteration;
    }
}

// Dots after the heads: level with a head in a space, half a space higher
// for a head on a line.
void drawDots(const NotationSink& out, const std::vector<Head>& heads, int x, int code, int dots,
              std::uint32_t colour) {
    if (dots <= 0) return;
    const int after = x + (code >= 7 ? 14 : kOverlayHeadWidth + 1) + 3;
    for (const Head& h : heads) {
        const int y = h.position % 2 == 0 ? h.y - kOverlayStaffSpace / 2 : h.y;
        const int hx = h.displaced ? after + kOverlayHeadWidth : after;
        for (int d = 0; d < dots; ++d) out.add(fillShape(PaneSpace::Content, hx + 4 * d, y - 1, 2, 2, colour));
    }
}

// The stem of a chord from its far head to beyond its near head, reaching
// the middle line at least.
void drawStem(const NoteNotationCall& c, const NotationSink& out, int stemX, int topY, int bottomY, bool down,
              std::uint32_t colour) {
    const int middle = c.rowY + kOverlayTopLine + 2 * kOverlayStaffSpace;
    if (down) {
        const int end = std::max(bottomY + kStemLength, middle);
        out.add(lineShape(PaneSpace::Content, stemX, topY, stemX, end, colour));
    } else {
        const int end = std::min(topY - kStemLength, middle);
        out.add(lineShape(PaneSpace::Content, stemX, end, stemX, bottomY, colour));
    }
}

int stemXOf(int x, bool down, bool second) { return (!down || second) ? x + kOverlayHeadWidth : x; }

// A closed beam group: one direction, one beam line, the stems up to it and
// the beams between the members.
void drawBeamGroup(const NoteNotationCall& c, NoteNotationState& st, const NotationSink& out, bool draw) {
    std::vector<BeamMember>& g = st.beam;
    if (g.empty()) return;
    TrackRecord& t = trackRecord(c.track);
    const int middle = c.rowY + kOverlayTopLine + 2 * kOverlayStaffSpace;
    // The direction: a decided one of the first member, else by the mean
    // height in a bar of one voice, by the voice otherwise.
    int decided = -1;
    const NoteRecord& firstNote = t.notes[g.front().note];
    if (g.front().value < firstNote.noteValueCount) {
        const std::uint32_t flag = firstNote.noteValues[g.front().value].displayFlag;
        if (flag == 0 || flag == 1) decided = static_cast<int>(flag);
    }
    bool down;
    if (decided >= 0) {
        down = decided == 1;
    } else if (c.voicesInSpan <= 1) {
        double sum = 0.0;
        for (const BeamMember& m : g) sum += m.meanPosition;
        down = sum / static_cast<double>(g.size()) > 15.0;
    } else {
        down = c.voice == 1 || c.voice == 3;
    }
    int line = middle;
    for (const BeamMember& m : g)
        line = down ? std::max(line, m.bottomY + kStemLength) : std::min(line, m.topY - kStemLength);
    if (!draw) {
        g.clear();
        return;
    }
    std::vector<int> xs(g.size());
    for (std::size_t i = 0; i < g.size(); ++i) {
        const BeamMember& m = g[i];
        xs[i] = stemXOf(m.x, down, m.second);
        if (down) out.add(lineShape(PaneSpace::Content, xs[i], m.topY, xs[i], line, m.colour));
        else out.add(lineShape(PaneSpace::Content, xs[i], line, xs[i], m.bottomY, m.colour));
    }
    // Beams of 3 pixels, 5 apart, from the beam line towards the heads.
    const auto beamTop = [&](int level) { return down ? line - 5 * level - 2 : line + 5 * level; };
    for (std::size_t i = 0; i < g.size(); ++i) {
        const int levels = g[i].beams;
        for (int level = 0; level < levels; ++level) {
            const bool toNext = i + 1 < g.size() && g[i + 1].beams > level;
            const bool fromPrevious = i > 0 && g[i - 1].beams > level;
            if (toNext) {
                out.add(fillShape(PaneSpace::Content, xs[i], beamTop(level), xs[i + 1] - xs[i] + 1, 3, g[i].colour));
            } else if (!fromPrevious) {
                // A partial beam towards the neighbour.
                int length = 0, from = xs[i];
                if (i + 1 < g.size()) {
                    length = std::min(12, (xs[i + 1] - xs[i]) * 2 / 3);
                } else if (i > 0) {
                    length = std::min(12, (xs[i] - xs[i - 1]) * 2 / 3);
                    from = xs[i] - length;
                } else {
                    length = 8;
                }
                out.add(fillShape(PaneSpace::Content, from, beamTop(level), std::max(1, length + 1), 3, g[i].colour));
            }
        }
    }
    g.clear();
}

// The bracket over (or under) a finished tuplet with its number; endX,
// when given, is where the bracket of an unfinished one stops.
void drawTupletBracket(const NoteNotationCall& c, NoteNotationState& st, const NotationSink& out, int headArea,
                       bool draw, int endX = -1) {
    std::vector<TupletMember>& g = st.tuplet;
    if (g.empty()) return;
    if (draw) {
        const TupletMember& first = g.front();
        const bool down = first.stemDown;
        const int y = down ? c.rowY + 120 - 12 : c.rowY + 12;
        const int x1 = first.x;
        const int x2 = endX >= 0 ? std::max(endX, x1) : g.back().x + headArea - 4;
        const int hook = down ? -kOverlayStaffSpace : kOverlayStaffSpace;
        char text[16];
        if (first.normal == tupletDuration(first.actual, first.actual))
            std::snprintf(text, sizeof text, "%d", first.actual);
        else
            std::snprintf(text, sizeof text, "%d:%d", first.actual, first.normal);
        // The number's width in the tuplet font (digits about 9 pixels, the
        // colon 5).
        int width = 0;
        for (const char* p = text; *p; ++p) width += *p == ':' ? 5 : 9;
        const int middle = (x1 + x2) / 2;
        const int gapLeft = middle - width / 2 - 2, gapRight = middle + (width + 1) / 2 + 2;
        const std::uint32_t colour = first.colour;
        if (gapLeft > x1) out.add(lineShape(PaneSpace::Content, x1, y, gapLeft, y, colour));
        if (x2 > gapRight) out.add(lineShape(PaneSpace::Content, gapRight, y, x2, y, colour));
        out.add(lineShape(PaneSpace::Content, x1, y, x1, y + hook, colour));
        out.add(lineShape(PaneSpace::Content, x2, y, x2, y + hook, colour));
        // The number's top 8 pixels above the line.
        out.add(textShape(PaneSpace::Content, middle - width / 2, y + 6, text, colour, PaneFont::TupletNumber));
    }
    g.clear();
}

// A tie from the previous head to this one.
void drawTie(const NotationSink& out, int fromX, int toX, int headY, bool below, std::uint32_t colour) {
    int x1 = fromX + kOverlayHeadWidth * 3 / 4 + 2;
    int x2 = toX - 3;
    if (x2 - x1 < 6) {
        const int middle = (x1 + x2) / 2;
        x1 = middle - 3;
        x2 = middle + 3;
    }
    const int height = std::clamp((x2 - x1) / 32, 6, 16);
    PaneShape s;
    s.kind = ShapeKind::Tie;
    s.space = PaneSpace::Content;
    s.colour = colour;
    s.w = 3;
    s.x = x1;
    s.x2 = x2;
    s.y = s.y2 = below ? headY + 5 : headY - 5;
    s.points[0] = (x1 + x2) / 2;
    s.points[1] = below ? s.y + height : s.y - height;
    out.add(s);
}

int xOfTime(const NoteNotationCall& c, double time) {
    if (!(c.visibleDuration > 0.0)) return c.xOrigin;
    return truncToInt(warpTimeToReferenceBars(static_cast<float>(time), c.track) * c.width / c.visibleDuration) +
           c.xOrigin;
}

// The start and end of a bar of the note's own track.
bool barTimes(const TrackRecord& t, std::uint32_t bar, double& start, double& end) {
    const std::uint32_t count = std::min(t.barCount, kMaxBarlines);
    if (bar >= count) return false;
    start = bar == 0 ? t.firstBarTime : t.barEndTimes[bar - 1];
    end = t.barEndTimes[bar];
    return true;
}

// Whether each value's time falls in or near the bar it was written in:
// within half that bar's length of it (a value played a little early or
// late still counts as its bar's).
bool valuesFitTheirBars(const TrackRecord& t, const NoteRecord& n, const std::vector<double>& times) {
    const int count = std::min<int>(n.noteValueCount, static_cast<int>(times.size()));
    for (int i = 0; i < count; ++i) {
        double s = 0.0, e = 0.0;
        if (!barTimes(t, n.noteValues[i].bar, s, e)) continue;
        const double slack = std::max(0.0, e - s) / 2.0;
        const double time = times[static_cast<std::size_t>(i)];
        if (time < s - slack || time > e + slack) return false;
    }
    return true;
}

void applyKeyAtBar(const NoteNotationCall& c, NoteNotationState& st, int bar) {
    if (bar == st.lastBar) return;
    st.lastBar = bar;
    st.accidentals.fill(0);
    fillKeySignatureAccidentals(st.accidentals, c.key > 0, std::abs(c.key), std::clamp(c.clef.clef, 1, 8) - 1);
}

// The outline of each rest glyph of the music font at the row's size (read
// from the font's glyph paths at 108 pixels to the em), rounded outwards.
using RestOutline = RestGlyphOutline;
constexpr RestOutline kRestOutlines[9] = {
    {13, -21, 22}, {12, -14, 22}, {11, -14, 15}, {10, -6, 15}, {8, -6, 8},
    {8, -12, 10},  {11, -5, 0},   {11, 0, 5},    {5, -8, 0},
};
constexpr int kHeadHalfHeight = 4;  // a head's outline above and below its baseline

// The baseline of a rest of the call's voice, of value code `code`, in
// `bar`, standing from `from` to `to` (seconds): on the middle line (a
// whole rest or a breve hanging from the line below the top line), moved by
// voice in a bar of several voices (voice 0 up 1.5 spaces, 1 down, 2 and 3
// further), and then, whole spaces at a time, clear of the heads of the
// staff's other voices that sound beside it: an upper voice's rest (0, 2)
// above them, a lower voice's (1, 3) below.
int restBaseline(const NoteNotationCall& c, int code, std::uint32_t bar, double from, double to) {
    const TrackRecord& t = trackRecord(c.track);
    const int top = c.rowY + kOverlayTopLine;
    int y = code >= 7 ? top + kOverlayStaffSpace : top + 2 * kOverlayStaffSpace;
    if (voicesInBar(t, c.staff, bar) >= 2) {
        static constexpr int kShift[4] = {-12, 12, -36, 36};
        if (c.voice >= 0 && c.voice < 4) y += kShift[c.voice];
    }
    // Notes that merely touch the rest's ends do not sound beside it.
    const double margin = std::min(0.05, std::max(0.0, to - from) / 4.0);
    int headsTop = 0, headsBottom = 0;
    bool any = false;
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        const NoteRecord& n = t.notes[i];
        if (n.start >= to - margin) break;
        if (!isNoteValid(n) || n.staff != c.staff || n.voice == c.voice) continue;
        // Voices 0 to 3, and the notes no voice was free for (drawn as
        // heads with the first voice).
        if (n.voice >= 4 && n.voice != 254) continue;
        if (n.end <= from + margin) continue;
        for (int e = 0; e < n.chordEntryCount && e < kMaxChordEntries; ++e) {
            const int q = diatonicStepForPitch(n.chordEntries[e].pitch + c.spellingOffset, c.key, c.clef.clef,
                                               c.clef.shift);
            const int hy = top + 4 * (20 - q);
            headsTop = any ? std::min(headsTop, hy - kHeadHalfHeight) : hy - kHeadHalfHeight;
            headsBottom = any ? std::max(headsBottom, hy + kHeadHalfHeight) : hy + kHeadHalfHeight;
            any = true;
        }
    }
    if (!any) return y;
    const RestOutline& o = kRestOutlines[std::clamp(code, 0, 8)];
    constexpr int kClearance = 2;
    const bool upper = c.voice % 2 == 0;
    if (upper) {
        while (y + o.bottom > headsTop - kClearance) y -= kOverlayStaffSpace;
    } else {
        while (y + o.top < headsBottom + kClearance) y += kOverlayStaffSpace;
    }
    return y;
}

// A rest glyph of the call's voice at (x, y), with its dots, and its item.
// note and value name the entry the rest came from (-1 for a rest that
// completes a voice).
void drawRestGlyph(const NoteNotationCall& c, const NotationSink& out, int code, int dots, std::uint32_t bar,
                   int bars, int x, int timeX, int y, double time, std::int32_t note, int value, bool draw) {
    const bool barRest = bars >= 1;
    if (draw) {
        out.add(glyphShape(PaneSpace::Content, barRest ? "sbrest" : restGlyphName(code), x, y, c.colour));
        static constexpr int kWidths[9] = {20, 19, 16, 13, 11, 9, 12, 12, 6};
        const int middle = c.rowY + kOverlayTopLine + 2 * kOverlayStaffSpace;
        const int shift = code >= 7 ? y - (c.rowY + kOverlayTopLine + kOverlayStaffSpace) : y - middle;
        for (int d = 0; !barRest && d < dots; ++d)
            out.add(fillShape(PaneSpace::Content, x + kWidths[std::clamp(code, 0, 8)] + 2 + 4 * d,
                              middle - kOverlayStaffSpace / 2 - 1 + shift, 2, 2, c.colour));
    }
    NotationItem item;
    item.kind = barRest ? NotationItemKind::BarRest : NotationItemKind::Rest;
    item.track = static_cast<int>(c.track);
    item.staff = c.staff;
    item.voice = c.voice;
    item.note = note;
    item.value = value;
    item.code = barRest ? 7 : code;
    item.dots = barRest ? 0 : dots;
    item.bar = static_cast<int>(bar);
    item.x = x;
    item.timeX = timeX;
    item.y = y;
    item.time = time;
    out.note(item);
}

// A whole-bar rest of the call's voice in `bar`, centred in it, unless the
// voice does not sound in that bar. Returns its x, or nothing when it is not
// drawn there.
std::optional<int> drawBarRest(const NoteNotationCall& c, const NotationSink& out, std::uint32_t bar,
                               std::int32_t note, int value, bool draw) {
    const TrackRecord& t = trackRecord(c.track);
    double s = 0.0, e = 0.0;
    if (!barTimes(t, bar, s, e)) return std::nullopt;
    if (c.voice >= voicesInBar(t, c.staff, bar)) return std::nullopt;
    int x = (xOfTime(c, s) + xOfTime(c, e)) / 2 - 8;
    const int timeX = x;
    const bool shown = keepClearOfHeader(c, x, 0, kRestOutlines[7].width, xOfTime(c, e) - 10);
    const int y = restBaseline(c, 7, bar, s, e);
    drawRestGlyph(c, out, 7, 0, bar, 1, x, timeX, y, s, note, value, draw && shown);
    return x;
}

// The rests the analysis placed before the note, each as long as its value
// at the view's tempo, the last ending where the note starts.
int drawRests(const NoteNotationCall& c, NoteNotationState& st, const NotationSink& out) {
    const TrackRecord& t = trackRecord(c.track);
    const NoteRecord& n = t.notes[c.note];
    const int count = std::min(n.extraNoteValueCount, kMaxExtraNoteValues);
    if (count <= 0) return 0;
    const bool draw = !c.measureOnly;
    const TimeSignatureRecord& ts = documentTiming().timeSignature;
    std::vector<double> lengths(static_cast<std::size_t>(count));
    double total = 0.0;
    for (int i = 0; i < count; ++i) {
        lengths[static_cast<std::size_t>(i)] =
            std::max(0.0f, scoreEventSeconds(n.extraNoteValues[i], ts.numerator, ts.denominator, true, false));
        total += lengths[static_cast<std::size_t>(i)];
    }
    int firstX = 0, lastX = 0;
    bool any = false;
    double before = 0.0;
    for (int i = 0; i < count; ++i) {
        const NoteValueEntry& r = n.extraNoteValues[i];
        const double time = c.start - (total - before);
        before += lengths[static_cast<std::size_t>(i)];
        if (r.beamOrBars >= 1) {
            // Whole-bar rests, one in each bar they fill.
            for (std::uint32_t k = 0; k < r.beamOrBars; ++k) {
                double s = 0.0, e = 0.0;
                if (!barTimes(t, r.bar + k, s, e)) break;
                const std::optional<int> x = drawBarRest(c, out, r.bar + k, static_cast<std::int32_t>(c.note), i, draw);
                if (!x) continue;
                if (!any) firstX = *x;
                lastX = *x + 12;
                any = true;
            }
            continue;
        }
        const int code = std::clamp<int>(r.valueCode, 0, 8);
        const int timeX = xOfTime(c, time);
        int x = timeX;
        double s = 0.0, e = 0.0;
        int highest = x;
        if (barTimes(t, r.bar, s, e)) {
            x = std::max(x, xOfTime(c, s) + 3);
            x = std::min(x, xOfTime(c, e) - 10);
            highest = xOfTime(c, e) - 10;
        }
        const bool shown = keepClearOfHeader(c, x, 0, kRestOutlines[code].width, std::max(x, highest));
        const int y = restBaseline(c, code, r.bar, time, time + lengths[static_cast<std::size_t>(i)]);
        drawRestGlyph(c, out, code, r.dots, r.bar, 0, x, timeX, y, time, static_cast<std::int32_t>(c.note), i,
                      draw && shown);
        if (!any) firstX = x;
        lastX = x + 12;
        any = true;
    }
    (void)st;
    return any ? lastX - firstX : 0;
}

// The bar of the track a time falls in (the bar count after the last bar).
std::uint32_t barAtTime(const TrackRecord& t, double time) {
    const std::uint32_t bars = std::min(t.barCount, kMaxBarlines);
    std::uint32_t b = 0;
    while (b < bars && t.barEndTimes[b] <= time + 0.0001) ++b;
    return b;
}

// A note shown by its heads alone, at its own start, with the accidentals
// of the key in force in the bar it starts in.
int drawUnnotated(const NoteNotationCall& c, NoteNotationState& st, const NotationSink& out, std::vector<Head>& heads,
                  bool second) {
    const TrackRecord& t = trackRecord(c.track);
    const NoteRecord& n = t.notes[c.note];
    const std::uint32_t colour = (n.voice == 254 || c.headsWithoutValues) ? kUnvoicedRed : kOverlayGrey;
    const int timeX = xOfTime(c, n.start);
    int x = timeX;
    const int headArea = second ? 20 : 13;
    applyKeyAtBar(c, st, static_cast<int>(barAtTime(t, n.start)));
    const bool shown =
        keepClearOfHeader(c, x, accidentalReach(c, st, heads, second), headArea, std::numeric_limits<int>::max());
    drawHeads(c, st, out, heads, x, 5, headArea, second, colour, !c.measureOnly && shown);
    NotationItem item;
    item.kind = NotationItemKind::UnnotatedHead;
    item.track = static_cast<int>(c.track);
    item.staff = c.staff;
    item.voice = c.voice;
    item.note = static_cast<std::int32_t>(c.note);
    item.x = x;
    item.timeX = timeX;
    item.y = heads.empty() ? 0 : heads.front().y;
    item.time = n.start;
    item.position = heads.empty() ? 0 : heads.front().position;
    out.note(item);
    st.previousValueX = x;
    return headArea;
}

}  // namespace

RestGlyphOutline restGlyphOutline(int code) { return kRestOutlines[std::clamp(code, 0, 8)]; }

const char* restGlyphName(int code) {
    static constexpr const char* kRests[9] = {"shdsqrest", "hdsqrest", "dsqrest", "sqrest", "qrest",
                                              "crest",     "mrest",    "sbrest",  "brest"};
    return kRests[std::clamp(code, 0, 8)];
}

int drawNoteNotation(const NoteNotationCall& c, NoteNotationState& st, const NotationSink& out) {
    TrackRecord& t = trackRecord(c.track);
    if (c.note >= t.noteCount) return 0;
    if (c.reset) {
        st.beam.clear();
        st.tuplet.clear();
        st.lastBar = -1;
        st.previousValueX = -100000;
    }
    if (c.rests) return drawRests(c, st, out);
    NoteRecord& n = t.notes[c.note];
    // A note that continues the chord before it is drawn with that chord.
    if (n.extraNoteValueCount == -1) return 0;
    const bool draw = !c.measureOnly;
    std::vector<Head> heads = chordHeads(c, t);
    if (heads.empty()) return 0;
    bool second = false;
    for (const Head& h : heads) second = second || h.displaced;
    const int headArea = second ? 20 : 13;
    const int count = std::min(n.noteValueCount, kMaxNoteValues);
    if (count <= 0 || c.headsWithoutValues || waveViewPointerState().dragMode == kDragWithoutValues)
        return drawUnnotated(c, st, out, heads, second);

    int lowest = heads.front().position, highest = lowest, sum = 0;
    int topY = heads.front().y, bottomY = topY;
    for (const Head& h : heads) {
        lowest = std::min(lowest, h.position);
        highest = std::max(highest, h.position);
        sum += h.position;
        topY = std::min(topY, h.y);
        bottomY = std::max(bottomY, h.y);
    }
    const int mean = sum / static_cast<int>(heads.size());
    const int lowestY = bottomY;
    // A note selected whole is drawn in the colour of its voice, heads and
    // all; otherwise only its selected heads take the selection colour.
    const bool wholeSelected = isNoteSelected(c.track, static_cast<std::int32_t>(c.note));
    const std::uint32_t colour = wholeSelected ? overlayVoiceColour(c.voice) : c.colour;
    if (wholeSelected)
        for (Head& h : heads) h.selected = false;

    // Where the values fall in time.
    const TimeSignatureRecord& ts = documentTiming().timeSignature;
    std::vector<double> before(static_cast<std::size_t>(count) + 1, 0.0);
    for (int i = 0; i < count; ++i)
        before[static_cast<std::size_t>(i) + 1] =
            before[static_cast<std::size_t>(i)] +
            std::max(0.0f, scoreEventSeconds(n.noteValues[i], ts.numerator, ts.denominator, false, false));
    const double notated = before[static_cast<std::size_t>(count)];
    std::vector<double> times(static_cast<std::size_t>(count));
    std::vector<int> timeXs(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        times[static_cast<std::size_t>(i)] =
            c.start + (notated > 0.0 ? c.duration * before[static_cast<std::size_t>(i)] / notated : 0.0);
        timeXs[static_cast<std::size_t>(i)] = xOfTime(c, times[static_cast<std::size_t>(i)]);
    }
    // Values that the analysis wrote for another place (a note pasted or
    // moved in time before it was notated anew) are not this note's: it
    // shows by its heads at its own time, with no value clamped into a bar
    // far from it and no tie reaching across.
    if (!valuesFitTheirBars(t, n, times)) return drawUnnotated(c, st, out, heads, second);
    bool barAtStart = false;
    {
        const std::uint32_t bars = std::min(t.barCount, kMaxBarlines);
        if (bars > 0 && std::abs(t.firstBarTime - c.start) < 0.0001) barAtStart = true;
        for (std::uint32_t b = 0; b < bars && !barAtStart; ++b)
            if (std::abs(t.barEndTimes[b] - c.start) < 0.0001) barAtStart = true;
    }

    int firstX = 0, lastX = 0;
    int previousX = 0;
    for (int i = 0; i < count; ++i) {
        NoteValueEntry& v = n.noteValues[i];
        const int code = std::clamp<int>(v.valueCode, 0, 8);
        const auto index = static_cast<std::size_t>(i);
        int x = timeXs[index];
        int highest = std::numeric_limits<int>::max();
        if (i + 1 < count) {
            highest = timeXs[index + 1] - headArea + 1;
            x = std::min(x, highest);
        }
        double s = 0.0, e = 0.0;
        if (barTimes(t, v.bar, s, e)) {
            if (i > 0) x = std::max(x, xOfTime(c, s) + 3);
            x = std::min(x, xOfTime(c, e) - 10);
            highest = std::min(highest, xOfTime(c, e) - 10);
        }
        if (i == 0 && barAtStart) x += 2;
        applyKeyAtBar(c, st, static_cast<int>(v.bar));
        // A value reaching under the row header moves right of it, with
        // room for its accidentals; one hidden by it is not drawn.
        const bool shown = draw && keepClearOfHeader(c, x, accidentalReach(c, st, heads, second), headArea,
                                                     std::max(x, highest));

        // Ties from the value before.
        if (i > 0 && shown) {
            for (const Head& h : heads) {
                const bool below = (c.voicesInSpan <= 1 && n.noteValues[i - 1].displayFlag == 0) ||
                                   (c.voicesInSpan > 1 && (c.voice == 1 || c.voice == 3)) || h.position < mean;
                const int hx = h.displaced ? kOverlayHeadWidth : 0;
                drawTie(out, previousX + hx, x + hx, h.y, below, h.selected ? kOverlaySelectionColour : colour);
            }
        }

        drawHeads(c, st, out, heads, x, code, headArea, second, colour, shown);

        // The stem direction score generation decided (the notation rows
        // have it decided before they draw); one still open is drawn the
        // way it will be decided.
        bool down = v.displayFlag == 1;
        if (v.displayFlag != 0 && v.displayFlag != 1)
            down = c.voicesInSpan <= 1 ? mean > 15 : (c.voice == 1 || c.voice == 3);
        const bool beamed = v.beamOrBars >= 1 && v.beamOrBars <= 3 && code < 5;
        if (beamed) {
            if (st.beam.size() < kMaxBeamMembers) {
                BeamMember m;
                m.x = x;
                m.topY = topY;
                m.bottomY = bottomY;
                m.beams = 5 - code;
                m.meanPosition = mean;
                m.second = second;
                m.note = c.note;
                m.value = i;
                m.colour = colour;
                st.beam.push_back(m);
            }
            if (v.beamOrBars == 3) drawBeamGroup(c, st, out, draw);
        } else if (code <= 6 && shown) {
            const int stemX = stemXOf(x, down, second);
            drawStem(c, out, stemX, topY, bottomY, down, colour);
            if (code <= 4) {
                const int middle = c.rowY + kOverlayTopLine + 2 * kOverlayStaffSpace;
                const int end = down ? std::max(bottomY + kStemLength, middle) : std::min(topY - kStemLength, middle);
                const std::string name = std::string(down ? "flagd" : "flagu") + char('0' + (5 - code));
                out.add(glyphShape(PaneSpace::Content, name.c_str(), stemX, down ? end : end + kUpFlagDrop, colour));
            }
        }

        // Tuplets: the bracket goes up with the tuplet's last value.
        if (inTuplet(v)) {
            if (st.tuplet.size() < kMaxTupletMembers) {
                TupletMember m;
                m.x = x;
                m.y = down ? bottomY : topY;
                m.stemDown = down;
                m.colour = colour;
                m.actual = v.tupletActual;
                m.normal = v.tupletNormal;
                st.tuplet.push_back(m);
            }
            if (v.tupletPosition == 2) drawTupletBracket(c, st, out, headArea, draw);
        }

        if (shown) drawDots(out, heads, x, code, v.dots, colour);

        NotationItem item;
        item.kind = NotationItemKind::Value;
        item.track = static_cast<int>(c.track);
        item.staff = c.staff;
        item.voice = c.voice;
        item.note = static_cast<std::int32_t>(c.note);
        item.value = i;
        item.code = code;
        item.dots = v.dots;
        item.bar = static_cast<int>(v.bar);
        item.x = x;
        item.timeX = timeXs[index];
        item.y = lowestY;
        item.time = times[index];
        item.position = lowest;
        out.note(item);

        if (i == 0) firstX = x;
        lastX = x;
        previousX = x;
        st.previousValueX = x;
    }
    // The voice ends inside a tuplet: its bracket is closed here and runs
    // to just before the end of the bar the note ends in (or of the song).
    if (c.lastOfVoice && !st.tuplet.empty()) {
        double end = static_cast<double>(t.blockCount) * t.blockDuration;
        double barStart = 0.0, barEnd = 0.0;
        if (barTimes(t, n.noteValues[count - 1].bar, barStart, barEnd)) end = std::min(end, barEnd);
        drawTupletBracket(c, st, out, headArea, draw, xOfTime(c, end) - 11);
    }
    (void)highest;
    return lastX + headArea - firstX;
}

void drawVoiceEndRests(const NoteNotationCall& c, NoteNotationState& st, const NotationSink& out) {
    const TrackRecord& t = trackRecord(c.track);
    const std::uint32_t bars = std::min(t.barCount, kMaxBarlines);
    if (bars == 0 || c.measureOnly) return;
    const TimeSignatureRecord& ts = documentTiming().timeSignature;
    const int beats = std::max<int>(1, ts.numerator);
    int beatCode = 7;
    for (int d = std::max<int>(1, ts.denominator); d > 1 && beatCode > 0; d /= 2) --beatCode;
    const std::uint32_t barTicks = static_cast<std::uint32_t>(beats) * valueCodeTicks(beatCode);

    // The bar the voice's written values reach last, and how much of it they
    // fill (its rests and values counted in ticks, a tuplet with its last
    // member).
    std::int64_t last = -1;
    std::uint32_t filled = 0;
    const auto count = [&](const NoteValueEntry& e, std::uint32_t ticks) {
        if (static_cast<std::int64_t>(e.bar) > last) {
            last = e.bar;
            filled = 0;
        }
        if (static_cast<std::int64_t>(e.bar) == last) filled += ticks;
    };
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        const NoteRecord& n = t.notes[i];
        if (!isNoteValid(n) || n.staff != c.staff || n.voice != c.voice || n.extraNoteValueCount == -1) continue;
        for (int k = 0; k < std::min(n.extraNoteValueCount, kMaxExtraNoteValues); ++k) {
            NoteValueEntry r = n.extraNoteValues[k];
            if (r.beamOrBars >= 1) {
                r.bar += r.beamOrBars - 1;
                count(r, barTicks);
            } else {
                count(r, scoreEventTicks(r, true));
            }
        }
        for (int k = 0; k < std::min(n.noteValueCount, kMaxNoteValues); ++k)
            count(n.noteValues[k], scoreEventTicks(n.noteValues[k], true));
    }
    if (last >= static_cast<std::int64_t>(bars)) return;

    // The rest of the last bar, from where its values end.
    double s = 0.0, e = 0.0;
    if (last >= 0 && filled < barTicks && barTimes(t, static_cast<std::uint32_t>(last), s, e)) {
        const auto bar = static_cast<std::uint32_t>(last);
        const int lowest = st.previousValueX > -100000 ? st.previousValueX + kOverlayHeadWidth + 3 : xOfTime(c, s) + 3;
        std::uint32_t at = filled;
        while (at < barTicks) {
            NoteValueEntry rest{};
            const std::uint32_t ticks = noteValueForSpan(rest, at, barTicks - at, beats, beatCode);
            if (ticks == 0) break;
            const double from = s + (e - s) * at / barTicks;
            const double to = s + (e - s) * (at + ticks) / barTicks;
            const int code = std::clamp<int>(rest.valueCode, 0, 8);
            const int timeX = xOfTime(c, from);
            const int highest = xOfTime(c, e) - 10;
            int x = std::min(std::max({timeX, xOfTime(c, s) + 3, lowest}), highest);
            const bool shown = keepClearOfHeader(c, x, 0, kRestOutlines[code].width, std::max(x, highest));
            const int y = restBaseline(c, code, bar, from, to);
            drawRestGlyph(c, out, code, rest.dots, bar, 0, x, timeX, y, from, -1, -1, shown);
            at += ticks;
        }
    }
    // A whole-bar rest in each later bar.
    for (std::uint32_t bar = static_cast<std::uint32_t>(last + 1); bar < bars; ++bar) {
        if (!barTimes(t, bar, s, e)) break;
        if (warpTimeToReferenceBars(static_cast<float>(e), c.track) < c.viewStart) continue;
        if (warpTimeToReferenceBars(static_cast<float>(s), c.track) > c.viewEnd) break;
        drawBarRest(c, out, bar, -1, -1, true);
    }
}

}  // namespace cx
