#include "render/beam_spanner_drawing.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "render/drawing_state.h"
#include "render/drawn_symbol_table.h"
#include "render/render_state.h"
#include "render/glyph_drawing.h"
#include "render/note_drawing.h"
#include "render/page_unit_drawing.h"
#include "render/score_view_metrics.h"
#include "score/staff_record.h"

namespace cx {

namespace {

constexpr double kHookLength = 8;
// Stems drawn from the stem end to the beam line, and a note's own stem from
// its head (one device pixel).
constexpr double kStemWidth = 0.4;
constexpr double kOwnStemWidth = 0.1;
constexpr double kOutlineWidth = 0.4;
// How far a beam line that kept its fitted slope is moved away from the stem ends.
constexpr double kBeamClearance = 6;
// Marks of a stem are those within this distance of it.
constexpr double kMarkReach = 8;

// Truncation towards zero of a value, an odd result moved one step away from
// zero, then halved.
double halvedEven(double v) {
    long long t = static_cast<long long>(std::trunc(v));
    if (t % 2 != 0) t += t > 0 ? 1 : -1;
    return double(t / 2);
}

struct Line {
    double slope = 0;
    double intercept = 0;
    double at(double x) const { return std::trunc(x) * slope + intercept; }
};

// The beams of a group whose stems point both ways, and the heads they must
// keep clear of. The beams lie along the line, hanging under it or standing
// on it; a note's beams reach over the gap to each neighbour.
class MixedBeams {
public:
    MixedBeams(const BeamStem* stems, int n, double spacing, double thickness, double clearance)
        : stems_(stems), n_(n), spacing_(spacing), thickness_(thickness), clearance_(clearance) {
        left_ = right_ = stems[0].x;
        for (int i = 1; i < n; ++i) {
            left_ = std::min(left_, stems[i].x);
            right_ = std::max(right_, stems[i].x);
        }
    }

    // Whether the beams along the line, hanging under it, run into a head.
    bool crossHead(const Line& line) const {
        for (int k = 0; k < n_; ++k) {
            double l, r;
            if (!underBeams(k, l, r)) continue;
            const double depth = depthOver(l, r);
            const BeamStem& s = stems_[k];
            bool above = true, below = true;
            for (double x : {l, r}) {
                above = above && line.at(x) - depth >= s.headTop;
                below = below && line.at(x) <= s.headBottom;
            }
            if (!above && !below) return true;
        }
        return false;
    }

    // A line of the slope given whose beams, hanging under it, pass above
    // every head of an up stem and below every head of a down stem, each by
    // the clearance: halfway between the lowest and the highest such line.
    // False when there is none.
    bool kneedLine(double slope, Line& line) const {
        double lowest = -1e300, highest = 1e300;
        for (int k = 0; k < n_; ++k) {
            const BeamStem& s = stems_[k];
            double l, r;
            if (!underBeams(k, l, r)) continue;
            const double depth = depthOver(l, r);
            for (double x : {l, r}) {
                if (!s.stemDown)
                    lowest = std::max(lowest, s.headTop + clearance_ + depth - slope * std::trunc(x));
                else
                    highest = std::min(highest, s.headBottom - clearance_ - slope * std::trunc(x));
            }
        }
        if (lowest > highest) return false;
        line.slope = slope;
        if (lowest < -1e299) lowest = highest;
        if (highest > 1e299) highest = lowest;
        line.intercept = (lowest + highest) / 2;
        return true;
    }

    // The stems' side of a group with no room between its heads: the way
    // most of its stems point, or the first one's on a tie.
    bool mostPointDown() const {
        int down = 0;
        for (int k = 0; k < n_; ++k) down += stems_[k].stemDown ? 1 : 0;
        return 2 * down == n_ ? stems_[0].stemDown != 0 : 2 * down > n_;
    }

    // The line for beams on one side of every head, as for a group whose
    // stems all point that way: fitted through the stem ends each note would
    // have on that side (a stem pointing the other way mirrored over its
    // heads), moved clear of them, then further until the beams, stacked
    // towards the heads, clear every head by the clearance.
    Line oneSideLine(bool down) const {
        std::vector<double> xs(static_cast<std::size_t>(n_)), ys(static_cast<std::size_t>(n_));
        for (int k = 0; k < n_; ++k) {
            const BeamStem& s = stems_[k];
            xs[std::size_t(k)] = s.x;
            double end = s.endY;
            if ((s.stemDown != 0) != down && hasHeads(s))
                end = down ? s.headBottom - (s.endY - s.headTop) : s.headTop + (s.headBottom - s.endY);
            ys[std::size_t(k)] = end;
        }
        Line line;
        const bool slopeChanged = fitBeamLine(xs, ys, line.slope, line.intercept, false);
        double shift = -1e300;
        for (int k = 0; k < n_; ++k) {
            const double at = line.at(xs[std::size_t(k)]);
            shift = std::max(shift, down ? at - ys[std::size_t(k)] : ys[std::size_t(k)] - at);
        }
        if (!slopeChanged) shift += kBeamClearance;
        line.intercept += down ? -shift : shift;
        double further = 0;
        for (int k = 0; k < n_; ++k) {
            double l, r;
            if (!underBeams(k, l, r)) continue;
            const double depth = depthOver(l, r);
            for (double x : {l, r}) {
                const double gap = down ? stems_[k].headBottom - clearance_ - (line.at(x) + depth)
                                        : line.at(x) - depth - (stems_[k].headTop + clearance_);
                further = std::max(further, -gap);
            }
        }
        line.intercept += down ? -further : further;
        return line;
    }

private:
    static bool hasHeads(const BeamStem& s) { return s.headTop > s.headBottom; }

    // The stretch [l, r] of the note's heads that lies under the beams.
    bool underBeams(int k, double& l, double& r) const {
        const BeamStem& s = stems_[k];
        if (!hasHeads(s)) return false;
        l = std::max(s.headLeft, left_);
        r = std::min(s.headRight, right_);
        return l <= r;
    }

    // How deep the beams stand over a stretch of x: as many levels as the
    // most beamed note of the gaps it touches.
    double depthOver(double l, double r) const {
        int levels = 1;
        for (int k = 0; k + 1 < n_; ++k) {
            const double a = std::min(stems_[k].x, stems_[k + 1].x);
            const double b = std::max(stems_[k].x, stems_[k + 1].x);
            if (a <= r && b >= l) levels = std::max({levels, stems_[k].flagCount, stems_[k + 1].flagCount});
        }
        return spacing_ * (levels - 1) + thickness_;
    }

    const BeamStem* stems_;
    int n_;
    double spacing_;
    double thickness_;
    double clearance_;
    double left_ = 0;
    double right_ = 0;
};

}  // namespace

bool fitBeamLine(std::span<const double> x, std::span<const double> y, double& slope, double& intercept,
                 bool mixed) {
    const std::size_t n = std::min(x.size(), y.size());
    slope = intercept = 0;
    if (n == 0) return false;
    std::size_t ix = 0, iy = 0;
    for (std::size_t i = 1; i < n; ++i) {
        if (std::abs(x[i]) < std::abs(x[ix])) ix = i;
        if (std::abs(y[i]) < std::abs(y[iy])) iy = i;
    }
    const double x0 = std::trunc(x[ix]);
    const double y0 = std::trunc(y[iy]);
    double sx = 0, sy = 0, sxx = 0, sxy = 0, lastX = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double hx = halvedEven(x[i] - x0);
        const double hy = halvedEven(y[i] - y0);
        sx += hx;
        sy += hy;
        sxx += hx * hx;
        sxy += hx * hy;
        lastX = hx;
    }
    const double count = double(n);
    const double d = count * sxx - sx * sx;
    if (d == 0) return false;
    double s = (count * sxy - sx * sy) / d;
    double c = (sxx * sy - sxy * sx) / d;
    const double maximum = mixed ? 1.0 / 3.0 : 1.0 / 6.0;
    const double threshold = mixed ? 1.0 / 6.0 : 1.0 / 12.0;
    bool changed = false;
    double limited = s;
    if (s > maximum) limited = maximum;
    else if (s < -maximum) limited = -maximum;
    else if (std::abs(s) < threshold) limited = 0;
    if (limited != s) {
        // The line keeps its height at half the last point's x.
        const double pivot = lastX / 2;
        c += (s - limited) * pivot;
        s = limited;
        changed = true;
    }
    slope = s;
    intercept = 2 * c + y0 - x0 * s;
    return changed;
}

void drawBeamSegment(RenderState& rs, double x1, double y1, double x2, double y2, double thickness) {
    if (rs.drawing.measureOnly) return;
    widenToPixel(rs, thickness);
    moveToPU(rs, x1, y1);
    beginFilledPath(rs.drawing);
    lineToPU(rs, x2, y2, kOutlineWidth);
    lineToPU(rs, x2, y2 + thickness, kOutlineWidth);
    lineToPU(rs, x1, y1 + thickness, kOutlineWidth);
    lineToPU(rs, x1, y1, kOutlineWidth);
    endFilledPath(rs.drawing);
}

void drawSlurCurve(RenderState& rs, int apex, int shape, double x1, double x2, double y1, double y2,
                   double& lowest, double& highest) {
    const int ix1 = int(std::trunc(x1));
    const int ix2 = int(std::trunc(x2));
    const int iy1 = int(std::trunc(y1));
    const int iy2 = int(std::trunc(y2));
    const int rise = (shape & 0x7F) * (ix2 - ix1) / 127;
    const int g = (iy1 + iy2) / 2 + ((shape & 0x80) ? rise : -rise);
    lowest = std::min({iy1, iy2, g});
    highest = std::max({iy1, iy2, g});
    if (rs.drawing.measureOnly) return;
    const double thickness = (shape & 0x80) ? 2.0 : -2.0;
    tieCurvePU(rs, ix1, iy1, ix1 + (ix2 - ix1) * apex / 127, g, ix2, iy2, thickness);
}

void InkReach::take(double x, double y) {
    left = std::min(left, x);
    right = std::max(right, x);
    low = std::min(low, y);
    high = std::max(high, y);
}

InkReach drawBeamGroup(RenderState& rs, BeamGroup& group, bool rightHook, int restoreColour) {
    const int n = std::clamp(group.stemCount, 0, kBeamGroupStems);
    const int markCount = std::clamp(group.markCount, 0, kBeamGroupMarks);
    InkReach reach;
    auto empty = [&] {
        group.stemCount = 0;
        group.markCount = 0;
        group.lastBeamBreak = false;
        return reach;
    };
    if (n == 0) return empty();
    const BeamStem* stems = group.stems;
    std::vector<bool> markDone(std::size_t(markCount), false);
    const double spacing = beamSpacing(rs);
    const double thickness = beamThickness(rs);

    auto beam = [&](double x1, double y1, double x2, double y2, double t) {
        drawBeamSegment(rs, x1, y1, x2, y2, t);
        reach.take(x1, y1);
        reach.take(x2, y2);
        reach.take(x1, y1 + t);
        reach.take(x2, y2 + t);
    };
    auto stem = [&](double x, double y1, double y2, double width) {
        lineFromToPU(rs, x, y1, x, y2, width);
        reach.take(x, y1);
        reach.take(x, y2);
    };
    // The note's own stem, from its head to its stem end, or to `to`.
    auto drawOwnStem = [&](const BeamStem& s, double to) {
        if (!s.ownStem) return;
        selectNotationColour(rs, s.stemColour);
        stem(s.x, s.farY, to, kOwnStemWidth);
    };
    // Marks near a stem go to the end of the stem that reaches the beams.
    auto drawMarks = [&](const BeamStem& s, double stemEnd) {
        for (int m = 0; m < markCount; ++m) {
            const DeferredMark& mark = group.marks[m];
            if (markDone[std::size_t(m)] || std::abs(mark.x - s.x) > kMarkReach) continue;
            drawArticulations(rs, mark.code, mark.x, stemEnd + mark.y, s.stemDown != 0);
            // A mark's glyph stands about a line spacing around its point.
            reach.take(mark.x, stemEnd + mark.y + spacing);
            reach.take(mark.x, stemEnd + mark.y - spacing);
            markDone[std::size_t(m)] = true;
        }
    };

    if (n == 1) {
        const BeamStem& s = stems[0];
        drawOwnStem(s, s.endY);
        if (!s.skip) {
            selectNotationColour(rs, s.colour);
            const double sign = s.stemDown ? 1.0 : -1.0;
            const double to = s.x + (rightHook ? kHookLength : -kHookLength);
            for (int level = 0; level < s.flagCount; ++level) {
                const double y = s.endY + sign * level * spacing;
                beam(s.x, y, to, y, sign * thickness);
            }
            drawMarks(s, s.endY);
        }
        selectNotationColour(rs, restoreColour);
        return empty();
    }

    std::vector<double> xs(static_cast<std::size_t>(n)), ys(static_cast<std::size_t>(n));
    bool mixed = false;
    for (int i = 0; i < n; ++i) {
        xs[std::size_t(i)] = stems[i].x;
        ys[std::size_t(i)] = stems[i].endY;
        if ((stems[i].stemDown != 0) != (stems[0].stemDown != 0)) mixed = true;
    }
    Line line;
    const bool slopeChanged = fitBeamLine(xs, ys, line.slope, line.intercept, mixed);
    // Whether the beams stack upwards from the line (towards the heads of
    // down stems), and whether down stems run on past the line to the
    // beams hanging under it.
    bool stackUp = stems[0].stemDown != 0;
    bool runOn = false;

    if (!mixed) {
        // Parallel to itself until it clears every stem end on the stems' side.
        const bool down = stems[0].stemDown != 0;
        double shift = -1e300;
        for (int i = 0; i < n; ++i) {
            const double d = down ? line.at(stems[i].x) - stems[i].endY : stems[i].endY - line.at(stems[i].x);
            shift = std::max(shift, d);
        }
        if (!slopeChanged) shift += kBeamClearance;
        line.intercept += down ? -shift : shift;
    } else {
        // The line through the stem ends, the beams hanging under it, unless
        // that runs a beam across a head. Then the line goes between the
        // heads of the up stems and those of the down stems, clear of each
        // by half the beam spacing, every stem reaching it (a kneed beam);
        // with no room between them the beams go beyond every head on the
        // side most stems point to, and the stems of the other side grow
        // past their heads to reach them.
        const MixedBeams beams(stems, n, spacing, thickness, spacing / 2);
        stackUp = false;
        runOn = true;
        if (beams.crossHead(line)) {
            Line between;
            if (beams.kneedLine(line.slope, between) || beams.kneedLine(0, between)) {
                line = between;
            } else {
                stackUp = beams.mostPointDown();
                runOn = false;
                line = beams.oneSideLine(stackUp);
            }
        }
    }

    // Stems: each note's own stem, then on from its stem end to the beam
    // line. With the beams between the heads of a group of both directions
    // a stem that would reach past them ends at them.
    for (int i = 0; i < n; ++i) {
        const BeamStem& s = stems[i];
        double end = line.at(s.x);
        if (runOn && s.stemDown) end -= spacing * s.flagCount - thickness;
        const bool endsShort = runOn && (s.stemDown ? end > s.endY : end < s.endY);
        drawOwnStem(s, endsShort ? end : s.endY);
        if (s.skip) continue;
        selectNotationColour(rs, s.colour);
        if (!endsShort) stem(s.x, s.endY, end, kStemWidth);
        drawMarks(s, end);
    }

    auto stacking = [&](int) { return stackUp ? 1.0 : -1.0; };
    // Full beams between neighbours.
    for (int i = 1; i < n; ++i) {
        if (stems[i].skip) continue;
        const BeamStem& a = stems[i - 1];
        const BeamStem& b = stems[i];
        selectNotationColour(rs, b.colour);
        const double sign = stacking(i);
        const int shared = std::min(a.flagCount, b.flagCount);
        for (int level = 0; level < shared; ++level) {
            const double step = sign * level * spacing;
            beam(a.x, line.at(a.x) + step, b.x, line.at(b.x) + step, sign * thickness);
        }
    }

    // Hooks for the levels the full beams leave out.
    auto hook = [&](int k, int fromLevel, int toLevel, bool right) {
        const BeamStem& s = stems[k];
        const int neighbour = right ? k + 1 : k - 1;
        double length = kHookLength;
        if (neighbour >= 0 && neighbour < n) length = std::min(length, std::abs(stems[neighbour].x - s.x) * 2 / 3);
        const double direction = right ? 1.0 : -1.0;
        const double farX = s.x + direction * length;
        const double farY = line.at(s.x + direction * kHookLength);
        const double sign = stacking(k);
        selectNotationColour(rs, s.colour);
        for (int level = fromLevel; level < toLevel; ++level) {
            const double step = sign * level * spacing;
            beam(s.x, line.at(s.x) + step, farX, farY + step, sign * thickness);
        }
    };
    for (int k = 0; k < n; ++k) {
        const int c = stems[k].flagCount;
        const int before = k > 0 ? std::min(stems[k - 1].flagCount, c) : 0;
        const int after = k + 1 < n ? std::min(c, stems[k + 1].flagCount) : 0;
        const int next = k + 1 < n ? stems[k + 1].flagCount : 0;
        if (before <= after && k + 1 < n && c > next) {
            // The beams towards the next note stop here: the note's own levels.
            if (stems[k + 1].skip) continue;
            const bool right = k == 0 || (c > before + 1 && next > before);
            hook(k, 0, c, right);
        } else if (before > after && k > 0) {
            if (stems[k].skip) continue;
            hook(k, before, c, false);
        }
    }

    selectNotationColour(rs, restoreColour);
    return empty();
}

void setDrawnSymbolBoxRelative(DrawnSymbolTable& table, double left, double right, double top, double bottom, int row,
                               int entry) {
    if (entry < 0 || entry > kDrawnSymbolCapacity) return;
    const DrawnSymbol& e = table.entries[std::size_t(entry)];
    updateDrawnSymbol(table, left - e.left, right - e.right, e.top - top, e.bottom - bottom, row, entry);
}

void drawSpanner(RenderState& rs, int type, int kind, int shape, double x1, double y1, double x2, double y2, int entry,
                 const SpannerStaff& staff, const TieChords& chords) {
    switch (type) {
    case kGroupSlur: {
        double lowest = 0, highest = 0;
        drawSlurCurve(rs, kind, shape, x1, x2, y1, y2, lowest, highest);
        setDrawnSymbolBoxRelative(rs.drawnSymbols, x1, x2, highest, lowest, staff.row, entry);
        break;
    }
    case kGroupTie: {
        const std::uint8_t* start = chords.start;
        if (!start || recordKind(start) != SymbolKind::Chord) {
            setDrawnSymbolBoxRelative(rs.drawnSymbols, x1, x2, y1, y1, staff.row, entry);
            break;
        }
        const int heads = chordHeadCount(start);
        const std::uint8_t* next = chords.next;
        const bool nextIsChord = next && recordKind(next) == SymbolKind::Chord;
        auto sameHead = [&](int i, int j) {
            return staff.tablature ? chordHeadString(start, i) == chordHeadString(next, j)
                                   : chordHeadPosition(start, i) == chordHeadPosition(next, j);
        };
        std::vector<bool> tied(std::size_t(heads), false);
        bool any = false;
        if (nextIsChord) {
            for (int i = 0; i < heads; ++i)
                for (int j = 0; j < chordHeadCount(next) && !tied[std::size_t(i)]; ++j)
                    if (sameHead(i, j)) tied[std::size_t(i)] = any = true;
        }
        if (!any) tied.assign(std::size_t(heads), true);
        double top = -1e300, bottom = 1e300;
        for (int i = 0; i < heads; ++i) {
            if (!tied[std::size_t(i)]) continue;
            double y;
            if (staff.tablature) {
                y = staff.referenceY - staff.lineSpacing * (staff.lineCount - chordHeadString(start, i) - 1) - 4;
            } else {
                y = scaleIntForStaff(rs, 2) + staff.referenceY -
                    std::trunc((staff.lineCount - chordHeadPosition(start, i) + 15) * staff.halfSpace) -
                    2 * staff.halfSpace;
            }
            const bool up = heads == 1 ? (shape & 0x80) != 0 : i >= heads / 2;
            const int tieShape = up ? (shape | 0x80) : (shape & 0x7F);
            if (up) y += 2 * staff.halfSpace + scaleIntForStaff(rs, 3);
            double lowest = 0, highest = 0;
            drawSlurCurve(rs, kind, tieShape, x1, x2, y, y, lowest, highest);
            top = std::max(top, highest);
            bottom = std::min(bottom, lowest);
        }
        if (heads == 0) top = bottom = y1;
        setDrawnSymbolBoxRelative(rs.drawnSymbols, x1, x2, top, bottom, staff.row, entry);
        break;
    }
    case kGroupPedal:
        if (kind == 0) drawGlyphIfVisible(rs, "pedalengage", x1, y2, false, -1);
        else if (kind == 1) drawGlyphIfVisible(rs, "pedalrelease", x1, y2, false, -1);
        setDrawnSymbolBoxRelative(rs.drawnSymbols, x1, x2, y1 + 10, y2, staff.row, entry);
        break;
    case kGroupOrnament: {
        static constexpr const char* kOrnaments[] = {"trill", "mordentu", "mordentl", "turn", "turni"};
        if (kind >= 0 && kind <= 2) drawGlyphIfVisible(rs, kOrnaments[kind], x1, y2, false, -1);
        else if (kind == 3 || kind == 4) drawGlyphIfVisible(rs, kOrnaments[kind], x1, y1, false, -1);
        setDrawnSymbolBoxRelative(rs.drawnSymbols, x1, x2, y1 + 10, y2, staff.row, entry);
        break;
    }
    default: break;
    }
}

}  // namespace cx
