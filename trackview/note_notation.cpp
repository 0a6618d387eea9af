#include "trackview/note_notation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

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

// Draws the ledger lines, heads and accidentals of the chord at x and
// keeps the accidentals they leave in force.
void drawHeads(const NoteNotationCall& c, NoteNotationState& st, const NotationSink& out, std::vector<Head>& heads,
               int x, int code, int headArea, bool second, std::uint32_t colour, bool draw) {
    if (heads.empty()) return;
    const int top = c.rowY + kOverlayTopLine;
    int lowest = heads.front().position, highest = lowest;
    for (const Head& h : heads) {
        lowest = std::min(lowest, h.position);
        highest = std::max(highest, h.position);
    }
    const auto lineY = [&](int q) { return top + 4 * (20 - q); };
    if (draw) {
        if (lowest <= 10) {
            const int last = lowest % 2 == 0 ? lowest : lowest + 1;
            for (int q = 10; q >= last; q -= 2)
                out.add(lineShape(PaneSpace::Content, x - 3, lineY(q), x + headArea - 1, lineY(q), c.colour));
        }
        if (highest >= 22) {
            for (int q = 22; q <= highest; q += 2)
                out.add(lineShape(PaneSpace::Content, x - 3, lineY(q), x + headArea - 1, lineY(q), c.colour));
        }
    }
    // Which heads have an accidental of their own, for the room beside a
    // second.
    std::vector<int> alterations(heads.size());
    for (std::size_t i = 0; i < heads.size(); ++i)
        alterations[i] = accidentalForPitch(heads[i].pitch + c.spellingOffset, c.key);
    for (std::size_t i = 0; i < heads.size(); ++i) {
        Head& h = heads[i];
        const std::uint32_t ink = h.selected ? kOverlaySelectionColour : colour;
        const int hx = h.displaced ? x + kOverlayHeadWidth : x;
        if (draw) out.add(glyphShape(PaneSpace::Content, headGlyph(code), hx, h.y, ink));
        const int position = std::clamp(h.position, 0, 31);
        const int a = alterations[i];
        const Accidental acc = accidentalGlyph(a, st.accidentals[static_cast<std::size_t>(position)]);
        int gap = std::clamp(x - acc.width - headArea - st.previousValueX, 0, 3);
        if (second && !h.displaced) {
            for (std::size_t j = 0; j < heads.size(); ++j)
                if (j != i && std::abs(heads[j].position - h.position) <= 4 && alterations[j] != 0) {
                    gap += acc.width;
                    break;
                }
        }
        if (acc.glyph && draw) out.add(glyphShape(PaneSpace::Content, acc.glyph, x - acc.width - gap + 2, h.y, ink));
        st.accidentals[static_cast<std::size_t>(position)] = a;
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

// The rests the analysis placed before the note, each as long as its value
// at the view's tempo, the last ending where the note starts.
int drawRests(const NoteNotationCall& c, NoteNotationState& st, const NotationSink& out) {
    const TrackRecord& t = trackRecord(c.track);
    const NoteRecord& n = t.notes[c.note];
    const int count = std::min(n.extraNoteValueCount, kMaxExtraNoteValues);
    if (count <= 0) return 0;
    const bool draw = !c.measureOnly;
    const TimeSignatureRecord& ts = documentTiming().timeSignature;
    const int top = c.rowY + kOverlayTopLine;
    std::vector<double> lengths(static_cast<std::size_t>(count));
    double total = 0.0;
    for (int i = 0; i < count; ++i) {
        lengths[static_cast<std::size_t>(i)] =
            std::max(0.0f, scoreEventSeconds(n.extraNoteValues[i], ts.numerator, ts.denominator, true, false));
        total += lengths[static_cast<std::size_t>(i)];
    }
    const auto voiceShift = [&](std::uint32_t bar) {
        if (voicesInBar(t, c.staff, bar) < 2) return 0;
        static constexpr int kShift[4] = {-12, 12, -36, 36};
        return c.voice >= 0 && c.voice < 4 ? kShift[c.voice] : 0;
    };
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
                const std::uint32_t bar = r.bar + k;
                double s = 0.0, e = 0.0;
                if (!barTimes(t, bar, s, e)) break;
                if (c.voice >= voicesInBar(t, c.staff, bar)) continue;
                const int x = (xOfTime(c, s) + xOfTime(c, e)) / 2 - 8;
                const int y = top + kOverlayStaffSpace + voiceShift(bar);
                if (draw) out.add(glyphShape(PaneSpace::Content, "sbrest", x, y, c.colour));
                NotationItem item;
                item.kind = NotationItemKind::BarRest;
                item.track = static_cast<int>(c.track);
                item.staff = c.staff;
                item.voice = c.voice;
                item.note = static_cast<std::int32_t>(c.note);
                item.value = i;
                item.code = 7;
                item.bar = static_cast<int>(bar);
                item.x = item.timeX = x;
                item.y = y;
                item.time = s;
                out.note(item);
                if (!any) firstX = x;
                lastX = x + 12;
                any = true;
            }
            continue;
        }
        const int code = std::clamp<int>(r.valueCode, 0, 8);
        const int timeX = xOfTime(c, time);
        int x = timeX;
        double s = 0.0, e = 0.0;
        if (barTimes(t, r.bar, s, e)) {
            x = std::max(x, xOfTime(c, s) + 3);
            x = std::min(x, xOfTime(c, e) - 10);
        }
        // A whole rest or a breve hangs from the line below the top line, as
        // in the score; the others stand on the middle line.
        const int y = (code >= 7 ? top + kOverlayStaffSpace : top + 2 * kOverlayStaffSpace) + voiceShift(r.bar);
        if (draw) {
            out.add(glyphShape(PaneSpace::Content, restGlyphName(code), x, y, c.colour));
            static constexpr int kWidths[9] = {20, 19, 16, 13, 11, 9, 12, 12, 6};
            for (int d = 0; d < r.dots; ++d)
                out.add(fillShape(PaneSpace::Content, x + kWidths[code] + 2 + 4 * d,
                                  top + 2 * kOverlayStaffSpace - kOverlayStaffSpace / 2 - 1 + voiceShift(r.bar), 2, 2,
                                  c.colour));
        }
        NotationItem item;
        item.kind = NotationItemKind::Rest;
        item.track = static_cast<int>(c.track);
        item.staff = c.staff;
        item.voice = c.voice;
        item.note = static_cast<std::int32_t>(c.note);
        item.value = i;
        item.code = code;
        item.dots = r.dots;
        item.bar = static_cast<int>(r.bar);
        item.x = x;
        item.timeX = timeX;
        item.y = y;
        item.time = time;
        out.note(item);
        if (!any) firstX = x;
        lastX = x + 12;
        any = true;
    }
    (void)st;
    return any ? lastX - firstX : 0;
}

// A note shown by its heads alone, at its own start.
int drawUnnotated(const NoteNotationCall& c, NoteNotationState& st, const NotationSink& out, std::vector<Head>& heads,
                  bool second) {
    const NoteRecord& n = trackRecord(c.track).notes[c.note];
    const std::uint32_t colour = (n.voice == 254 || c.headsWithoutValues) ? kUnvoicedRed : kOverlayGrey;
    const int x = xOfTime(c, n.start);
    const int headArea = second ? 20 : 13;
    drawHeads(c, st, out, heads, x, 5, headArea, second, colour, !c.measureOnly);
    NotationItem item;
    item.kind = NotationItemKind::UnnotatedHead;
    item.track = static_cast<int>(c.track);
    item.staff = c.staff;
    item.voice = c.voice;
    item.note = static_cast<std::int32_t>(c.note);
    item.x = item.timeX = x;
    item.y = heads.empty() ? 0 : heads.front().y;
    item.time = n.start;
    item.position = heads.empty() ? 0 : heads.front().position;
    out.note(item);
    st.previousValueX = x;
    return headArea;
}

}  // namespace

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
        if (i + 1 < count) x = std::min(x, timeXs[index + 1] - headArea + 1);
        double s = 0.0, e = 0.0;
        if (barTimes(t, v.bar, s, e)) {
            if (i > 0) x = std::max(x, xOfTime(c, s) + 3);
            x = std::min(x, xOfTime(c, e) - 10);
        }
        if (i == 0 && barAtStart) x += 2;
        applyKeyAtBar(c, st, static_cast<int>(v.bar));

        // Ties from the value before.
        if (i > 0 && draw) {
            for (const Head& h : heads) {
                const bool below = (c.voicesInSpan <= 1 && n.noteValues[i - 1].displayFlag == 0) ||
                                   (c.voicesInSpan > 1 && (c.voice == 1 || c.voice == 3)) || h.position < mean;
                const int hx = h.displaced ? kOverlayHeadWidth : 0;
                drawTie(out, previousX + hx, x + hx, h.y, below, h.selected ? kOverlaySelectionColour : colour);
            }
        }

        drawHeads(c, st, out, heads, x, code, headArea, second, colour, draw);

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
        } else if (code <= 6 && draw) {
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

        if (draw) drawDots(out, heads, x, code, v.dots, colour);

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

}  // namespace cx
