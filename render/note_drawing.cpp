#include "render/note_drawing.h"

#include <QString>
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

#include "render/beam_spanner_drawing.h"
#include "common/app_settings.h"
#include "render/colour_tables.h"
#include "render/display_switches.h"
#include "render/drawn_symbol_table.h"
#include "render/glyph_drawing.h"
#include "render/glyph_extents.h"
#include "render/page_box_fill.h"
#include "render/page_draw_state.h"
#include "render/page_unit_drawing.h"
#include "render/record_drawing_support.h"
#include "render/score_view_metrics.h"
#include "render/render_state.h"
#include "render/rich_text.h"
#include "render/staff_row_table.h"
#include "render/text_styles.h"
#include "render/tuplet_marks.h"
#include "score/score_model.h"
#include "score/staff_record.h"

namespace cx {

BeamGroupBuffers::BeamGroupBuffers()
    : stems(std::size_t(kBeamGroups) * kBeamGroupStems), marks(std::size_t(kBeamGroups) * kBeamGroupMarks) {
    for (std::size_t g = 0; g < groups.size(); ++g) {
        groups[g].stems = stems.data() + g * kBeamGroupStems;
        groups[g].marks = marks.data() + g * kBeamGroupMarks;
    }
}

void BeamGroupBuffers::emptyAll() {
    for (BeamGroup& g : groups) {
        g.stemCount = 0;
        g.markCount = 0;
        g.lastBeamBreak = false;
    }
}

void VoiceNoteState::freeSpanners() {
    for (auto& voice : spanners)
        for (SpannerSlot& slot : voice) slot = SpannerSlot{};
    previousChord = PreviousChord{};
    alignLow = alignHigh = 14;
    columnTop = 0;
    columnBottom = -1;
}

namespace {

constexpr int kMaxHeads = 31;
constexpr int kNoPosition = INT_MIN;
constexpr double kStemWidth = 0.1;
constexpr double kAttachmentWidth = 0.1;

// A note of value code v lasts 2^v 128th notes; each dot adds half of what
// the previous addition was.
int dottedLength(int unit, int dots) {
    int length = unit;
    int add = unit;
    for (int i = 0; i < dots; ++i) {
        add /= 2;
        length += add;
    }
    return length;
}

int spannerLength(int value, int dots) { return dottedLength(1 << std::clamp(value, 0, 15), dots); }
int tupletLength(int value, int dots) { return dottedLength(8 << std::clamp(value, 0, 15), dots); }

int lineCountOf(const ScoreModel& m, int staff) {
    if (staff < 0 || staff >= kStaffSlots) return 5;
    const int lines = m.staves.staffTabTypes[std::size_t(staff)];
    return lines >= 1 && lines <= 7 ? lines : 5;
}

// The height of a staff's lines, as the page drawing spaces them.
double staffHeightOf(const ScoreModel& m, int staff) {
    if (staff < 0 || staff >= kStaffSlots) return 24;
    const int u = getStaffSpaceUnit(m, staff);
    const double spacing = m.staves.staffTabFlags[std::size_t(staff)] != 0 ? std::floor(1.5 * u + 0.5) : u;
    const int n = lineCountOf(m, staff);
    return (n - 1) * spacing * (n < 4 ? 2 : 1);
}

// The staff top a cross-staff chord takes: the top of the row above (1) or
// below (2), when there is one.
double crossStaffTop(const PageDrawState& st, int cross) {
    const StaffRowTable& rows = st.rs.staffRows;
    if (cross == 1 && st.rowCounter > 0 && st.staff != 1 && st.rowCounter - 1 < kPageRowCapacity) {
        const StaffRowEntry& e = rows.rows[std::size_t(st.rowCounter - 1)];
        return e.middleY - staffHeightOf(st.model, e.staff) / 2;
    }
    const int last = std::min(st.model.staffCount, kStaffSlots) - 1;
    if (cross == 2 && st.rowCounter + 1 < std::min(rows.count, kPageRowCapacity) && st.staff != last) {
        const StaffRowEntry& e = rows.rows[std::size_t(st.rowCounter + 1)];
        return e.middleY - staffHeightOf(st.model, e.staff) / 2;
    }
    return st.top;
}

// Fills with the paper behind a fret number: white, or on screen the page
// colour on rows other than the current one of a read page.
void selectPaperColour(const PageDrawState& st) {
    if (!st.printing && st.page.hasBoxes() && st.rowCounter != st.rs.editor.currentStaffRow)
        setDrawColour(st.rs.drawing, st.pageColour);
    else
        selectDrawColour(st.rs, kColourWhite);
}

std::u16string decimal(int v) { return QString::number(v).toStdU16String(); }

// The geometry of the chord being drawn, shared with its spanners.
struct ChordGeometry {
    const std::uint8_t* record = nullptr;
    int offset = 0;
    int heads = 0;
    int value = 0;
    int dots = 0;
    int voice = 0;
    bool stemDown = false;
    bool tablature = false;
    double x = 0;      // the chord's x
    double top = 0;    // its vertical reference (the staff top)
    int firstPosition = 0;
    int lastPosition = 0;
    int firstString = 0;
    int lastString = 0;
    int adjacentHeads = 0;  // heads within one position of another head
};

// The height spanners measure from at a chord (y down the page).
double spannerReference(const PageDrawState& st, const ChordGeometry& c, const SpannerSlot& slot) {
    const double h = st.u / 2.0;
    const int n = st.lineCount;
    const bool slur = slot.type == kGroupSlur;
    const bool stemmed = c.value <= 6;
    const bool flagged = c.value <= 4;
    if (slot.shape & 0x80) {
        if (c.tablature) return c.top + (n - c.lastString - 1) * st.spacing;
        double y = c.top + std::trunc(h * (n + 15 - c.lastPosition)) - 5;
        if (slur && !c.stemDown && stemmed) y -= 3 * st.u + 3;
        if (slur && !c.stemDown && flagged) y -= 15 - 3 * c.value;
        return y;
    }
    if (c.tablature) return c.top + (n - c.firstString - 1) * st.spacing + st.spacing;
    double y = c.top + std::trunc(h * (n + 15 - c.firstPosition)) + st.u - 2;
    if (slur && c.stemDown && stemmed) y += 3 * st.u + 3;
    if (slur && c.stemDown && flagged) y += 15 - 3 * c.value;
    return y;
}

// The page-record box of a spanner record, y down the page.
bool spannerBox(const PageDrawState& st, const SpannerSlot& slot, int& left, int& top, int& right, int& bottom) {
    if (!st.page.hasBoxes()) return false;
    return getPageRecordBox(st.page.boxes, slot.recordIndex, isSmallStaff(st.model, st.staff), int(std::trunc(st.top)), left,
                            top, right, bottom);
}

SpannerStaff spannerStaffOf(const PageDrawState& st) {
    SpannerStaff s;
    s.halfSpace = st.u / 2.0;
    s.lineSpacing = st.spacing;
    s.lineCount = st.lineCount;
    s.referenceY = -st.top;
    s.tablature = st.tablature;
    s.row = st.rowCounter;
    return s;
}

// The record after the chord that starts a tie, within the staff's part of the page.
TieChords tieChordsOf(const PageDrawState& st, const SpannerSlot& slot) {
    TieChords c;
    const int end = st.endOffset[std::size_t(std::clamp(st.staff, 0, kStaffSlots - 1))];
    const auto part = st.stream.first(std::size_t(std::clamp(end, 0, int(st.stream.size()))));
    const int at = slot.noteOffset;
    if (at < 0 || at >= int(part.size())) return c;
    const int length = recordLengthAt(part, std::size_t(at), st.recordVersion);
    if (length == 0) return c;
    c.start = part.data() + at;
    if (at + length < int(part.size()) && recordLengthAt(part, std::size_t(at + length), st.recordVersion) > 0)
        c.next = part.data() + at + length;
    return c;
}

void drawSlot(PageDrawState& st, SpannerSlot& slot, double endX, double endY) {
    if (!st.measure) selectNotationColour(st.rs, slot.colour);
    const bool attached = slot.type == kGroupPedal || slot.type == kGroupOrnament;
    if (attached && showAttachment(st.rs) && isVoiceColour(slot.colour) && !st.measure) {
        selectNotationColour(st.rs, kAttachmentColour);
        dottedSegmentPU(st.rs, slot.noteX, -st.middle(), slot.startX - slot.noteX, -slot.startY + st.middle(),
                        kAttachmentWidth);
        selectNotationColour(st.rs, slot.colour);
    }
    drawSpanner(st.rs, slot.type, slot.kind, slot.shape, slot.startX, -slot.startY, endX, -endY, slot.drawnIndex,
                spannerStaffOf(st), tieChordsOf(st, slot));
    slot = SpannerSlot{};
}

void drawWedge(PageDrawState& st, SpannerSlot& slot, double noteX) {
    const double x0 = noteX + slot.wedgeDx;
    const double x1 = x0 + slot.wedgeLength;
    const double start = slot.wedgeStartHeight;
    const double end = slot.wedgeEndHeight;
    const double o = slot.wedgeOpening;
    const bool crescendo = slot.type == kWedgeSlotBase + 18;
    if (!st.measure) {
        if (showAttachment(st.rs) && isVoiceColour(slot.colour)) {
            selectNotationColour(st.rs, kAttachmentColour);
            dottedSegmentPU(st.rs, noteX, -st.middle(), x0 - noteX, -start + st.middle(), kAttachmentWidth);
        }
        selectNotationColour(st.rs, slot.colour);
        const double width = thinLineWidth(st.rs);
        if (crescendo) {
            lineFromToPU(st.rs, x0, -start, x1, -(end - o), width);
            lineFromToPU(st.rs, x0, -start, x1, -(end + o), width);
        } else {
            lineFromToPU(st.rs, x0, -(start - o), x1, -end, width);
            lineFromToPU(st.rs, x0, -(start + o), x1, -end, width);
        }
    }
    const double open = crescendo ? end : start;
    updateDrawnSymbol(st.rs.drawnSymbols, x0, x1, open - std::abs(o), open + std::abs(o), st.rowCounter,
                      slot.drawnIndex);
    slot = SpannerSlot{};
}

// The spanners at a chord: progress, wedges, starts and ends.
void visitSpannersAtChord(PageDrawState& st, const ChordGeometry& c) {
    const int length = c.record && chordAppoggiatura(c.record) ? 0 : spannerLength(c.value, c.dots);
    for (int v = 0; v < kVoices; ++v) {
        for (SpannerSlot& slot : st.voices.spanners[std::size_t(v)]) {
            if (slot.type < 0) continue;
            if (slot.type >= kWedgeSlotBase) {
                drawWedge(st, slot, c.x);
                continue;
            }
            if (slot.started && v == c.voice) slot.accumulated += slot.type == kGroupTie ? slot.length : length;
            const bool drawable = slot.type == kGroupSlur || slot.type == kGroupTie || slot.type == kGroupPedal ||
                                  slot.type == kGroupOrnament;
            if (!drawable) continue;
            const double reference = spannerReference(st, c, slot);
            int bl = 0, bt = 0, br = 0, bb = 0;
            const bool boxed = slot.type != kGroupTie && spannerBox(st, slot, bl, bt, br, bb);
            if (!slot.started) {
                slot.started = true;
                slot.noteX = c.x;
                slot.noteOffset = c.offset;
                if (slot.type == kGroupTie) {
                    slot.startY = reference;
                    slot.startX = c.tablature ? c.x + 6 : c.x + (c.stemDown ? 10 : 11) + 4 * c.adjacentHeads;
                } else if (boxed) {
                    slot.startX = bl;
                    slot.startY = bt;
                } else {
                    slot.startX = c.x + 3;
                    slot.startY = reference + (c.stemDown ? -1 : 2);
                }
            }
            if (slot.accumulated < slot.length) continue;
            double endX = 0, endY = slot.startY;
            if (slot.type == kGroupTie) {
                endX = c.tablature ? c.x - 2 : c.x - (c.stemDown ? 1 : 0);
            } else if (boxed) {
                endX = br;
                endY = bb;
            } else {
                endX = c.x + 3;
                if (slot.type == kGroupSlur) endY = reference + (c.stemDown ? -1 : 2);
            }
            drawSlot(st, slot, endX, endY);
        }
    }
}

// The spanners of the rest's voice at a rest: all grow; pedal marks and
// ornaments start and end here too.
void visitSpannersAtRest(PageDrawState& st, int voice, int length, double x, double boxTop, double boxBottom) {
    for (SpannerSlot& slot : st.voices.spanners[std::size_t(voice & 3)]) {
        if (slot.type < 0 || slot.type >= kWedgeSlotBase) continue;
        slot.accumulated += length;
        if (slot.type != kGroupPedal && slot.type != kGroupOrnament) continue;
        int bl = 0, bt = 0, br = 0, bb = 0;
        const bool boxed = spannerBox(st, slot, bl, bt, br, bb);
        // A rest has no head to measure from: marks above the notes go above
        // the rest, others below it.
        const double reference = (slot.shape & 0x80) ? std::min(boxTop, st.top) - 5 : std::max(boxBottom, st.bottomLine()) + st.u;
        if (!slot.started) {
            slot.started = true;
            slot.noteX = x;
            slot.noteOffset = -1;
            slot.startX = boxed ? bl : x + 3;
            slot.startY = boxed ? bt : reference;
        }
        if (slot.accumulated < slot.length) continue;
        drawSlot(st, slot, boxed ? br : x + 3, boxed ? bb : slot.startY);
    }
}

// What a beam group drawn on the row reaches up to.
void addBeamReach(PageDrawState& st, const InkReach& reach) {
    if (!reach.empty()) st.rowReaches.push_back(RowReach{reach.left - 1, reach.right + 1, -reach.high});
}

// The voice's tuplet at a note or rest whose box runs from left to right
// and reaches from top to bottom.
void advanceTuplet(PageDrawState& st, int voice, int length, double left, double right, bool chord, double top,
                   double bottom) {
    VoiceTuplet& t = st.voices.tuplets[std::size_t(voice & 3)];
    if (t.remaining < 0) return;
    t.notesTop = std::min(t.notesTop, top);
    t.notesBottom = std::max(t.notesBottom, bottom);
    if (!t.startSet) {
        t.startX = chord ? left - 1 : left;
        t.startSet = true;
    }
    t.remaining -= length;
    if (t.remaining > 0) return;
    const bool overrun = t.remaining < 0;
    t.remaining = 0;
    drawTuplet(st, voice & 3, st.colour, overrun, right);
}

struct Mark {
    enum Side { Stem, Voice, Above } side;
    const char* above;
    const char* below;
    double a;        // distance above the top extent
    double b;        // distance below the bottom extent
    double stepAbove;
    double stepBelow;
    int code;        // what the beam group draws for a deferred mark
};

// The articulations in the order they stack outwards from the chord.
constexpr Mark kMarks[] = {
    {Mark::Stem, "dot", "dot", 6, 0, 5, 5, 5 * 256},
    {Mark::Stem, "staccatissu", "staccatissd", 5, 6, 10, 10, 6 * 256},
    {Mark::Stem, "tenuto", "tenuto", 6, 1, 4, 4, 4},
    {Mark::Stem, "accent", "accent", 5, 4, 8, 8, 1},
    {Mark::Voice, "marcatou", "marcatod", 5, 4, 8, 8, 2},
    {Mark::Above, "harmonic", "harmonic", 5, 0, 8, 8, 32},
    {Mark::Above, "plus", "plus", 5, 0, 8, 8, 64},
    {Mark::Above, "upbow", "upbow", 5, 0, 16, 16, 8},
    {Mark::Above, "downbow", "downbow", 5, 0, 12, 12, 16},
    {Mark::Voice, "fermatau", "fermatad", 5, 8, 10, 11, 256},
};

// Draws one chord record with at least one head. The drawer holds what its
// steps share: the heads' positions and heights, the stem, the extents the
// articulations keep clear of, and the chord's box.
class ChordDrawer {
public:
    ChordDrawer(PageDrawState& state, const std::uint8_t* record, int recordOffset, int headCount)
        : st(state), r(record), offset(recordOffset), heads(headCount), index(state.rs.drawnSymbols.count),
          editor(state.rs.editor), value(chordValueCode(r)), dots(chordDots(r)), voice(chordVoice(r)),
          grace(chordAppoggiatura(r)), cue(chordSmall(r)), stemDown(chordStemDown(r)), beamed(chordBeamed(r)),
          shape(chordHeadShape(r)), tab(st.tablature), n(st.lineCount), u(st.u), h(u / 2.0), draws(!st.measure),
          rhythm(rhythmShown(st)) {}

    void draw() {
        readHeadPositions();
        placeX();
        endBeamGroup();
        chooseColours();
        setCueMode(st.rs, cue);
        w = scaleForStaffAndCue(st.rs, 8);
        refX = x + (tab ? 6 : 5);
        placeSeconds();
        placeHeadHeights();
        measureFrets();
        placeStem();
        visitSpanners();
        drawLedgerLines();
        drawHeads();
        drawAccidentals();
        drawDots();
        drawStemAndFlag();
        drawArticulations();
        addBox();
        drawWaitingFingering();
        moveOn();
    }

private:
    double headLeft(int i) const { return (upForm ? stemX - w : stemX) + shift[std::size_t(i)]; }
    double headRight(int i) const { return headLeft(i) + w; }
    bool fretNumbers() const { return tab && shape != 1; }

    int headColour(int i) const {
        if (st.highlighted) return st.colour;
        if (caretHeads && editor.headSelectionFlags[std::size_t(i)]) return editor.selectionColour;
        return colour;
    }

    // Positions (strings on a tablature staff) of the heads.
    void readHeadPositions() {
        for (int i = 0; i < heads; ++i) {
            pos[std::size_t(i)] = chordHeadPosition(r, i);
            lowest = std::min(lowest, pos[std::size_t(i)]);
            highest = std::max(highest, pos[std::size_t(i)]);
            if (tab ? chordHeadString(r, i) != 0 : chordHeadAccidental(r, i) != 0) accidentals = true;
        }
    }

    // x: room for accidentals, the column of a stacked chord, the page record.
    void placeX() {
        x = st.x;
        if (accidentals) x += 8;
        const PreviousChord& previous = st.voices.previousChord;
        if (chordColumnFlag(r) && previous.valid) {
            x = previous.x;
            if (lowest <= previous.highest + 1 && highest >= previous.lowest - 1) {
                if (stemDown) {
                    x += 8;
                } else {
                    x -= 6;
                    movedLeft = true;
                }
            }
        }
        x = st.placeRecordX(r, x);
    }

    // Beam groups end before a note that does not continue them.
    void endBeamGroup() {
        group = st.beams ? &st.beams->groups[std::size_t(voice + (grace ? 4 : 0))] : nullptr;
        if (group && value < 7 && (!beamed || chordBeamBreak(r) || value > 4) && group->stemCount > 0) {
            if (rhythm)
                addBeamReach(st, drawBeamGroup(st.rs, *group, group->lastBeamBreak, st.colour));
            else
                *group = BeamGroup{0, 0, false, group->stems, group->marks};
        }
    }

    // The staff the chord stands on (another one for a cross-staff chord)
    // and the colours of its voice and of heads selected under the caret.
    void chooseColours() {
        top = chordCrossStaff(r) != 0 ? crossStaffTop(st, chordCrossStaff(r)) : st.top;
        colour = notationColour(st, voice);
        caretHeads = !st.highlighted && index == editor.caretSymbol && editor.selectionList.empty();
    }

    // Seconds: a head on or one position above the previous undisplaced head
    // goes to the other side of the stem.
    void placeSeconds() {
        bool second = false;
        if (!tab) {
            int reference = kNoPosition;
            for (int i = 0; i < heads; ++i) {
                const int p = pos[std::size_t(i)];
                if (reference != kNoPosition && (p == reference + 1 || p == reference)) {
                    shift[std::size_t(i)] = stemDown ? -w : w;
                    second = true;
                    reference = kNoPosition;
                } else {
                    reference = p;
                }
            }
        }
        if (second && stemDown) refX += w;
        const bool stemLeft = stemDown || tab;
        stemX = stemLeft ? refX - w / 2 : refX + w / 2;
        upForm = !stemDown && !tab;
    }

    // The heads' heights and the highest and lowest of them.
    void placeHeadHeights() {
        for (int i = 0; i < heads; ++i) {
            headY[std::size_t(i)] = tab ? top + (n - chordHeadString(r, i) - 1) * st.spacing
                                        : top + h * (n - pos[std::size_t(i)] + 15);
        }
        minY = headY[0];
        maxY = headY[0];
        for (int i = 0; i < heads; ++i) {
            minY = std::min(minY, headY[std::size_t(i)]);
            maxY = std::max(maxY, headY[std::size_t(i)]);
        }
    }

    // Fret numbers: their texts and widths.
    void measureFrets() {
        tabStyle = st.rs.scoreTextStyles.tablature;
        if (!fretNumbers()) return;
        for (int i = 0; i < heads; ++i) {
            frets[std::size_t(i)] = decimal(chordHeadFret(r, i));
            fretWidth[std::size_t(i)] =
                logicalToPageWidth(st.rs, measureMusicGlyph(st.rs, frets[std::size_t(i)], tabStyle, true, true) - 4);
        }
    }

    // Stem length and end (values 0 to 6).
    void placeStem() {
        stemmed = value <= 6;
        if (!stemmed) return;
        double length = value >= 3 ? (beamed ? 5 * h : 7 * h)
                                   : (beamed ? scaleForStaff(st.rs, 4.0 * (5 - value)) + 3 * h
                                             : scaleForStaff(st.rs, 25.0 - 5 * value) + 5 * h);
        length += stemDown ? 2 : 1;
        if (cue) {
            length = length * 2 / 3;
        } else {
            const double target = !beamed ? 2 * u : (stemDown ? u : 3 * u);
            if (stemDown) {
                const double d = maxY - top;
                if (d + length - 1 < target) length = target - d + 1;
            } else {
                const double d = minY - top;
                if (d - length > target) length = d - target;
            }
        }
        stemEnd = stemDown ? maxY + length : minY - length;
    }

    // Spanners are visited once x is known, before the heads are drawn.
    void visitSpanners() {
        ChordGeometry geometry;
        geometry.record = r;
        geometry.offset = offset;
        geometry.heads = heads;
        geometry.value = value;
        geometry.dots = dots;
        geometry.voice = voice;
        geometry.stemDown = stemDown;
        geometry.tablature = tab;
        geometry.x = x;
        geometry.top = top;
        geometry.firstPosition = pos[0];
        geometry.lastPosition = pos[std::size_t(heads - 1)];
        geometry.firstString = chordHeadString(r, 0);
        geometry.lastString = chordHeadString(r, heads - 1);
        for (int i = 0; i < heads; ++i)
            for (int j = 0; j < heads; ++j)
                if (i != j && std::abs(pos[std::size_t(i)] - pos[std::size_t(j)]) <= 1) {
                    ++geometry.adjacentHeads;
                    break;
                }
        setCueMode(st.rs, false);
        visitSpannersAtChord(st, geometry);
        setCueMode(st.rs, cue);
    }

    // Ledger lines, each drawn once over every head beyond it.
    void drawLedgerLines() {
        if (!draws || tab || n < 5) return;
        selectNotationColour(st.rs, st.rowColour);
        const double extra = scaleForStaff(st.rs, 2);
        auto ledger = [&](int line, bool above) {
            double left = 1e300, right = -1e300;
            for (int i = 0; i < heads; ++i) {
                const int p = pos[std::size_t(i)];
                if (above ? p < line : p > line) continue;
                left = std::min(left, headLeft(i));
                right = std::max(right, headRight(i));
            }
            if (left > right) return;
            const double y = top + h * (n - line + 15);
            pixelLineH(st.rs, left - extra, right + extra + devicePixel(st.rs), y);
        };
        for (int line = n + 17; line <= highest; line += 2) ledger(line, true);
        for (int line = 15 - n; line >= lowest; line -= 2) ledger(line, false);
    }

    // Heads, or fret numbers on a paper-coloured ground on a tablature staff.
    void drawHeads() {
        whole = value == 7 || value == 8;
        for (int i = 0; i < heads; ++i) {
            const double y = headY[std::size_t(i)];
            if (fretNumbers()) {
                const double fw = fretWidth[std::size_t(i)];
                const double left = refX - fw / 2;
                fretLeft = std::min(fretLeft, left);
                fretRight = std::max(fretRight, left + fw);
                if (!draws) continue;
                // The ground is half a line spacing high, centred on the
                // string line: it breaks the line behind the number.
                selectPaperColour(st);
                fillPageBox(st.rs, left - 1, y - st.spacing / 4, left + fw + 1, y + st.spacing / 4);
                const double size = getTextStyle(st.rs.textStyles, tabStyle).size * 90.0 / 72.0;
                drawMusicGlyph(st.rs, left, -(y + size * 0.36), frets[std::size_t(i)], headColour(i), tabStyle, true, false,
                               true, -1);
                continue;
            }
            if (!draws || shape >= 2) continue;
            selectNotationColour(st.rs, headColour(i));
            const double gx = stemX + shift[std::size_t(i)];
            if (shape == 1) {
                drawGlyphIfVisible(st.rs, "xhead", gx, -y, upForm, -1);
            } else if (whole) {
                drawGlyphIfVisible(st.rs, value == 7 ? "sbhead" : "bhead", refX - w / 2 - 0.3 + shift[std::size_t(i)], -y,
                                   false, -1);
            } else {
                drawGlyphIfVisible(st.rs, value == 6 ? "mhead" : "chead", gx, -y, upForm, -1);
            }
        }
    }

    // Accidentals, each in a column of its own when a neighbouring head's
    // accidental already stands there.
    void drawAccidentals() {
        if (tab) return;
        double headsLeft = 1e300;
        for (int i = 0; i < heads; ++i) headsLeft = std::min(headsLeft, headLeft(i));
        static constexpr const char* kAccidentals[] = {nullptr,  "natural", "sharp",    "flat",
                                                       "dsharp", "dflat",   "natsharp", "natflat"};
        std::array<int, kMaxHeads> column{};
        std::array<bool, kMaxHeads> placed{};
        for (int i = 0; i < heads; ++i) {
            const int a = chordHeadAccidental(r, i);
            if (a == 0) continue;
            int c = 0;
            for (bool clash = true; clash;) {
                clash = false;
                for (int j = 0; j < heads; ++j)
                    if (placed[std::size_t(j)] && column[std::size_t(j)] == c &&
                        std::abs(pos[std::size_t(j)] - pos[std::size_t(i)]) <= 1) {
                        clash = true;
                        ++c;
                        break;
                    }
            }
            column[std::size_t(i)] = c;
            placed[std::size_t(i)] = true;
            const double ax = headsLeft - scaleForStaffAndCue(st.rs, 9) - c * accidentalColumnWidth(a);
            accidentalsLeft = std::min(accidentalsLeft, ax);
            if (!draws) continue;
            selectNotationColour(st.rs, headColour(i));
            drawGlyphIfVisible(st.rs, kAccidentals[a], ax, -headY[std::size_t(i)], false, -1);
        }
    }

    // Dots, raised into the space above a head on a line.
    void drawDots() {
        double headsRight = -1e300;
        for (int i = 0; i < heads; ++i) headsRight = std::max(headsRight, fretNumbers() ? fretRight : headRight(i));
        if (!draws || dots <= 0 || !rhythm) return;
        const double step = h + 1;
        for (int i = 0; i < heads; ++i) {
            double y = headY[std::size_t(i)];
            const bool onLine = tab || (n + 15 - pos[std::size_t(i)]) % 2 == 0;
            if (onLine) y -= tab ? st.spacing / 2 : h;
            selectNotationColour(st.rs, tabRhythmColour(st, headColour(i)));
            for (int d = 0; d < dots; ++d)
                drawNamedGlyph(st.rs, "dot", headsRight + scaleForStaffAndCue(st.rs, 3 * h) + d * step, -y, false, -1);
        }
    }

    // Stem, then the note's flag or its place in its beam group.
    void drawStemAndFlag() {
        const bool joinsGroup = stemmed && value <= 4 && beamed && group && group->stemCount < kBeamGroupStems;
        const bool stemDrawn = stemmed && draws && rhythm;
        const double far = stemDown ? minY : maxY;
        int stemColour = 0;
        if (stemDrawn) {
            stemColour = tabRhythmColour(st, colour);
            // A beamed note's stem is drawn with its beams.
            if (!joinsGroup) lineFromToPU(st.rs, stemX, -far, stemX, -stemEnd, kStemWidth);
        }
        const int beamLevels = 5 - value;
        if (joinsGroup) {
            BeamStem& s = group->stems[group->stemCount++];
            s = BeamStem{};
            s.x = stemX;
            s.endY = -stemEnd;
            s.farY = -far;
            s.ownStem = stemDrawn;
            s.stemColour = stemColour;
            s.flagCount = beamLevels;
            s.colour = st.tablature && !appSettings().printGuitarTabRhythm
                           ? (st.highlighted ? st.colour : kHintColour)
                           : colour;
            s.stemDown = stemDown ? 1 : 0;
            s.cue = cue ? 1 : 0;
            measureHeadInk(s);
            group->lastBeamBreak = chordBeamBreak(r);
            grouped = true;
        } else if (stemmed && value <= 4 && draws && rhythm) {
            selectNotationColour(st.rs, tabRhythmColour(st, colour));
            const std::string name = std::string(stemDown ? "flagd" : "flagu") + char('0' + beamLevels);
            const double y = stemDown ? stemEnd : stemEnd + scaleForStaffAndCue(st.rs, 19);
            drawGlyphIfVisible(st.rs, name.c_str(), stemX, -y, false, -1);
        }
    }

    // Where the heads' ink lies, so that the beam keeps clear of it.
    void measureHeadInk(BeamStem& s) const {
        if (tab || shape >= 2 || heads <= 0) return;
        const QRectF ink = musicGlyphBox(st.rs, shape == 1 ? "xhead" : "chead", glyphSizeIndex(st.rs));
        const double above = ink.isEmpty() ? h : -ink.top();
        const double below = ink.isEmpty() ? h : ink.bottom();
        s.headLeft = 1e300;
        s.headRight = -1e300;
        for (int i = 0; i < heads; ++i) {
            s.headLeft = std::min(s.headLeft, headLeft(i));
            s.headRight = std::max(s.headRight, headRight(i));
        }
        s.headTop = -(minY - above);
        s.headBottom = -(maxY + below);
    }

    // The extents the articulations start from: the heads (or fret
    // numbers), the stem and, for a short note, its flags or beam.
    void startMarkExtents() {
        T = minY;
        B = maxY + u;
        if (fretNumbers()) {
            T = minY - st.spacing / 2;
            B = maxY + st.spacing / 2 + h;
        }
        if (stemmed) {
            if (stemDown)
                B += 3 * u;
            else
                T -= 3 * u;
        }
        const bool outerVoice = voice == 0 || voice == 2;
        if (outerVoice && !stemDown && value <= 4) T += 5 * value - 20 + (beamed ? 2 * h : 0);
        if (!outerVoice && stemDown && value <= 4) B += 20 - 5 * value - (beamed ? 2 * h : 0);
    }

    // Articulations, kept clear of each other by the extents T (top) and B
    // (bottom), y down the page. Marks on the stem side of a beamed note are
    // left to its beam group, which draws them at the beam.
    void drawArticulations() {
        startMarkExtents();
        const bool outerVoice = voice == 0 || voice == 2;
        double T2 = T;
        double B2 = B;

        const int code = chordDotArticulation(r);
        const int flags = chordArticulationFlags(r);
        const bool stacked = isStackedVoiceAhead(
            st.stream, st.endOffset[std::size_t(std::clamp(st.staff, 0, kStaffSlots - 1))], offset, st.recordVersion);
        bool stemSideAbove;
        if (stemDown)
            stemSideAbove = outerVoice;
        else
            stemSideAbove = voice == 0 ? stacked : voice == 2;
        const bool upperMarks = (flags & (8 | 16 | 32 | 64)) != 0;
        const double markX = refX - (tab ? 3 : 0);
        const double s = tab ? st.spacing : u;
        const double f = std::trunc(s / 2);
        const double bottomLine = top + st.height;
        const bool deferrable = beamed && value <= 4 && grouped;

        const bool present[] = {code == 5,         code == 6,         (flags & 4) != 0, (flags & 1) != 0,
                                (flags & 2) != 0,  (flags & 32) != 0, (flags & 64) != 0, (flags & 8) != 0,
                                (flags & 16) != 0, code == 1};
        bool anyMark = false;
        for (bool p : present) anyMark = anyMark || p;
        for (int m = 0; m < 10; ++m) {
            if (m == 3 && anyMark) {
                // Before the accent: marks above the stem side go above the staff.
                if (stemSideAbove || upperMarks || code == 1) T = std::min(T, top + 2);
                if (!outerVoice) B = std::max(B, bottomLine + 3);
            }
            if (!present[m]) continue;
            const Mark& mark = kMarks[m];
            const bool above = mark.side == Mark::Above || (mark.side == Mark::Stem ? stemSideAbove : outerVoice);
            const bool onStemSide = above ? !stemDown : stemDown;
            if (deferrable && onStemSide) {
                double y;
                if (above) {
                    y = m == 0 ? T2 - 5 : T2 - mark.a;
                    T2 -= mark.stepAbove;
                } else {
                    y = m == 0 ? B2 + 1 : (m == 2 ? B2 : B2 + mark.b);
                    B2 += mark.stepBelow;
                }
                if (group->markCount < kBeamGroupMarks)
                    group->marks[group->markCount++] =
                        DeferredMark{int(std::trunc(markX)), int(std::trunc(stemEnd - y)), mark.code};
                continue;
            }
            if (m == 0 || m == 2) {
                // Staccato and tenuto sit in a space.
                if (above) {
                    if (T > top) T = s * std::trunc((T + f - top) / s) + top - f - (tab ? 1 : 0);
                } else if (B < top + n * s) {
                    B = top - f + s * (n - std::trunc((n * s + top - B - f) / s));
                }
            }
            if (m == 1) {
                if (above || upperMarks) T = std::min(T, top + 2);
                const bool lowVoice = (!stemDown && (voice == 1 || voice == 3)) || (stemDown && voice == 3) ||
                                      (stemDown && voice == 1 && stacked);
                if (!above && lowVoice && B < bottomLine + 6) B = bottomLine + 3;
            }
            double y;
            if (above) {
                y = T - mark.a;
                T -= mark.stepAbove;
            } else {
                y = B + mark.b;
                B += mark.stepBelow;
            }
            if (draws) {
                selectNotationColour(st.rs, colour);
                drawGlyphIfVisible(st.rs, above ? mark.above : mark.below, markX, -y, false, -1);
            }
        }
    }

    // The chord's box in the drawn-symbol table: its heads (or fret
    // numbers), dots and articulations.
    void addBox() {
        double minGX = 1e300, maxGX = -1e300;
        for (int i = 0; i < heads; ++i) {
            const double gx = whole ? refX - w / 2 - 0.3 + shift[std::size_t(i)] : stemX + shift[std::size_t(i)];
            minGX = std::min(minGX, gx);
            maxGX = std::max(maxGX, gx);
        }
        if (fretNumbers()) {
            boxLeft = fretLeft - 4;
            boxRight = fretRight;
        } else {
            boxLeft = minGX - 2;
            boxRight = maxGX + (value == 7 ? 10 : value == 8 ? 11 : 8);
        }
        if (stemDown || tab) {
            boxLeft += 1;
            boxRight += 1;
        } else {
            boxLeft -= w / 2 + 2;
            boxRight -= w / 2 + 2;
        }
        boxRight += std::trunc((h + 2) * dots);
        const int index = st.addEntry(boxLeft, boxRight, T - h, B - h, st.rowCounter, offset);
        // The accidentals stand left of the box; the room kept beside a
        // signature before the chord counts them.
        if (accidentalsLeft < boxLeft && index >= 0 && index < kDrawnSymbolCapacity)
            st.rs.drawnSymbols.entries[std::size_t(index)].leftReach =
                std::int16_t(std::min(std::ceil(boxLeft - accidentalsLeft), 100.0));
    }

    // Fingering waiting for this chord: its digits in a column above the
    // chord, in reading order when the fingering record stands above the
    // staff.
    void drawWaitingFingering() {
        if (st.voices.fingeringIndex < 0) return;
        const int at = st.voices.fingeringOffset;
        const int end = st.endOffset[std::size_t(std::clamp(st.staff, 0, kStaffSlots - 1))];
        const auto part = st.stream.first(std::size_t(std::clamp(end, 0, int(st.stream.size()))));
        const int length = at >= 0 && at < int(part.size()) ? recordLengthAt(part, std::size_t(at), st.recordVersion) : 0;
        if (length > 0) {
            const std::uint8_t* fr = part.data() + at;
            const int header = textHeaderOffset(st.recordVersion);
            std::array<int, 10> digits{};
            int count = 0;
            for (int b = header; b < length && b < header + 5; ++b)
                for (int nib = 0; nib < 2; ++nib) {
                    const int d = nib == 0 ? (fr[b] & 0x0F) : (fr[b] >> 4);
                    if (d != 0 && count < 10) digits[std::size_t(count++)] = d;
                }
            double reference = st.top;
            int fl = 0, ft = 0, frr = 0, fb = 0;
            if (st.page.hasBoxes() &&
                getPageRecordBox(st.page.boxes, st.voices.fingeringRecordIndex, false, 0, fl, ft, frr, fb))
                reference = std::trunc(ft) + 2;
            const bool inOrder = reference < st.top;
            const int style = st.rs.scoreTextStyles.fingering;
            const double fx = boxLeft + 2;
            double widest = 0;
            for (int i = 0; i < count; ++i) {
                const int d = digits[std::size_t(inOrder ? i : count - 1 - i)];
                const std::u16string text = decimal(d);
                widest = std::max(widest, logicalToPageWidth(st.rs, measureMusicGlyph(st.rs, text, style, true, true)));
                if (draws)
                    drawMusicGlyph(st.rs, fx, -(reference + 8 + 10 * i), text, st.voices.fingeringColour, style, true, false,
                                   true, -1);
            }
            updateDrawnSymbol(st.rs.drawnSymbols, fx, fx + widest, reference,
                              reference + 8 + 10 * std::max(count - 1, 0) + 2, st.rowCounter, st.voices.fingeringIndex);
        }
        st.voices.fingeringIndex = -1;
        st.voices.fingeringOffset = -1;
    }

    // What the next records of the voice read: the chord's place and extent
    // for a chord stacked on it, and where the next record starts.
    void moveOn() {
        st.anchorX = x;
        st.voices.previousChord = PreviousChord{true, x, lowest, highest};
        st.voices.alignLow = lowest - (stemDown ? int(u) : 0);
        st.voices.alignHigh = highest + (stemDown ? 0 : int(u));
        st.voices.columnTop = minY - h;
        st.voices.columnBottom = maxY + h;
        st.x = x + 3 * u + std::trunc((h + 1) * dots) + (movedLeft ? 12 : 0);
        setCueMode(st.rs, false);
        selectNotationColour(st.rs, st.colour);

        // The chord's reach: its heads, an accidental standing above the
        // top head, and its stem's end with room for the beams a beamed
        // stem carries.
        double reachTop = minY - h - (accidentals ? st.spacing : 0);
        double reachBottom = maxY + h;
        if (stemmed) {
            const double beams = beamed ? st.spacing : 0;
            if (stemDown) reachBottom = std::max(reachBottom, stemEnd + beams);
            else reachTop = std::min(reachTop, stemEnd - beams);
        }
        st.rowReaches.push_back(RowReach{boxLeft, boxRight, std::min(reachTop, T - h)});
        advanceTuplet(st, voice, grace ? 0 : tupletLength(value, dots), boxLeft, boxRight, true, reachTop,
                      reachBottom);
    }

    PageDrawState& st;
    const std::uint8_t* r;
    const int offset;
    const int heads;
    const int index;
    const ScoreEditorView& editor;
    const int value;
    const int dots;
    const int voice;
    const bool grace;
    const bool cue;
    const bool stemDown;
    const bool beamed;
    const int shape;
    const bool tab;
    const int n;
    const double u;
    const double h;
    const bool draws;
    const bool rhythm;

    std::array<int, kMaxHeads> pos{};
    int lowest = INT_MAX, highest = INT_MIN;
    bool accidentals = false;
    double accidentalsLeft = 1e300;  // x of the leftmost accidental
    double x = 0;
    bool movedLeft = false;
    BeamGroup* group = nullptr;
    double top = 0;
    int colour = 0;
    bool caretHeads = false;
    double w = 0;      // a head's width
    double refX = 0;   // the heads' reference x
    std::array<double, kMaxHeads> shift{};
    double stemX = 0;
    bool upForm = false;
    std::array<double, kMaxHeads> headY{};
    double minY = 0, maxY = 0;
    int tabStyle = 0;
    std::array<std::u16string, kMaxHeads> frets;
    std::array<double, kMaxHeads> fretWidth{};
    bool stemmed = false;
    double stemEnd = 0;
    bool whole = false;
    double fretRight = -1e300;
    double fretLeft = 1e300;
    bool grouped = false;
    double T = 0, B = 0;
    double boxLeft = 0, boxRight = 0;
};

// Whether a bar rest shares its bar with notes or rests of its staff row
// (one put on a note in mid-bar): the last symbol drawn before it in the row
// since the barline, or a record after it before the next barline.
bool barRestSharesItsBar(const PageDrawState& st, int offset) {
    const DrawnSymbolTable& table = st.rs.drawnSymbols;
    if (table.count > 0) {
        const DrawnSymbol& last = table.entries[std::size_t(table.count - 1)];
        if (last.staff == st.staff && last.row == st.rowCounter && last.offset >= 0 &&
            std::size_t(last.offset) < st.stream.size()) {
            const SymbolKind kind = recordKind(st.stream.data() + last.offset);
            if (kind == SymbolKind::Chord || kind == SymbolKind::Rest) return true;
        }
    }
    const int end = std::min<int>(st.endOffset[std::size_t(std::clamp(st.staff, 0, kStaffSlots - 1))],
                                  int(st.stream.size()));
    const auto part = st.stream.first(std::size_t(std::max(end, 0)));
    int at = offset;
    for (int steps = 0; at >= 0 && at < end && steps < 4096; ++steps) {
        const int length = recordLengthAt(part, std::size_t(at), st.recordVersion);
        if (length <= 0) return false;
        if (at != offset) {
            const std::uint8_t* r = st.stream.data() + at;
            if (isSystemBreakByte(r[0])) return false;
            const SymbolKind kind = recordKind(r);
            if (kind == SymbolKind::Barline) return false;
            if (kind == SymbolKind::Chord || kind == SymbolKind::Rest) return true;
        }
        at += length;
    }
    return false;
}

}  // namespace

void drawChordRecord(PageDrawState& st, const std::uint8_t* r, int offset) {
    if (st.countsOnly()) return st.countRecord(offset);
    const int heads = std::min(chordHeadCount(r), kMaxHeads);
    if (heads == 0) {
        const double x = st.placeRecordX(r, st.x);
        st.addEntry(x, x + 8, st.top + st.u, st.top + 3 * st.u, st.rowCounter, offset);
        st.x = x + 8;
        return;
    }
    ChordDrawer(st, r, offset, heads).draw();
}

namespace {

// The page heights of a rest: the y its glyph is placed at and its box.
struct RestHeights {
    double glyphY;
    double top;
    double bottom;
};

RestHeights restHeights(const PageDrawState& st, int value, double offset) {
    const double s = st.spacing;
    const int n = st.lineCount;
    const double R = st.middle() + offset;
    switch (value) {
    case 0: return {R, R - 2 * s, R + 3 * s};
    case 1: return {R, R - 2 * s, R + 2.5 * s};
    case 2: return {R, R - 2 * s, R + 2 * s};
    case 3: return {R, R - s, R + 2 * s};
    case 4: return {R, R - s, R + s};
    case 5: return {R, R - 1.5 * s, R + 1.5 * s};
    case 6: {
        const double G = st.top + offset + s * (n == 2 ? 2 : (n > 3 ? n / 2 : n - 1));
        const double top = n == 2 ? G : G - s;
        return {G, top, top + 2 * s};
    }
    default: {
        const double G = st.top + offset + (n > 3 ? (n / 2 - 1) * s : 0);
        return {G, G, G + 2 * s};
    }
    }
}

// A rest's height above or below the staff middle, kept on the staff: a rest
// moved clear of a chord with ledger lines, or a lower voice's whole rest,
// would otherwise hang outside the lines, away from the bar it belongs to. A
// rest of value 0 to 5 stays centred between the outer lines; a half rest
// sits on a line below the top one and a whole rest hangs from a line above
// the bottom one. A rest that had to be brought back onto the staff and
// would then cover the heads of the chord it shares a column with goes to
// the other side of the staff when that side is clear of them; when the
// heads leave no room on the staff, the rest stands just clear of them.
double restOffsetOnStaff(const PageDrawState& st, int value, double offset, bool aligned) {
    const double s = st.spacing;
    if (st.height < 2 * s) return std::clamp(offset, -2.0 * st.u, 2.0 * st.u);
    // The line the glyph is placed by, at offset 0, and the lines it may take.
    const RestHeights atZero = restHeights(st, value, 0);
    double low = st.top, high = st.bottomLine();
    if (value == 6) low = st.top + s;
    if (value == 7) high = st.bottomLine() - s;
    const double least = low - atZero.glyphY;
    const double most = std::max(least, high - atZero.glyphY);
    const double kept = std::clamp(offset, least, most);
    if (!aligned || kept == offset || st.voices.columnBottom < st.voices.columnTop) return kept;
    const auto covers = [&](double o) {
        const RestHeights b = restHeights(st, value, o);
        return b.top < st.voices.columnBottom && st.voices.columnTop < b.bottom;
    };
    if (!covers(kept)) return kept;
    const double other = kept == most ? least : most;
    if (!covers(other)) return other;
    const RestHeights b = restHeights(st, value, kept);
    return offset > kept ? std::min(offset, kept + st.voices.columnBottom - b.top)
                         : std::max(offset, kept - (b.bottom - st.voices.columnTop));
}

}  // namespace

void drawRestRecord(PageDrawState& st, const std::uint8_t* r, int offset) {
    if (st.countsOnly()) return st.countRecord(offset);
    const bool hidden = restHidden(r);
    if (hidden && (st.printing || st.performance)) return st.countRecord(offset);
    const int voice = restVoice(r);
    const int n = st.lineCount;
    const double u = st.u;
    const double h = u / 2.0;
    const double s = st.spacing;
    const bool draws = !st.measure && rhythmShown(st);
    const int colour = tabRhythmColour(st, hidden ? st.hintColour : notationColour(st, voice));
    if (!st.measure) selectNotationColour(st.rs, colour);

    if (restIsMultiBar(r)) {
        const int bars = restBarCount(r);
        const double before = st.x;
        double x = st.placeRecordX(r, st.x);
        const double reference = st.top + (n > 3 ? (n / 2 - 1) * s : (n - std::max(n / 2, 1) - 1) * s);
        double left = x;
        double moved = x;
        if (bars > 1) {
            // Alone in its bar it spans the bar's room; beside notes of its
            // bar it keeps its narrowest form so as not to run through them.
            const double half =
                barRestSharesItsBar(st, offset) ? 8.0 : std::max(8.0, x - std::max(before, st.prevBarlineX));
            left = x - half;
            if (draws) {
                const double barHeight = std::trunc(2 * u / 3);
                const double centre = reference + s;
                fillPageBox(st.rs, x - half, centre - barHeight / 2, x + half, centre + barHeight / 2);
                fillPageBox(st.rs, x - half, reference, x - half + 1, reference + 2 * s);
                fillPageBox(st.rs, x + half - 1, reference, x + half, reference + 2 * s);
                const std::u16string text = decimal(bars);
                double y = reference - s - 3;
                if (n < 3) y += (3 - n) * s - s / 3;
                drawMusicGlyph(st.rs, x - 5.0 * double(text.size()), -y, text, colour, st.rs.scoreTextStyles.tempo, true,
                               false, true, -1);
            }
            moved = x + half;
        } else if (bars == 1) {
            if (draws) drawGlyphIfVisible(st.rs, "sbrest", x, -reference, false, -1);
            moved = x + 8;
        } else {
            moved = x + 1;
        }
        st.addEntry(left, moved + 1, reference, reference + 2 * s, st.rowCounter, offset);
        st.anchorX = x;
        st.x = moved + 4 * u;
        st.voices.alignLow = st.voices.alignHigh = 14;
        st.voices.columnTop = 0;
        st.voices.columnBottom = -1;
        visitSpannersAtRest(st, voice, bars * st.voices.barLength, x, reference, reference + 2 * s);
        // A bar rest lasts its bars; tuplets never span one.
        selectNotationColour(st.rs, st.colour);
        return;
    }

    const int value = restValueCode(r);
    const int dots = restDots(r);
    const bool aligned = restColumnFlag(r);
    double x = aligned ? st.anchorX : st.x;
    x = st.placeRecordX(r, x);

    // The rest's height: the staff middle, lower for voices 2 and 4, or for a
    // rest sharing a chord's column clear of its heads.
    const bool lowVoice = voice == 1 || voice == 3;
    double offsetY = lowVoice ? 2 * u : 0;
    if (aligned) {
        double valuePart = 0;
        if (!lowVoice) valuePart = value <= 1 ? -2 * u : (value == 2 || value == 3 || value == 5) ? -u : 0;
        if (st.tablature)
            offsetY = valuePart;
        else if (lowVoice)
            offsetY = std::trunc((22 - st.voices.alignLow) / 2.0) * u;
        else
            offsetY = -std::trunc((st.voices.alignHigh - 10) / 2.0) * u + valuePart;
    } else {
        st.voices.alignLow = st.voices.alignHigh = 14;
    }
    offsetY = restOffsetOnStaff(st, value, offsetY, aligned);
    if (aligned) {
        st.voices.alignLow = std::min(st.voices.alignLow, int(14 - 2 * offsetY / u));
        st.voices.alignHigh = std::max(st.voices.alignHigh, int(16 - 2 * offsetY / u));
    }
    const double R = st.middle() + offsetY;
    const RestHeights heights = restHeights(st, value, offsetY);
    const double glyphY = heights.glyphY, boxTop = heights.top, boxBottom = heights.bottom;

    struct RestShape {
        const char* glyph;
        double width;
        double dotOffset;
        double advance;  // in units of u
    };
    static constexpr RestShape kShapes[8] = {
        {"shdsqrest", 15, -4, 5}, {"hdsqrest", 14, -5, 5}, {"dsqrest", 12, -7, 5}, {"sqrest", 10, -8, 5},
        {"qrest", 8, 0, 3},       {"crest", 7, 0, 3},      {"mrest", 9, 2, 3},     {"sbrest", 9, 4, 3},
    };
    const RestShape& shape = kShapes[value & 7];
    double right = x + scaleForStaff(st.rs, shape.width);
    if (draws) drawGlyphIfVisible(st.rs, shape.glyph, x, -glyphY, false, -1);
    for (int d = 0; d < dots; ++d) {
        const double dx = x + 3 * h + 1 + scaleForStaff(st.rs, shape.dotOffset) + d * (h + 1);
        if (draws) drawNamedGlyph(st.rs, "dot", dx, -(R - h), false, -1);
        right = std::max(right, dx + 3);
    }
    if (((r[1] >> 2) & 7) == 1 && draws)
        drawGlyphIfVisible(st.rs, "fermatau", (x + right) / 2 - 2, -(std::min(boxTop, st.top) - 3), false, -1);
    st.addEntry(x, right, boxTop, boxBottom, st.rowCounter, offset);
    st.rowReaches.push_back(RowReach{x, right, boxTop});
    // The next rest aligned in this column keeps clear of this one too.
    if (aligned && st.voices.columnTop <= st.voices.columnBottom) {
        st.voices.columnTop = std::min(st.voices.columnTop, boxTop);
        st.voices.columnBottom = std::max(st.voices.columnBottom, boxBottom);
    } else {
        st.voices.columnTop = boxTop;
        st.voices.columnBottom = boxBottom;
    }
    st.anchorX = x;
    st.x = x + shape.advance * u;
    selectNotationColour(st.rs, st.colour);

    visitSpannersAtRest(st, voice, spannerLength(value, dots), x, boxTop, boxBottom);
    advanceTuplet(st, voice, tupletLength(value, dots), x, right, false, boxTop, boxBottom);
}

void drawGroupRecord(PageDrawState& st, const std::uint8_t* r, int offset) {
    if (st.countsOnly()) return st.countRecord(offset);
    const int subtype = groupSubtype(r);
    const int voice = groupVoice(r);
    const int span = groupSpan(r);
    const int recordIndex = st.recordIndex;
    st.skipRecord();
    const bool empty = ((subtype == kGroupTuplet || subtype == 3) && r[1] == 0 && r[2] == 0) || subtype == kGroupVoid;
    // A tuplet of no notes or no length is no tuplet.
    const bool noTuplet = subtype == kGroupTuplet && (tupletNumber(r) == 0 || span == 0);
    if (empty || noTuplet) {
        addEmptyDrawnSymbol(st.rs.drawnSymbols, -1, st.staff, offset);
        return;
    }
    const int colour = notationColour(st, voice);
    if (subtype == kGroupTuplet) {
        VoiceTuplet& t = st.voices.tuplets[std::size_t(voice)];
        t = VoiceTuplet{};
        t.total = t.remaining = (tupletBaseValue(r) + 1) * tupletNumber(r) * 8;
        t.count = r[3];
        t.value = tupletBaseValue(r);
        t.recordLength = span * 8;
        t.colour = colour;
        t.drawnIndex = addEmptyDrawnSymbol(st.rs.drawnSymbols, st.rowCounter, st.staff, offset);
        t.recordIndex = recordIndex;
        return;
    }
    for (SpannerSlot& slot : st.voices.spanners[std::size_t(voice)]) {
        if (slot.type >= 0) continue;
        slot = SpannerSlot{};
        slot.type = subtype;
        slot.colour = colour;
        slot.length = span;
        slot.kind = r[3];
        slot.shape = r[4];
        slot.drawnIndex = addEmptyDrawnSymbol(st.rs.drawnSymbols, st.rowCounter, st.staff, offset);
        slot.recordIndex = recordIndex;
        return;
    }
    addEmptyDrawnSymbol(st.rs.drawnSymbols, -1, st.staff, offset);
}

void closeOpenTuplets(PageDrawState& st) {
    for (int v = 0; v < kVoices; ++v) {
        VoiceTuplet& t = st.voices.tuplets[std::size_t(v)];
        if (t.remaining < 0) continue;
        if (!t.startSet) {
            t.startX = st.x - 2;
            t.startSet = true;
        }
        drawTuplet(st, v, st.colour, true, st.x);
    }
}

void drawRowBeamGroups(PageDrawState& st, int colour) {
    if (!st.beams) return;
    for (BeamGroup& g : st.beams->groups)
        if (g.stemCount > 0) addBeamReach(st, drawBeamGroup(st.rs, g, g.lastBeamBreak, colour));
    st.beams->emptyAll();
}

void finishRowTies(PageDrawState& st, double endX) {
    for (auto& voice : st.voices.spanners)
        for (SpannerSlot& slot : voice)
            if (slot.type == kGroupTie && slot.started) drawSlot(st, slot, endX, slot.startY);
}

}  // namespace cx
