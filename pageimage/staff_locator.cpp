#include "pageimage/staff_locator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace cx {

namespace {

constexpr int kMaxCoordinate = 32767;
constexpr int kMaxLines = 9;
constexpr int kMinLines = 3;
// Slants tried, in rows per column: up to about 3 degrees either way.
constexpr double kMaxSlant = 0.05;
constexpr int kSlantSteps = 20;
// Gaps bridged in a run of ink, in (sampled) columns.
constexpr int kBridgedGap = 4;

struct Line {
    int top = 0;     // first row (along the slant)
    int bottom = 0;  // last row
    int left = 0;    // the longest run of its middle row
    int right = 0;
    double centre() const { return (top + bottom) / 2.0; }
    int thickness() const { return bottom - top + 1; }
};

// The image read along a slant: row r at column x is the image's row
// r + round(x * slant).
class SlantedImage {
public:
    SlantedImage(const PageImageBits& b, double slant) : b_(b), slant_(slant) {
        const int reach = static_cast<int>(std::ceil(std::abs(slant) * b.width)) + 1;
        firstRow_ = -reach;
        lastRow_ = b.height - 1 + reach;
        // Each column's offset, worked out once: every row reads them all.
        offsets_.resize(static_cast<std::size_t>(std::max(0, b.width)));
        for (int x = 0; x < b.width; ++x) offsets_[std::size_t(x)] = static_cast<int>(std::lround(x * slant));
    }
    int width() const { return b_.width; }
    int height() const { return b_.height; }
    int firstRow() const { return firstRow_; }
    int lastRow() const { return lastRow_; }
    int offset(int x) const {
        return x >= 0 && x < b_.width ? offsets_[std::size_t(x)] : static_cast<int>(std::lround(x * slant_));
    }
    // The image's own pixel.
    bool pixel(int x, int y) const {
        if (x < 0 || y < 0 || x >= b_.width || y >= b_.height) return false;
        return (b_.bits[std::size_t(y) * std::size_t(b_.stride) + std::size_t(x >> 3)] >> (x & 7)) & 1;
    }
    bool ink(int x, int row) const { return pixel(x, row + offset(x)); }
    // Ink in the row or the one below it: a line that steps by a row where
    // its slant and the page's differ a little still runs on.
    bool inkBand(int x, int row) const {
        const int y = row + offset(x);
        return pixel(x, y) || pixel(x, y + 1);
    }
    int imageY(int x, double row) const { return static_cast<int>(std::lround(row + offset(x))); }

private:
    PageImageBits b_;
    double slant_;
    std::vector<int> offsets_;
    int firstRow_ = 0;
    int lastRow_ = 0;
};

// A staff line runs at least a sixth of the page's width and is no thicker
// than a 250th of its height (3 pixels at least).
int minimumRun(const PageImageBits& b) { return std::max(16, b.width / 6); }
int maximumThickness(const PageImageBits& b) { return std::max(3, b.height / 250); }

// One column of a run search along many rows at once: row r's run, the
// gap of paper after it and its longest run so far, given ink[r] (0 or 1).
// Ink joins the gap to the run; paper stretches the gap of a run, and a gap
// of more than kBridgedGap columns ends the run. Runs are counted in sampled
// columns (at most 1023, so they fit 16 bits), eight rows to an instruction.
using EightRows = std::int16_t __attribute__((vector_size(16)));

void extendRuns(const std::uint8_t* ink, std::int16_t* runs, std::int16_t* gaps, std::int16_t* longest,
                std::size_t rows) {
    std::size_t r = 0;
    for (; r + 8 <= rows; r += 8) {
        const std::uint8_t* p = ink + r;
        const EightRows inked = -EightRows{p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]};  // 0 or all ones
        EightRows held, gap, best;
        std::memcpy(&held, runs + r, sizeof held);
        std::memcpy(&gap, gaps + r, sizeof gap);
        std::memcpy(&best, longest + r, sizeof best);
        const EightRows stretched = (gap + 1) & (held > 0);
        const EightRows kept = stretched <= kBridgedGap;
        const EightRows next = (inked & (held + gap + 1)) | (~inked & kept & held);
        gap = ~inked & kept & stretched;
        best = next > best ? next : best;
        std::memcpy(runs + r, &next, sizeof next);
        std::memcpy(gaps + r, &gap, sizeof gap);
        std::memcpy(longest + r, &best, sizeof best);
    }
    for (; r < rows; ++r) {
        const std::int16_t held = runs[r];
        const std::int16_t stretched = held > 0 ? std::int16_t(gaps[r] + 1) : std::int16_t(0);
        const bool kept = stretched <= kBridgedGap;
        const std::int16_t next = ink[r] ? std::int16_t(held + gaps[r] + 1) : (kept ? held : std::int16_t(0));
        gaps[r] = ink[r] || !kept ? std::int16_t(0) : stretched;
        runs[r] = next;
        longest[r] = std::max(longest[r], next);
    }
}

// The slant at which the staff lines lie flattest. Along it, each line is a
// thin group of neighbouring rows (no more than a line's thickness) that
// carry a long run of ink; the slant whose thin groups carry the longest
// runs (the sum of their squares) wins. A solid band (a margin, a border)
// makes a group too high to count. Rows are read two pixels high and gaps of
// a few pixels bridged, so that a line drawn a row up or down in places
// still makes one run. The columns are sampled (at most 512 of them); the
// best of the coarse slants is refined.
double measureSlant(const PageImageBits& b, int minRun, int maxThickness) {
    const int step = std::max(1, b.width / 512);
    const int columns = (b.width + step - 1) / step;
    const int sampledRun = std::max(4, minRun / step);
    const int reach = static_cast<int>(std::ceil(kMaxSlant * b.width)) + 1;
    const int rows = b.height + 2 * reach;
    // Each sampled column read two pixels high (ink in the row or the one
    // below it), one byte a row, with `pad` rows of paper above and below:
    // a slanted row reads every column within them. The rows are walked
    // column by column, each row keeping its own run, gap and longest run,
    // so that the inner loop reads memory in order.
    const int pad = reach + static_cast<int>(std::ceil(2 * kMaxSlant * b.width)) + 2;
    const std::size_t length = static_cast<std::size_t>(b.height) + 2 * static_cast<std::size_t>(pad);
    std::vector<std::uint8_t> band(static_cast<std::size_t>(columns) * length, 0);
    for (int y = 0; y < b.height; ++y) {
        const std::uint8_t* row = b.bits + std::size_t(y) * std::size_t(b.stride);
        for (int c = 0; c < columns; ++c) {
            const int x = c * step;
            if (!((row[std::size_t(x >> 3)] >> (x & 7)) & 1)) continue;
            std::uint8_t* column = band.data() + std::size_t(c) * length + std::size_t(pad);
            column[y] = 1;      // ink in the row
            column[y - 1] = 1;  // and in the row below the one above
        }
    }
    std::vector<std::int16_t> run(static_cast<std::size_t>(rows)), gap(run.size()), longest(run.size());
    auto score = [&](double slant) {
        std::fill(run.begin(), run.end(), 0);
        std::fill(gap.begin(), gap.end(), 0);
        std::fill(longest.begin(), longest.end(), 0);
        for (int c = 0; c < columns; ++c) {
            // Slanted row r reads image row r - reach + offset in this column.
            const int offset = static_cast<int>(std::lround(c * step * slant));
            const std::uint8_t* ink = band.data() + std::size_t(c) * length + std::size_t(pad - reach + offset);
            extendRuns(ink, run.data(), gap.data(), longest.data(), std::size_t(rows));
        }
        double total = 0.0;
        int groupRows = 0, groupBest = 0;
        for (int r = 0; r <= rows; ++r) {
            const int longestRun = r < rows ? longest[std::size_t(r)] : 0;
            if (longestRun >= sampledRun) {
                ++groupRows;
                groupBest = std::max(groupBest, longestRun);
                continue;
            }
            if (groupRows > 0 && groupRows <= maxThickness + 1) total += double(groupBest) * groupBest;
            groupRows = groupBest = 0;
        }
        return total;
    };
    double bestSlant = 0.0;
    double best = score(0.0);
    auto consider = [&](double slant) {
        const double v = score(slant);
        if (v > best * 1.0000001) {
            best = v;
            bestSlant = slant;
        }
    };
    const double coarse = kMaxSlant / kSlantSteps;
    for (int k = 1; k <= kSlantSteps; ++k) {
        consider(coarse * k);
        consider(-coarse * k);
    }
    const double around = bestSlant;
    for (int k = 1; k <= 4; ++k) {
        consider(around + coarse * k / 5.0);
        consider(around - coarse * k / 5.0);
    }
    return bestSlant;
}

// The longest run of ink in a row and the one below it, bridging gaps of up
// to `gap` pixels.
void longestRun(const SlantedImage& im, int row, int gap, int& length, int& left, int& right) {
    length = 0;
    left = right = 0;
    int start = -1;
    int lastInk = -1;
    for (int x = 0; x < im.width(); ++x) {
        if (!im.inkBand(x, row)) continue;
        if (start < 0 || x - lastInk - 1 > gap) start = x;
        lastInk = x;
        if (lastInk - start + 1 > length) {
            length = lastInk - start + 1;
            left = start;
            right = lastInk;
        }
    }
}

// The image row at which a line runs between columns xa and xb: the mean of
// the rows near it that are inked over most of those columns.
double localLineY(const SlantedImage& im, double row, int reach, int xa, int xb) {
    xa = std::max(xa, 0);
    xb = std::min(xb, im.width());
    const double centre = row + im.offset((xa + xb) / 2);
    if (xb <= xa) return centre;
    const int needed = std::max(1, (xb - xa) * 6 / 10);
    double sum = 0;
    int rows = 0;
    const int c = static_cast<int>(std::lround(row));
    for (int r = c - reach; r <= c + reach; ++r) {
        int count = 0;
        for (int x = xa; x < xb; ++x) count += im.ink(x, r);
        if (count >= needed) {
            sum += r;
            ++rows;
        }
    }
    return (rows ? sum / rows : row) + im.offset((xa + xb) / 2);
}

std::vector<Line> findLines(const SlantedImage& im) {
    const int minRun = std::max(16, im.width() / 6);
    const int maxThickness = std::max(3, im.height() / 250);
    std::vector<Line> lines;
    int runTop = im.firstRow() - 2;
    bool inRun = false;
    auto close = [&](int lastRow) {
        if (!inRun) return;
        inRun = false;
        // Read two rows high, the line lies in rows runTop .. lastRow + 1:
        // its rows are those inked over a quarter of its run at least.
        Line l{runTop, lastRow, 0, 0};
        int length = 0;
        longestRun(im, (runTop + lastRow) / 2, kBridgedGap, length, l.left, l.right);
        const int needed = std::max(1, (l.right - l.left + 1) / 4);
        int top = lastRow + 2, bottom = runTop - 1;
        for (int r = runTop; r <= lastRow + 1; ++r) {
            int count = 0;
            for (int x = l.left; x <= l.right; ++x) count += im.ink(x, r);
            if (count >= needed) {
                top = std::min(top, r);
                bottom = std::max(bottom, r);
            }
        }
        if (bottom < top) {
            top = runTop;
            bottom = lastRow + 1;
        }
        l.top = top;
        l.bottom = bottom;
        if (l.thickness() > maxThickness) return;
        lines.push_back(l);
    };
    for (int row = im.firstRow(); row <= im.lastRow(); ++row) {
        int length = 0, left = 0, right = 0;
        longestRun(im, row, kBridgedGap, length, left, right);
        if (length >= minRun) {
            if (!inRun) runTop = row;
            inRun = true;
        } else {
            close(row - 1);
        }
    }
    close(im.lastRow());
    return lines;
}

bool overlapping(const Line& a, const Line& b) {
    const int overlap = std::min(a.right, b.right) - std::max(a.left, b.left);
    const int shorter = std::min(a.right - a.left, b.right - b.left);
    return overlap >= shorter / 2;
}

// Groups of lines at an even spacing, at least three lines each.
std::vector<std::vector<Line>> groupStaves(const std::vector<Line>& lines, int maxSpacing) {
    std::vector<std::vector<Line>> staves;
    std::size_t i = 0;
    while (i < lines.size()) {
        std::vector<Line> group{lines[i]};
        double spacing = 0;
        std::size_t j = i + 1;
        for (; j < lines.size() && group.size() < std::size_t(kMaxLines); ++j) {
            const Line& last = group.back();
            const double gap = lines[j].centre() - last.centre();
            if (!overlapping(last, lines[j]) || gap < last.thickness() + 2 || gap > maxSpacing) break;
            if (group.size() == 1) {
                spacing = gap;
            } else if (std::abs(gap - spacing) > std::max(1.5, spacing * 0.2)) {
                break;
            }
            group.push_back(lines[j]);
        }
        if (group.size() >= std::size_t(kMinLines)) {
            staves.push_back(std::move(group));
            i = j;
        } else {
            ++i;
        }
    }
    return staves;
}

// The widest stretch of columns at which every line of the staff has ink.
bool staffExtent(const SlantedImage& im, const std::vector<Line>& staff, int spacing, int& left, int& right) {
    int from = im.width(), to = -1;
    for (const Line& l : staff) {
        from = std::min(from, l.left);
        to = std::max(to, l.right);
    }
    const int reach = std::max(1, spacing / 3);
    auto allInked = [&](int x) {
        for (const Line& l : staff) {
            bool found = false;
            for (int r = l.top - reach; r <= l.bottom + reach && !found; ++r) found = im.ink(x, r);
            if (!found) return false;
        }
        return true;
    };
    const int gap = std::max(2, spacing / 2);
    int best = 0, start = -1, lastInk = -1;
    for (int x = from; x <= to; ++x) {
        if (!allInked(x)) continue;
        if (start < 0 || x - lastInk - 1 > gap) start = x;
        lastInk = x;
        if (lastInk - start + 1 > best) {
            best = lastInk - start + 1;
            left = start;
            right = lastInk;
        }
    }
    return best > 0;
}

// Whether a vertical line of ink joins two staves near their left ends.
bool joinedOnLeft(const SlantedImage& im, const StaffOutline& upper, const StaffOutline& lower, int spacing) {
    const int yFrom = upper.yBottomLeft;
    const int yTo = lower.yTopLeft;
    if (yTo <= yFrom) return true;
    const int centre = std::min(upper.xLeft, lower.xLeft);
    const int drift = static_cast<int>(std::ceil(std::abs(im.offset(1000)) / 1000.0 * (yTo - yFrom))) + 1;
    for (int x = centre - 3 * spacing; x <= centre + 3 * spacing; ++x) {
        // A joining line slants with the page: it may drift a little sideways.
        int gapRun = 0;
        bool joined = true;
        for (int y = yFrom; y <= yTo && joined; ++y) {
            bool inked = false;
            for (int dx = -drift; dx <= drift && !inked; ++dx) inked = im.pixel(x + dx, y);
            gapRun = inked ? 0 : gapRun + 1;
            joined = gapRun <= 1;
        }
        if (joined) return true;
    }
    return false;
}

std::int16_t clamp16(double v) {
    return static_cast<std::int16_t>(std::clamp<long>(std::lround(v), -kMaxCoordinate, kMaxCoordinate));
}

}  // namespace

StaffOutlineSet locateStaves(const PageImageBits& bits) {
    StaffOutlineSet set;
    if (!bits.bits || bits.width <= 0 || bits.height <= 0 || bits.width > kMaxCoordinate ||
        bits.height > kMaxCoordinate || bits.stride * 8 < bits.width)
        return set;
    const SlantedImage im(bits, measureSlant(bits, minimumRun(bits), maximumThickness(bits)));
    const std::vector<Line> lines = findLines(im);
    const int maxSpacing = std::max(8, im.height() / 20);
    for (const std::vector<Line>& staff : groupStaves(lines, maxSpacing)) {
        if (set.count >= kMaxStaffOutlines) break;
        const int n = static_cast<int>(staff.size());
        const double spacing = (staff.back().centre() - staff.front().centre()) / (n - 1);
        const int s = std::max(1, static_cast<int>(std::lround(spacing)));
        int left = 0, right = 0;
        if (!staffExtent(im, staff, s, left, right) || right - left < std::max(16, im.width() / 12)) continue;
        double thickness = 0;
        for (const Line& l : staff) thickness += l.thickness();
        thickness /= n;
        const int window = std::max(8, 4 * s);
        const int reach = std::max(1, s / 2);
        const int middle = (left + right) / 2;
        StaffOutline o;
        o.xLeft = clamp16(left);
        o.xRight = clamp16(right);
        o.xMiddle = clamp16(middle);
        o.yTopLeft = clamp16(localLineY(im, staff.front().centre(), reach, left, left + window));
        o.yBottomLeft = clamp16(localLineY(im, staff.back().centre(), reach, left, left + window));
        o.yTopRight = clamp16(localLineY(im, staff.front().centre(), reach, right - window + 1, right + 1));
        o.yMiddle = clamp16(localLineY(im, staff.front().centre(), reach, middle - window / 2, middle + window / 2));
        o.lineCount = static_cast<std::int16_t>(n);
        o.lineThickness = static_cast<std::int16_t>(std::max(1L, std::lround(thickness)));
        o.slope = clamp16(4096.0 * (o.yTopRight - o.yTopLeft) / std::max(1, right - left));
        o.measuredSpacing = spacing;
        o.splitLeft = o.splitRight = -1;
        if (set.count == 0) {
            o.systemIndex = 0;
        } else {
            const StaffOutline& previous = set.outlines[std::size_t(set.count - 1)];
            o.systemIndex = joinedOnLeft(im, previous, o, s) ? previous.systemIndex
                                                              : static_cast<std::int16_t>(previous.systemIndex + 1);
        }
        set.outlines[std::size_t(set.count++)] = o;
    }
    return set;
}

}  // namespace cx
