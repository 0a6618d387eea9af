// The state one call of the score page drawing shares with the drawers of the
// record kinds: the kind of pass, the page record, the staff row being drawn
// with its geometry and colours, the current x, and the per-voice state of
// notes and spanners. Made at the start of drawScorePage and gone at its end.
//
// Protocol for a record drawer (drawX(PageDrawState&, record, offset)):
// - countsOnly(): the record only takes its indices: skipRecord() (page-record
//   index) and takeIndex() (drawn-symbol index), both done by countRecord();
//   nothing is drawn and x stays.
// - Otherwise place x with placeRecordX() (the page record's box when the page
//   has boxes), draw, add the record's drawn-symbol entry with addEntry() and
//   move x on.
// - The page-unit drawing operations do nothing while the drawing only
//   measures; the drawers need not test for it.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "render/barline_drawing.h"
#include "render/note_drawing.h"
#include "render/page_record_view.h"
#include "render/score_view_metrics.h"
#include "render/text_drawing.h"
#include "score/staff_streams.h"

namespace cx {

struct RenderState;
struct ScoreModel;

// The last key signature drawn on a staff of the page, and the staff row
// (row counter) of the staff's last key record, shown or hidden.
struct StaffKeyMemory {
    int count = -1;  // -1 none
    bool sharps = false;
    int row = -1;
};

// The record that took the page-record index before the one being placed.
struct PreviousRecord {
    const std::uint8_t* record = nullptr;
    int drawnIndex = -1;  // -1: it took no drawn-symbol index
    int row = -1;
};

struct PageDrawState {
    PageDrawState(RenderState& state, ScoreModel& score, int number) : rs(state), model(score), pageNumber(number) {}

    // What the page is drawn with and from: the drawing's state and tables,
    // the score (a page text whose stored box is corrected writes its new x
    // back into its record) and the number of the page drawn.
    RenderState& rs;
    ScoreModel& model;
    int pageNumber;

    // The call.
    int originX = 0;
    int originY = 0;
    bool printing = false;
    bool measure = false;
    bool performance = false;
    // A pass with the counting flag draws background, staff lines, bar
    // numbers, barlines and page texts and only counts the other records; a
    // pass with the symbol flag draws those others and only counts the first
    // kind; a pass with neither draws everything.
    bool countingPass = false;
    bool symbolPass = false;
    // The page colour (0x00BBGGRR).
    std::uint32_t pageColour = 0xFFFFFF;
    // Page width in page units (0 when unknown).
    double pageWidth = 0;

    // The page record and the index into its boxes.
    PageRecordView page;
    int recordIndex = 0;
    PreviousRecord previous;

    // Record encoding version of the streams.
    int recordVersion = 5;

    // Where each staff's part of the page starts and ends, and how far the walk got.
    std::array<int, kStaffSlots> nextOffset{};
    std::array<int, kStaffSlots> endOffset{};

    // The walk over systems and staff rows.
    int rowCounter = 0;
    int systemIndex = 0;
    double nextRowTop = 60;
    double rowLeftX = 60;
    double rowWidth = 600;
    double systemTop = 0;
    bool systemStaffDrawn = false;
    bool afterHiddenStaff = false;

    // The staff row being drawn.
    int staff = 0;
    std::span<const std::uint8_t> stream;
    int u = 6;             // staff space unit
    double spacing = 6;    // line spacing
    int lineCount = 5;
    double height = 24;
    double top = 60;       // top line, page units down the page
    bool tablature = false;
    bool hiddenStaff = false;
    bool rowDrawn = true;
    bool rowStarted = false;
    bool rowHasRecords = false;
    double x = 0;
    double anchorX = 0;        // anchor of staff texts
    double prevBarlineX = 0;
    double snappedX = 0;
    int barlineColumn = 0;     // barlines so far in this staff row
    int lastBarStyle = -1;
    // The last symbol of the row that stands on the staff (a note, rest,
    // clef, signature or barline; texts and lines do not count): its
    // drawn-symbol index (-1 none yet) and whether it is a barline.
    int rowLastSymbol = -1;
    bool rowLastSymbolIsBarline = false;
    double lineLeft = 0;
    double lineRight = 0;

    // Colours (palette indices).
    int rowColour = 7;
    int colour = 7;            // of the record being drawn
    bool highlighted = false;
    int hintColour = 3;

    // Clefs, key and time signatures.
    int currentClefType = 1;
    std::array<StaffKeyMemory, kStaffSlots> keys{};

    // Notes and spanners.
    VoiceNoteState voices;
    std::unique_ptr<BeamGroupBuffers> beams;

    // A repeat ending waiting for the barlines of its bars.
    OpenRepeatEnding repeatEnding;

    // A page text's stored box was corrected in this pass (another pass follows).
    bool pageTextCorrected = false;
    // Rows queued for their joins and labels at the end of the pass.
    std::deque<JoinedRowRecord> joinedRows;
    // Coda gaps of the system being drawn, cleared at its end.
    std::vector<CodaGap> codaGaps;
    // The row's chord symbols, drawn at its end clear of what the row's
    // notes, rests, beams and tuplets reach up to.
    std::vector<PendingChordSymbol> pendingChords;
    std::vector<RowReach> rowReaches;

    // Helpers for the record drawers.
    bool countsOnly() const;
    // Middle of the staff, page units down the page.
    double middle() const { return top + height / 2; }
    double bottomLine() const { return top + height; }
    // Takes the page-record index as placing would, without placing.
    void skipRecord();
    // Takes the drawn-symbol index of the record at the offset without drawing it.
    int takeIndex(int offset) const;
    // Both of the above.
    void countRecord(int offset);
    // x of the record from its page-record box (x stays on a page without boxes).
    double placeRecordX(const std::uint8_t* record, double x);
    int addEntry(double left, double right, double topY, double bottomY, int row, int offset) const;
};

}  // namespace cx
