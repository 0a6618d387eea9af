/*
 * Finds the staves in a one-bit page image and describes each by its edges, line positions, slope
 * and system. Rows with a long run of ink become lines, evenly spaced lines become staves, and
 * each staff is narrowed to the columns where all its lines have ink. Line heights are then
 * measured again at the left, middle and right, which lets a slightly tilted scan be described.
 * Staves are handled from top to bottom, because each one takes its system number from the staff
 * accepted before it.
 */
#include "render/staff_locator.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace cx {

namespace {

// Outline coordinates are stored in 16 bits, so larger images are refused and computed values are
// clamped to this range.
constexpr int kMaxCoordinate = 32767;
constexpr int kMaxLines = 9;
constexpr int kMinLines = 3;

struct Line {
    int top = 0;     // first row
    int bottom = 0;  // last row
    int left = 0;    // the longest run of its middle row
    int right = 0;
    // May fall between two rows: a line on rows 10 and 11 has its centre at 10.5 and a thickness
    // of 2.
    double centre() const { return (top + bottom) / 2.0; }
    int thickness() const { return bottom - top + 1; }
};

class Image {
public:
    explicit Image(const PageImageBits& b) : b_(b) {}
    int width() const { return b_.width; }
    int height() const { return b_.height; }
    bool ink(int x, int y) const {
        // Pixels outside the image read as blank, which lets the searches below probe past the
        // edges without checks of their own.
        if (x < 0 || y < 0 || x >= b_.width || y >= b_.height) return false;
        // The lowest bit of a byte is its leftmost pixel: x = 10 is bit 2 of the row's second
        // byte.
        return (b_.bits[std::size_t(y) * std::size_t(b_.stride) + std::size_t(x >> 3)] >> (x & 7)) & 1;
    }

private:
    PageImageBits b_;
};

// The longest run of ink in a row, bridging gaps of up to `gap` pixels.
void longestRun(const Image& im, int y, int gap, int& length, int& left, int& right) {
    length = 0;
    left = right = 0;
    int start = -1;
    int lastInk = -1;
    for (int x = 0; x < im.width(); ++x) {
        if (!im.ink(x, y)) continue;
        // With a gap of 2, ink at columns 0 to 9 and 12 to 20 counts as one run of 21, since two
        // blank columns are bridged. A third blank column would start a new run.
        if (start < 0 || x - lastInk - 1 > gap) start = x;
        lastInk = x;
        if (lastInk - start + 1 > length) {
            length = lastInk - start + 1;
            left = start;
            right = lastInk;
        }
    }
}

// The row at which a line runs between columns xa and xb: the mean of the
// rows near its centre that are inked over most of those columns.
double localLineY(const Image& im, double centre, int reach, int xa, int xb) {
    xa = std::max(xa, 0);
    xb = std::min(xb, im.width());
    if (xb <= xa) return centre;
    // Asks for ink in six tenths of the columns, so 32 columns need 19. Small breaks are
    // tolerated, and a stem or note crossing the window does not count as a line.
    const int needed = std::max(1, (xb - xa) * 6 / 10);
    double sum = 0;
    int rows = 0;
    const int c = static_cast<int>(std::lround(centre));
    for (int y = c - reach; y <= c + reach; ++y) {
        int count = 0;
        for (int x = xa; x < xb; ++x) count += im.ink(x, y);
        if (count >= needed) {
            sum += y;
            ++rows;
        }
    }
    // When no row qualifies, the line's overall centre stands in, so the caller gets a usable
    // height even where the ink is broken.
    return rows ? sum / rows : centre;
}

// Merges consecutive rows with a long enough run into one line. The scan goes downwards, so the
// lines come out sorted by height, as groupStaves needs. An image 1200 wide and 1500 high asks for
// runs of 200 pixels and drops bands thicker than 6 rows.
std::vector<Line> findLines(const Image& im) {
    const int minRun = std::max(16, im.width() / 6);
    const int maxThickness = std::max(3, im.height() / 250);
    std::vector<Line> lines;
    int runTop = -1;
    auto close = [&](int lastRow) {
        if (runTop < 0) return;
        Line l{runTop, lastRow, 0, 0};
        if (l.thickness() <= maxThickness) {
            int length = 0;
            longestRun(im, (l.top + l.bottom) / 2, 2, length, l.left, l.right);
            lines.push_back(l);
        }
        runTop = -1;
    };
    for (int y = 0; y < im.height(); ++y) {
        int length = 0, left = 0, right = 0;
        longestRun(im, y, 2, length, left, right);
        if (length >= minRun) {
            if (runTop < 0) runTop = y;
        } else {
            close(y - 1);
        }
    }
    // Closes a line that reaches the last row, which no following blank row would end.
    close(im.height() - 1);
    return lines;
}

bool overlapping(const Line& a, const Line& b) {
    const int overlap = std::min(a.right, b.right) - std::max(a.left, b.left);
    const int shorter = std::min(a.right - a.left, b.right - b.left);
    // Overlap of half the shorter line is enough. Columns 0 to 100 and 60 to 200 share 40, less
    // than 50, so they do not belong together.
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
            // The lower limit rejects two halves of one split line, the upper one the jump to the
            // next staff.
            if (!overlapping(last, lines[j]) || gap < last.thickness() + 2 || gap > maxSpacing) break;
            if (group.size() == 1) {
                // The first gap sets the spacing and later gaps may differ by a fifth, or by 1.5
                // rows if that is more. At spacing 10 a gap of 12 is accepted and 13 ends the
                // group.
                spacing = gap;
            } else if (std::abs(gap - spacing) > std::max(1.5, spacing * 0.2)) {
                break;
            }
            group.push_back(lines[j]);
        }
        if (group.size() >= std::size_t(kMinLines)) {
            staves.push_back(std::move(group));
            // Continues after the staff, so no line is used twice. On failure only the first line
            // is given up, so a stray line above a staff does not cost the staff itself.
            i = j;
        } else {
            ++i;
        }
    }
    return staves;
}

// The widest stretch of columns at which every line of the staff has ink.
bool staffExtent(const Image& im, const std::vector<Line>& staff, int spacing, int& left, int& right) {
    int from = im.width(), to = -1;
    for (const Line& l : staff) {
        from = std::min(from, l.left);
        to = std::max(to, l.right);
    }
    // Each line may stray a third of the spacing from its rows and still count, which allows for
    // tilt. At spacing 10 that is 3 rows, and blanks of up to 5 columns are bridged.
    const int reach = std::max(1, spacing / 3);
    auto allInked = [&](int x) {
        for (const Line& l : staff) {
            bool found = false;
            for (int y = l.top - reach; y <= l.bottom + reach && !found; ++y) found = im.ink(x, y);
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
bool joinedOnLeft(const Image& im, const StaffOutline& upper, const StaffOutline& lower, int spacing) {
    const int yFrom = upper.yBottomLeft;
    const int yTo = lower.yTopLeft;
    // Without a gap between the staves there is nothing to cross, so they count as joined.
    if (yTo <= yFrom) return true;
    const int centre = std::min(upper.xLeft, lower.xLeft);
    for (int x = centre - 3 * spacing; x <= centre + 3 * spacing; ++x) {
        int gapRun = 0;
        bool joined = true;
        for (int y = yFrom; y <= yTo && joined; ++y) {
            gapRun = im.ink(x, y) ? 0 : gapRun + 1;
            // One blank pixel in a column is forgiven, two in succession break the join.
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
    // The stride is in bytes, so eight times it must cover the width, or ink would read beyond a
    // row's own bytes.
    if (!bits.bits || bits.width <= 0 || bits.height <= 0 || bits.width > kMaxCoordinate ||
        bits.height > kMaxCoordinate || bits.stride * 8 < bits.width)
        return set;
    const Image im(bits);
    const std::vector<Line> lines = findLines(im);
    const int maxSpacing = std::max(8, im.height() / 20);
    for (const std::vector<Line>& staff : groupStaves(lines, maxSpacing)) {
        if (set.count >= kMaxStaffOutlines) break;
        const int n = static_cast<int>(staff.size());
        // A group has at least three lines, so the divisor is at least 2.
        const double spacing = (staff.back().centre() - staff.front().centre()) / (n - 1);
        const int s = std::max(1, static_cast<int>(std::lround(spacing)));
        int left = 0, right = 0;
        // Too narrow a staff is skipped before it is counted, so the next one is compared with the
        // last staff accepted.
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
        // Slope is in 1/4096 row per column and positive when the right end is lower: 10 rows over
        // 1000 columns give 41.
        o.slope = clamp16(4096.0 * (o.yTopRight - o.yTopLeft) / std::max(1, right - left));
        o.measuredSpacing = spacing;
        o.splitLeft = o.splitRight = -1;
        if (set.count == 0) {
            o.systemIndex = 0;
        } else {
            // A join to the staff above keeps its system number, otherwise the number goes up by
            // one.
            const StaffOutline& previous = set.outlines[std::size_t(set.count - 1)];
            o.systemIndex = joinedOnLeft(im, previous, o, s) ? previous.systemIndex
                                                              : static_cast<std::int16_t>(previous.systemIndex + 1);
        }
        set.outlines[std::size_t(set.count++)] = o;
    }
    return set;
}

}  // namespace cx
