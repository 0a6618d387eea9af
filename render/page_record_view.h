// The current page's record as the page drawing reads it: the symbol boxes of
// a read or generated page (none on a page the drawing spaces itself), the
// row boxes, the scale factors that turn stored values into page units and
// whether the page could not be read for editing.
#pragma once

#include <vector>

#include "render/page_record_positions.h"

namespace cx {

struct DrawnSymbolTable;
struct ScoreViewMetrics;
struct ScoreViewServices;

struct PageRowBox {
    int left = 0;
    int right = 0;
    // The row's drift: y change per 4096 units of x, y down the page.
    int slope = 0;
};

struct PageRecordView {
    // The symbol boxes with the box scale in percent (a box value x box scale
    // / 100 gives page units). Changes made through takeRecordX go back into
    // the page record.
    PageRecordBoxes boxes;
    // Left and right of each staff row of the page record.
    std::vector<PageRowBox> rowBoxes;
    // Turns the position fields of page texts and row-start records into page units.
    double positionScale = 1.0;
    // Multiplies the offsets of staff texts, chord symbols and wedges.
    double staffTextScale = 1.0;
    // 127 / the page image's horizontal resolution in dots per inch: turns
    // page-record values into the units of the records' position fields.
    double dotScale = 1.0;
    // A scanned page that was not fully read (message 10043 instead of 10044).
    bool notEditable = false;

    bool hasBoxes() const { return !boxes.boxes.empty() && boxes.hasStaves; }
    // The width of a row's box in page units (0 when the record has no such row).
    double rowBoxWidth(int row) const;
    double rowBoxLeft(int row) const;
    double rowBoxRight(int row) const;
};

// The current page's record: the page store's layout of the current page
// (boxes only when it was read), unless the score view's services supply it.
PageRecordView currentPageRecordView(const ScoreViewServices& services, const ScoreViewMetrics& view);

// The duration stored in the current page's record for the symbol drawn at a
// staff's stream offset (seconds at 100 quarter notes a minute), found
// through the drawn-symbol table; 0 when the symbol is not on the page as
// last drawn, the page has no record, or none is stored.
float storedSymbolDuration(const DrawnSymbolTable& table, int staff, int offset);

}  // namespace cx
