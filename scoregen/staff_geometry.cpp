/*
 * Works out where staff lines run on a scanned page and turns staff positions into page rows. The
 * first staffLineY read of a slot runs calculateStavePositions, which lays a curve through the
 * staff's left, middle and right points, follows the black pixels near it and stores the samples
 * in the PageRecord. Later reads use those samples until clearPositions drops the flags. Samples
 * are offsets from yTopLeft, so a caller must add that back to get a page row, as staffPositionY
 * does.
 */
#include "scoregen/staff_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/debug_stream.h"

namespace cx {

// The buffer for all slots is allocated zeroed on first use and not resized here afterwards, so
// the tracking code can hold one line's pointer while asking for another. Slot and line are not
// checked; callers clamp them first.
std::int16_t* PageRecord::row(int slot, int line) {
    if (stavePositions.empty())
        stavePositions.assign(static_cast<std::size_t>(kPageStaffSlots) * kCachedStaffLines * kStaffLineSamples, 0);
    const std::size_t index = (static_cast<std::size_t>(slot) * kCachedStaffLines + static_cast<std::size_t>(line)) *
                              kStaffLineSamples;
    return stavePositions.data() + index;
}

// Only the flags are reset; the old samples stay in the buffer until the next staffLineY read
// recomputes the slot.
void PageRecord::clearPositions() {
    positionsComputed.fill(0);
    needsAdjustment.fill(0);
}

namespace {

bool validSlot(int slot) { return slot >= 0 && slot < kPageStaffSlots; }

int cachedLineCount(const StaffGeometry& s) {
    return std::clamp<int>(s.lineCount, 1, kCachedStaffLines);
}

// The lowest bit of a byte is its leftmost pixel. There is no bounds check, so x and y must
// already lie inside the image.
bool blackPixel(const PageImageBits& image, int x, int y) {
    const std::uint8_t b = image.bits[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.stride) +
                                      static_cast<std::size_t>(x >> 3)];
    return (b >> (x & 7)) & 1;
}

// The halving of a sum that rounds an odd sum up.
int halfRoundedUp(int sum) { return (sum + (sum & 1)) / 2; }

}  // namespace

// Fills the slot in three passes: model curve, pixel tracking, then a check of the gaps between
// lines that can throw the tracking away.
void calculateStavePositions(const StaffGeometry& r, int slot, PageRecord& page) {
    if (!validSlot(slot)) return;
    const int lines = cachedLineCount(r);
    const double step = (r.xRight - r.xLeft) / 1024.0;

    // The top line as a cubic Bezier curve through the middle point.
    int gx = static_cast<int>(std::trunc(r.xLeft / 2.0 + r.xMiddle / 2.0));
    // The inner control points are kept strictly inside the ends, so x moves forward at both ends
    // of the curve.
    if (gx <= r.xLeft) gx = r.xLeft + 1;
    int hx = static_cast<int>(std::trunc(r.xRight / 2.0 + r.xMiddle / 2.0));
    if (hx >= r.xRight) hx = r.xRight - 1;
    const int c = r.yMiddle - (r.yTopLeft + r.yTopRight) / 2;
    // Control points a third of the sag beyond the middle make the curve pass through it: ends at
    // 100 and middle at 110 give c = 10 and e = 113, and halfway 0.25 * 100 + 0.75 * 113 = 109.75.
    const int e = r.yMiddle - static_cast<int>(std::trunc(-0.333333 * c));
    const double px[4] = {static_cast<double>(r.xLeft), static_cast<double>(gx), static_cast<double>(hx),
                          static_cast<double>(r.xRight)};
    const double py[4] = {static_cast<double>(r.yTopLeft), static_cast<double>(e), static_cast<double>(e),
                          static_cast<double>(r.yTopRight)};

    std::int16_t* top = page.row(slot, 0);
    int next = 0;
    int lastWritten = -1;
    // Runs slightly past t = 1 because truncated x values could otherwise stop short of the last
    // samples.
    for (int k = 1; k / 1024.0 <= 1.01; ++k) {
        const double t = k / 1024.0;
        const double u = 1.0 - t;
        const double w[4] = {u * u * u, 3 * t * u * u, 3 * t * t * u, t * t * t};
        const double wx = w[0] * px[0] + w[1] * px[1] + w[2] * px[2] + w[3] * px[3];
        const double wy = w[0] * py[0] + w[1] * py[1] + w[2] * py[2] + w[3] * py[3];
        const auto x = static_cast<std::int16_t>(static_cast<int>(std::trunc(wx)));
        const int z = static_cast<int>(std::trunc(wy)) - r.yTopLeft;
        // A staff without width maps every point onto the first samples.
        const double v = step > 0.0 ? (x - r.xLeft) / step : 0.0;
        // One curve point may cover several samples, so every index from the last one filled up to
        // v takes its height.
        for (int i = std::max(next, 0); i <= v && i < kStaffLineSamples; ++i) {
            top[i] = static_cast<std::int16_t>(z);
            lastWritten = i;
        }
        const double last = std::clamp(std::trunc(v), -1.0, static_cast<double>(kStaffLineSamples));
        next = static_cast<int>(last) + 1;
    }
    const std::int16_t tail = lastWritten >= 0 ? top[lastWritten] : 0;
    for (int i = lastWritten + 1; i < kStaffLineSamples; ++i) top[i] = tail;
    std::vector<std::int16_t> model(top, top + kStaffLineSamples);

    const double s = r.lineCount > 1 ? static_cast<double>(r.yBottomLeft - r.yTopLeft) / (r.lineCount - 1)
                                     : 10.0 * r.lineThickness;
    // With a spacing below one pixel there is nothing to track; the slot stays unmarked, so the
    // next read computes it again.
    if (s < 1.0) return;

    // The lower lines must be laid out before tracking starts, since they copy the top line's
    // curve at multiples of the left edge spacing.
    for (int j = 1; j < lines; ++j) {
        std::int16_t* line = page.row(slot, j);
        const int offset = static_cast<int>(std::trunc(j * s));
        for (int i = 0; i < kStaffLineSamples; ++i) line[i] = static_cast<std::int16_t>(offset + top[i]);
    }

    page.needsAdjustment[static_cast<std::size_t>(slot)] = 0;
    const PageImageBits& image = page.image;
    const bool haveImage = image.bits != nullptr && image.width > 0 && image.height > 0 && image.stride > 0;
    const int reach = static_cast<int>(std::trunc(2 * s));
    const int missLimit = page.lenientTracking ? 640 : 128;

    for (int j = 0; j < lines; ++j) {
        std::int16_t* line = page.row(slot, j);
        int tracked = line[0] + r.yTopLeft;
        int notFound = 0;
        int previousModel = 0;
        for (int i = 0; i < kStaffLineSamples; ++i) {
            const int xs = static_cast<int>(std::trunc(i * step)) + r.xLeft;
            const int modelY = line[i] + r.yTopLeft;
            int d = std::abs(tracked - modelY);
            // The search height follows the drift from the model; when there is almost none, a
            // resolution of 300 gives 6 rows at the first sample and 1 afterwards.
            if (d < 2) d = i == 0 ? page.resolution / 50 : page.resolution / 200;
            // A third of the spacing at most, so the search cannot reach the neighbouring line.
            if (d > s / 3) d = static_cast<int>(std::trunc(s / 3));

            int largest = 0, firstRow = 0, lastRow = 0;
            bool anyRow = false;
            if (haveImage) {
                for (int y = tracked - d; y <= tracked + d; ++y) {
                    if (y < 0 || y >= image.height) continue;
                    int rowBest = 0, run = 0, gap = 0;
                    for (int x = xs - reach; x <= xs + reach; x += 2) {
                        if (x < 0 || x >= image.width) continue;
                        if (blackPixel(image, x, y)) {
                            run += 2;
                            // A single white probe is forgiven, so a small break in the print does
                            // not end the run; two in a row do.
                            gap = 0;
                        } else if (++gap > 1) {
                            run = 0;
                        }
                        rowBest = std::max(rowBest, run);
                        // Stopping at the first value above 2 * s makes all rows of a solid line
                        // tie, so firstRow to lastRow measures its thickness. With s = 20 each
                        // such row stops at 42.
                        if (rowBest > 2 * s) break;
                    }
                    if (!anyRow || rowBest > largest) {
                        largest = rowBest;
                        firstRow = lastRow = y;
                        anyRow = true;
                    } else if (rowBest == largest) {
                        lastRow = y;
                    }
                }
            }
            // Without an image every sample counts as a miss.
            if (largest < s / 2) ++notFound;
            // A long run no thicker than the staff line is taken as the line, and its middle row
            // becomes the new position. Otherwise the position moves in parallel with the model.
            if (largest > 2 * s && lastRow - firstRow <= r.lineThickness) tracked = halfRoundedUp(firstRow + lastRow);
            else if (i > 0) tracked += modelY - previousModel;
            // Drift of more than one spacing means another line or symbol was followed, so
            // tracking restarts from the model.
            if (std::abs(tracked - modelY) > s) tracked = modelY;
            line[i] = static_cast<std::int16_t>(tracked - r.yTopLeft);
            previousModel = modelY;
        }
        if (notFound > missLimit) page.needsAdjustment[static_cast<std::size_t>(slot)] = 1;
    }

    if (r.lineCount != 1) {
        bool failed = false;
        for (int j = 0; j + 1 < lines && !failed; ++j) {
            const std::int16_t* a = page.row(slot, j);
            const std::int16_t* b = page.row(slot, j + 1);
            long sum = 0;
            for (int i = 0; i < kStaffLineSamples; ++i) sum += b[i] - a[i];
            const long avg = sum / kStaffLineSamples;
            for (int i = 0; i < kStaffLineSamples; ++i) {
                const long diff = b[i] - a[i];
                // With an average gap of 20, a gap of 28 only marks the slot for adjustment
                // (limits 13 and 26), while 31 rejects the tracking (limits 10 and 30).
                if (diff < avg / 2 || diff > (3 * avg) / 2 || diff < s / 3 || diff > 2 * s) {
                    failed = true;
                    break;
                }
                if (diff < (2 * avg) / 3 || diff > (4 * avg) / 3) page.needsAdjustment[static_cast<std::size_t>(slot)] = 1;
            }
        }
        if (failed) {
            // One bad gap discards the tracking of all lines, so the set stays evenly spaced.
            for (int j = 0; j < lines; ++j) {
                std::int16_t* line = page.row(slot, j);
                const int offset = static_cast<int>(std::trunc(j * s));
                for (int i = 0; i < kStaffLineSamples; ++i) line[i] = static_cast<std::int16_t>(offset + model[i]);
            }
            page.needsAdjustment[static_cast<std::size_t>(slot)] = 1;
        }
    }

    page.positionsComputed[static_cast<std::size_t>(slot)] = 1;
    char text[48];
    std::snprintf(text, sizeof text, "Calculated stave %d positions\n", slot);
    outputDebugString(text);
}

int staffLineY(const StaffGeometry* staves, int staffIndex, int line, int x, PageRecord* page) {
    const StaffGeometry& s = staves[staffIndex];
    if (page == nullptr || !validSlot(staffIndex)) {
        if (s.lineCount <= 1) return 0;
        return static_cast<int>(std::trunc(static_cast<double>(s.yBottomLeft - s.yTopLeft) / (s.lineCount - 1) * line));
    }
    if (!page->positionsComputed[static_cast<std::size_t>(staffIndex)]) calculateStavePositions(s, staffIndex, *page);
    const int width = s.xRight - s.xLeft;
    int sample = 0;
    if (width > 0) {
        const double v = std::trunc((x - s.xLeft) / (width / 1024.0));
        // An x beyond either end of the staff reads the end sample.
        sample = static_cast<int>(std::clamp(v, 0.0, static_cast<double>(kStaffLineSamples - 1)));
    }
    line = std::clamp(line, 0, cachedLineCount(s) - 1);
    return page->row(staffIndex, line)[sample];
}

int staffTopLineY(const StaffGeometry* staves, int staffIndex, int x, PageRecord* page) {
    return staffLineY(staves, staffIndex, 0, x, page);
}

// For staffKind 2 the spacing is borrowed from the whole set of staves: first a five-line staff,
// then a measured spacing, then the first staff with two or more lines, and last a twelfth of the
// resolution.
double staffLineSpacing(const StaffGeometry* staves, int staffCount, int staffIndex, const PageRecord* page) {
    const StaffGeometry& s = staves[staffIndex];
    if (s.staffKind != 2) {
        if (s.lineCount > 1) return static_cast<double>(s.yBottomLeft - s.yTopLeft) / (s.lineCount - 1);
        return 10.0 * s.lineThickness;
    }
    for (int i = 0; i < staffCount; ++i)
        if (staves[i].lineCount == 5 && staves[i].yBottomLeft >= staves[i].yTopLeft)
            return static_cast<double>(staves[i].yBottomLeft - staves[i].yTopLeft) / 4;
    for (int i = 0; i < staffCount; ++i)
        if (staves[i].measuredSpacing >= 1.0) return staves[i].measuredSpacing;
    for (int i = 0; i < staffCount; ++i) {
        const StaffGeometry& o = staves[i];
        if (o.lineCount < 2) continue;
        const double h = o.yBottomLeft - o.yTopLeft;
        // Two lines count as two spaces apart, hence the half.
        return o.lineCount == 2 ? h * 0.5 : h / (o.lineCount - 1);
    }
    return (page != nullptr ? page->resolution : 300) / 12;
}

// Positions grow downwards and 4 is the top line. Normally two steps make a line gap, so a
// five-line staff ends at 12; with staffKind 2 four steps do.
int staffPositionY(const StaffGeometry* staves, int staffCount, int staffIndex, int x, int position,
                   PageRecord* page) {
    const StaffGeometry& s = staves[staffIndex];
    const double h = staffLineSpacing(staves, staffCount, staffIndex, page) * 0.5;
    const int e = s.lineCount;
    auto lineAt = [&](int n) { return staffLineY(staves, staffIndex, n, x, page); };
    int y;
    if (s.staffKind != 2) {
        if (position < 4) {
            // Outside the staff there are no samples to read, so the outermost line is extended by
            // half spacings.
            y = s.yTopLeft + lineAt(0) - static_cast<int>(std::trunc(h * (4 - position)));
        } else if (position > 2 * e + 2) {
            y = s.yTopLeft + lineAt(e - 1) + static_cast<int>(std::trunc(h * (position - 2 * e - 2)));
        } else if (position % 2 == 0) {
            y = s.yTopLeft + lineAt((position - 4) / 2);
        } else {
            const int f = lineAt((position - 4) / 2 + 1);
            const int g = lineAt((position - 4) / 2);
            y = s.yTopLeft + halfRoundedUp(f + g);
        }
    } else {
        // The shift puts position 8 at the middle of one, two or three lines alike; two lines fall
        // on 6 and 10.
        const int d = e == 1 ? position - 4 : e == 2 ? position - 2 : position;
        if (d < 4) {
            y = s.yTopLeft + lineAt(0) - static_cast<int>(std::trunc(h * (4 - d)));
        } else if (d > 4 * e) {
            y = s.yTopLeft + lineAt(e - 1) + static_cast<int>(std::trunc(h * (d - 4 * e)));
        } else {
            const int n = (d - 4) / 4;
            const int rem = (d - 4) % 4;
            if (rem == 0) {
                y = s.yTopLeft + lineAt(n);
            } else {
                const double w = rem == 1 ? 0.75 : rem == 2 ? 0.5 : 0.25;
                y = static_cast<int>(std::trunc(w * lineAt(n) + s.yTopLeft + (1 - w) * lineAt(n + 1) + 0.5));
            }
        }
    }
    // Positions far outside the staff are held on the page; the lower limit applies only when the
    // image height is known.
    if (y < 0) y = 0;
    if (page != nullptr && page->image.height > 0 && y >= page->image.height) y = page->image.height - 1;
    return y;
}

}  // namespace cx
