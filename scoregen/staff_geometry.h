// Staff line geometry: where the lines of a staff lie on a page. A staff is
// described by its two ends, its top line as a curve through three points and
// its number of lines. Straight staves are answered by arithmetic on the
// record; on a page with a scanned image the lines are modelled once per
// staff as a cubic Bezier curve, tracked in the image and cached in the page
// record, 1024 samples per line.
//
// Coordinates are page-image pixels (page dots at 300 dots per inch in score
// generation), y growing downwards.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace cx {

// One staff of a page layout. Score generation fills one per staff of each
// system it places (so it is also the system staff of the stream emission).
struct StaffGeometry {
    std::int16_t xLeft = 0;
    std::int16_t xRight = 0;
    std::int16_t yTopLeft = 0;     // top line at the left end
    std::int16_t yBottomLeft = 0;  // last line at the left end
    std::int16_t lineCount = 5;
    std::int16_t lineThickness = 1;  // a one-line staff's spacing is 10 x this
    std::int16_t reserved = 0;
    std::int16_t systemNumber = 0;  // system on the page, from 0
    std::int16_t staffNumber = 0;   // the score staff + 1 (its stream)
    std::int16_t xMiddle = 0;       // a point of the top line between the ends
    std::int16_t yMiddle = 0;
    std::int16_t yTopRight = 0;
    std::int16_t staffKind = 0;  // 0 normal, 1 tablature, 2 percussion
    double measuredSpacing = 0.0;  // a line spacing kept with the staff; used when at least 1
    std::int16_t reservedB = 0;
    std::int16_t reservedC = 0;
};

constexpr int kPageStaffSlots = 67;
constexpr int kCachedStaffLines = 6;
constexpr int kStaffLineSamples = 1024;

// A one-bit page image: rows top first, stride bytes each, the leftmost pixel
// of a byte in its lowest bit, a set bit black. Width and height 0: no image.
struct PageImageBits {
    const std::uint8_t* bits = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

// The staff-line part of a page record: the image, its resolution and the
// cached line positions of each staff slot (y minus the staff's yTopLeft).
// Only the first kCachedStaffLines lines of a staff are cached; lookups of
// further lines read the last cached one.
struct PageRecord {
    PageImageBits image;
    int resolution = 300;
    // The scanned page is tracked leniently (up to 640 missed samples).
    bool lenientTracking = false;
    std::array<std::uint8_t, kPageStaffSlots> positionsComputed{};
    std::array<std::uint8_t, kPageStaffSlots> needsAdjustment{};
    // [slot][line][sample], allocated on first use.
    std::vector<std::int16_t> stavePositions;

    std::int16_t* row(int slot, int line);
    void clearPositions();
};

// Passing the page record selects the cached, image-following lookups (a
// scanned page is current); null selects the straight-staff arithmetic.

// Fills the slot's cached lines from the staff record and the page image.
void calculateStavePositions(const StaffGeometry& staff, int slot, PageRecord& page);
// y of a line at x, as an offset from the staff's yTopLeft. Line indexes
// outside the staff read its first or last line.
int staffLineY(const StaffGeometry* staves, int staffIndex, int line, int x, PageRecord* page);
int staffTopLineY(const StaffGeometry* staves, int staffIndex, int x, PageRecord* page);
// The distance between two lines of the staff; a percussion staff takes it
// from another staff of the page, a one-line staff from its line thickness.
double staffLineSpacing(const StaffGeometry* staves, int staffCount, int staffIndex, const PageRecord* page);
// Absolute y of a staff position (normal and tablature staves: 4 the top
// line, 2 per line downwards; percussion staves in quarter spacings).
int staffPositionY(const StaffGeometry* staves, int staffCount, int staffIndex, int x, int position,
                   PageRecord* page);

}  // namespace cx
