#include "render/text_drawing.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "render/colour_tables.h"
#include "render/display_switches.h"
#include "render/drawn_symbol_table.h"
#include "render/glyph_drawing.h"
#include "render/note_drawing.h"
#include "render/page_box_fill.h"
#include "render/page_draw_state.h"
#include "render/page_unit_drawing.h"
#include "render/record_drawing_support.h"
#include "render/render_state.h"
#include "render/rich_text.h"
#include "render/score_page_drawing.h"
#include "score/chord_symbol.h"
#include "score/record_predicates.h"
#include "score/score_model.h"
#include "score/staff_record.h"

namespace cx {

namespace {

constexpr int kLyrics = 1;
constexpr int kRehearsal = 4;
constexpr int kCodaInstruction = 9;
constexpr int kSegnoInstruction = 10;
constexpr int kRepeatEnding = 12;
constexpr int kChordSymbol = 14;
constexpr int kFingering = 15;
constexpr int kCrescendo = 18;
constexpr int kDiminuendo = 19;
constexpr double kConnectorWidth = 0.1;

int read16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }

// Field byte k of a text record, counted as in the layout with a 16-bit
// length (one byte earlier in older records).
struct TextFields {
    const std::uint8_t* record;
    int length;
    int header;
    int index(int k) const { return header + k - 3; }
    bool has(int k) const { return index(k) < length; }
    std::uint8_t at(int k) const { return has(k) ? record[index(k)] : 0; }
};

bool isStaffText(int subtype) {
    return subtype == 0 || subtype == kLyrics || subtype == kRehearsal || (subtype >= 21 && subtype <= 24);
}

int styleOf(const ScoreTextStyles& s, int subtype) {
    switch (subtype) {
    case 0: return s.miscellaneous;
    case kRehearsal: return s.rehearsal;
    case 21: return s.expression;
    case 22:
    case 6:
    case 7: return s.composer;
    case 23: return s.tempo;
    case 24: return s.barNumber;
    case 5: return s.title;
    case 25: return s.subtitle;
    default: return s.copyright;
    }
}

// Draws text (y up, at its baseline) and returns its width in page units;
// only measures while the drawing measures.
double drawText(const PageDrawState& st, double x, double y, const std::u16string& text, int colour, int style,
                int textId, bool rightAligned = false) {
    if (text.empty()) return 0;
    if (st.measure) return logicalToPageWidth(st.rs, measureMusicGlyph(st.rs, text, style, true, true));
    return logicalToPageWidth(st.rs, drawMusicGlyph(st.rs, x, y, text, colour, style, true, rightAligned, true, textId));
}

// A dotted line from the anchor at the staff middle to the text, for a
// selected text while "Show attachment" is on.
void drawConnector(const PageDrawState& st, double anchorX, double x, double y) {
    if (st.measure || !st.highlighted || !showAttachment(st.rs)) return;
    selectNotationColour(st.rs, kAttachmentColour);
    dottedSegmentPU(st.rs, anchorX, -st.middle(), x - anchorX, -(y - st.middle()), kConnectorWidth);
    selectNotationColour(st.rs, st.colour);
}

void setZeroBoxAt(DrawnSymbolTable& table, int index, double x, double y) {
    if (index < 0 || index > kDrawnSymbolCapacity) return;
    DrawnSymbol& e = table.entries[std::size_t(index)];
    e.left = e.right = std::int16_t(std::clamp(x, -32768.0, 32767.0));
    e.top = e.bottom = std::int16_t(std::clamp(y, -32768.0, 32767.0));
    e.row = -1;
}

void drawPageText(PageDrawState& st, const std::uint8_t* r, int offset, const TextFields& f, int subtype) {
    // Drawn in the passes without the symbol flag, only counted in the
    // others, never drawn in performance mode.
    if (st.symbolPass || st.performance) return st.countRecord(offset);
    const int recordIndex = st.recordIndex;
    st.skipRecord();
    const int index = st.rs.drawnSymbols.count;
    double x = 0;
    double y = 13;
    if (f.has(6)) {
        x = std::max(0.0, std::int16_t(read16(r + f.index(3))) * st.page.positionScale);
        const double scaled = std::int16_t(read16(r + f.index(5))) * st.page.positionScale;
        y = scaled < 0 ? 13 : scaled + 13;
    }
    const ScoreEditorView& editor = st.rs.editor;
    const int colour = index == editor.currentSymbolIndex && index != editor.caretSymbol ? kColourBlack : st.colour;
    const std::u16string text = textRecordText(r, f.length, f.index(7), st.recordVersion);
    const double width = drawText(st, x, -y, text, colour, styleOf(st.rs.scoreTextStyles, subtype), index);
    st.addEntry(x, x + width, y - 13, y + 3, -1, offset);

    // A stored box whose width differs from the drawn text is corrected.
    if (st.measure || st.printing || !st.page.hasBoxes()) return;
    const int count = int(std::min<std::size_t>(st.page.boxes.boxes.size(), kMaxRecordIndex + 1));
    if (recordIndex < 0 || recordIndex >= count) return;
    PageRecordBox& box = st.page.boxes.boxes[std::size_t(recordIndex)];
    const double boxScale = st.page.boxes.boxScalePercent > 0 ? st.page.boxes.boxScalePercent : 100.0;
    const int drawn = int(std::trunc(width * 100 / boxScale));
    const int stored = box.right - box.left;
    if (std::abs(stored - drawn) < 4) return;
    const double dotScale = st.page.dotScale > 0 ? st.page.dotScale : 1.0;
    const double pageRight = st.model.gPageWidth / dotScale;
    const double L = box.left;
    const double R = pageRight - box.right;
    if (1.5 * L < R) {
        box.right = box.left + drawn;
        return;
    }
    if (L > 1.5 * R) {
        box.left = box.right - drawn;
    } else {
        const int difference = drawn - stored;
        box.left -= difference / 2;
        box.right = box.left + drawn;
    }
    box.left = std::max(0, box.left);
    // The new left goes back into the record's x field, and the page is drawn again.
    const auto stream = st.model.stream(st.staff);
    if (f.has(4) && offset >= 0 && std::size_t(offset + f.index(4)) < stream.size()) {
        const int stored16 = int(std::trunc(box.left * dotScale));
        stream[std::size_t(offset + f.index(3))] = std::uint8_t(stored16 & 0xFF);
        stream[std::size_t(offset + f.index(4))] = std::uint8_t((stored16 >> 8) & 0xFF);
    }
    st.pageTextCorrected = true;
}

void drawStaffText(PageDrawState& st, const std::uint8_t* r, int offset, const TextFields& f, int subtype) {
    const int index = st.rs.drawnSymbols.count;
    const double scale = st.page.staffTextScale;
    const double dx = signMagnitude8(f.at(3)) * scale;
    const double dy = signMagnitude8(f.at(4)) * scale;
    const double x = st.anchorX + dx;
    double y = st.middle() - dy;
    if (subtype == kLyrics && dy < 0) y += 1;
    const std::u16string text = textRecordText(r, f.length, f.index(5), st.recordVersion);
    const double width = drawText(st, x, -y, text, st.colour, styleOf(st.rs.scoreTextStyles, subtype), index);
    if (subtype == kRehearsal && !st.measure) frameRectPU(st.rs, x - 6, -(y + 6), width + 8, 26);
    st.addEntry(x, x + width, y - 13, y + 3, st.rowCounter, offset);
    drawConnector(st, st.anchorX, x, y);
}

void drawRepeatInstruction(PageDrawState& st, const std::uint8_t* r, int offset, const TextFields& f, int subtype) {
    const int index = st.rs.drawnSymbols.count;
    const double scale = st.page.staffTextScale;
    const double x = st.anchorX + signMagnitude8(f.at(3)) * scale;
    const double y = st.middle() - signMagnitude8(f.at(4)) * scale;
    const std::u16string text = textRecordText(r, f.length, f.index(5), st.recordVersion);
    const int style = styleOf(st.rs.scoreTextStyles, subtype);
    const bool draws = !st.measure;
    double left = x, right = x, top = y, bottom = y + 18;
    if (subtype == kCodaInstruction) {
        if (draws) drawGlyphIfVisible(st.rs, "coda", x, -(y + 18), false, -1);
        right = x + 20;
        if (text.find(u"To") != std::u16string::npos) {
            // "To Coda" precedes its sign, ending 2 before it.
            const double width = drawText(st, x - 2, -(y + 18), text, st.colour, style, index, true);
            left = x - 2 - width;
        } else {
            const double width = drawText(st, x + 27, -(y + 18), text, st.colour, style, index);
            right = std::max(right, x + 27 + width);
        }
        top = y;
        bottom = y + 18 + 3;
    } else if (text.empty()) {
        if (draws) drawGlyphIfVisible(st.rs, "segno", x, -(y + 18), false, -1);
        right = x + 20;
    } else {
        const double width = drawText(st, x + 2, -y, text, st.colour, style, index);
        right = x + 2 + width;
        top = y - 13;
        bottom = y + 3;
    }
    st.addEntry(left, right, top, bottom, st.rowCounter, offset);
    drawConnector(st, st.anchorX, x, y);
}

void drawRepeatEnding(PageDrawState& st, const std::uint8_t* r, int offset, const TextFields& f) {
    const int index = st.rs.drawnSymbols.count;
    const double x = st.prevBarlineX == st.rowLeftX ? st.rowLeftX + 4 * st.u : st.prevBarlineX;
    const double height = -signMagnitude8(f.at(4)) * st.page.staffTextScale;
    const double y = st.middle() + height;
    const std::u16string text = textRecordText(r, f.length, f.index(6), st.recordVersion);
    if (!st.measure) pixelLineV(st.rs, x, y, y + 10);
    const double width = drawText(st, x + 2, -(y + 10), text, st.colour, st.rs.scoreTextStyles.repeatEnding, index);
    st.addEntry(x, std::max(x + 2 + width, x + 40), y, y + 10, st.rowCounter, offset);
    OpenRepeatEnding& ending = st.repeatEnding;
    ending.staff = st.staff;
    ending.barsLeft = f.at(5);
    ending.height = height;
    ending.colour = st.colour;
}

struct ChordSymbolBox {
    double left = 0, right = 0, top = 0, bottom = 0;
};

// A text's width in page units, measured without drawing.
double measuredWidth(const PageDrawState& st, const std::u16string& text, int style) {
    if (text.empty()) return 0;
    return logicalToPageWidth(st.rs, measureMusicGlyph(st.rs, text, style, true, true));
}

// Lays out a chord record at (x, y): its fret diagram with the grid's
// bottom at y and the name over it, or the name alone on the baseline y.
// With draw set it is drawn in the colour (textId: its drawn-symbol index).
ChordSymbolBox layOutChordSymbol(const PageDrawState& st, const std::uint8_t* r, double x, double y, int colour,
                                 int textId, bool draw) {
    const int version = st.recordVersion;
    const double s = st.u / 1.4;  // fret spacing
    const double g = st.u / 1.2;  // string spacing
    ChordSymbolBox box{x, x, y, y};
    double nameX = x, nameY = y;
    bool diagram = false;
    if (chordShowsDiagram(r, version)) {
        FretDiagram d;
        decodeFretDiagram(r, version, d);
        diagram = true;
        const double gridTop = snapToPixelY(st.rs.view, y - 5 * s);
        const double line = st.printing ? 0.7 : 1.0;
        const double gridWidth = 5 * g;
        if (draw) {
            for (int i = 0; i < 6; ++i) fillPageBox(st.rs, x, gridTop + i * s, x + gridWidth + line, gridTop + i * s + line);
            for (int i = 0; i < 6; ++i) fillPageBox(st.rs, x + i * g, gridTop, x + i * g + line, gridTop + 5 * s + 1);
            const double radius = g / 5;
            for (int i = 0; i < 6; ++i) {
                const int v = d.strings[std::size_t(i)];
                const double sx = x + i * g + line / 2;
                if (v == 0) {
                    circlePU(st.rs, sx, -(gridTop - 3 * s / 4), radius, line);
                } else if (v == 7) {
                    const double cy = gridTop - s / 2;
                    const double half = 2 * g / 5;
                    lineFromToPU(st.rs, sx - half, -(cy - half), sx + half, -(cy + half), line);
                    lineFromToPU(st.rs, sx - half, -(cy + half), sx + half, -(cy - half), line);
                } else {
                    filledCirclePU(st.rs, sx, -(gridTop + (v - 1) * s + s / 2), radius);
                }
            }
        }
        box.right = x + gridWidth;
        if (d.baseFret > 0) {
            const std::u16string label = QStringLiteral("%1fr").arg(d.baseFret).toStdU16String();
            const int style = st.rs.scoreTextStyles.fret;
            const double width = draw ? drawText(st, x + gridWidth + 1, -(gridTop + 7), label, colour, style, -1)
                                      : measuredWidth(st, label, style);
            box.right = x + gridWidth + 1 + width;
        }
        box.top = gridTop - s - 1;
        box.bottom = gridTop + 5 * s + 1;
        nameY = gridTop - 2.5 * s;
    }
    if (chordShowsSymbol(r, version)) {
        const std::u16string name = buildChordName(chordRoot(r, version), chordType(r, version), chordBass(r, version));
        const int style = st.rs.scoreTextStyles.chord;
        const double width = measuredWidth(st, name, style);
        if (diagram) nameX = x + 5 * g / 2 - width / 2;
        if (draw) drawText(st, nameX, -nameY, name, colour, style, textId);
        box.left = std::min(box.left, nameX);
        box.right = std::max(box.right, nameX + width);
        box.top -= 10 + (diagram ? 2 * s : 0);
        if (!diagram) box.bottom = y + 3;
    }
    return box;
}

void drawChordSymbol(PageDrawState& st, const std::uint8_t* r, int offset, const TextFields& f) {
    if (!isChordRecord(r) || f.length < chordRecordSize(st.recordVersion)) {
        st.addEntry(st.anchorX, st.anchorX, st.middle(), st.middle(), st.rowCounter, offset);
        return;
    }
    const double scale = st.page.staffTextScale;
    PendingChordSymbol p;
    p.record = r;
    p.x = st.anchorX + signMagnitude8(f.at(3)) * scale;
    p.y = st.middle() - signMagnitude8(f.at(4)) * scale;
    p.anchorX = st.anchorX;
    p.colour = st.colour;
    p.highlighted = st.highlighted;
    // The entry takes its place among the row's symbols now; its box is
    // that of the chord where its record puts it until the row is drawn.
    const ChordSymbolBox b = layOutChordSymbol(st, r, p.x, p.y, p.colour, -1, false);
    p.entry = st.addEntry(b.left, b.right, b.top, b.bottom, st.rowCounter, offset);
    st.pendingChords.push_back(p);
}

void queueWedge(PageDrawState& st, int offset, const TextFields& f, int subtype) {
    const int index = addEmptyDrawnSymbol(st.rs.drawnSymbols, -1, st.staff, offset);
    setZeroBoxAt(st.rs.drawnSymbols, index, st.originX, st.originY);
    if (!f.has(9)) return;
    const double scale = st.page.staffTextScale;
    auto height = [&](std::uint8_t v) { return st.middle() + ((v & 0x80) ? -(v & 0x7F) : (v & 0x7F)) * scale; };
    for (auto& voice : st.voices.spanners) {
        for (SpannerSlot& slot : voice) {
            if (slot.type >= 0) continue;
            slot = SpannerSlot{};
            slot.type = kWedgeSlotBase + subtype;
            slot.colour = st.colour;
            slot.drawnIndex = index;
            slot.wedgeDx = signMagnitude16(std::uint16_t(f.at(3) | (f.at(4) << 8))) * scale;
            slot.wedgeStartHeight = height(f.at(5));
            slot.wedgeLength = (f.at(6) | (f.at(7) << 8)) * scale;
            slot.wedgeEndHeight = height(f.at(8));
            slot.wedgeOpening = f.at(9) * scale;
            return;
        }
    }
}

}  // namespace

void drawTextRecord(PageDrawState& st, const std::uint8_t* record, int offset) {
    const int subtype = textSubtype(record);
    const TextFields f{record, symbolRecordLength(record, st.recordVersion), textHeaderOffset(st.recordVersion)};
    if (isPageTextSubtype(subtype)) return drawPageText(st, record, offset, f, subtype);
    if (st.countsOnly()) return st.countRecord(offset);
    const bool drawn = isStaffText(subtype) || subtype == kCodaInstruction || subtype == kSegnoInstruction ||
                       subtype == kRepeatEnding || subtype == kChordSymbol || subtype == kFingering ||
                       subtype == kCrescendo || subtype == kDiminuendo;
    if (!drawn) return st.countRecord(offset);
    const int recordIndex = st.recordIndex;
    st.skipRecord();
    if (!st.measure) selectNotationColour(st.rs, st.colour);
    switch (subtype) {
    case kCodaInstruction:
    case kSegnoInstruction: drawRepeatInstruction(st, record, offset, f, subtype); break;
    case kRepeatEnding: drawRepeatEnding(st, record, offset, f); break;
    case kChordSymbol: drawChordSymbol(st, record, offset, f); break;
    case kFingering: {
        const int index = addEmptyDrawnSymbol(st.rs.drawnSymbols, -1, st.staff, offset);
        setZeroBoxAt(st.rs.drawnSymbols, index, st.originX, st.originY);
        st.voices.fingeringOffset = offset;
        st.voices.fingeringIndex = index;
        st.voices.fingeringRecordIndex = recordIndex;
        st.voices.fingeringColour = st.colour;
        break;
    }
    case kCrescendo:
    case kDiminuendo: queueWedge(st, offset, f, subtype); break;
    default: drawStaffText(st, record, offset, f, subtype); break;
    }
}

void drawPendingChordSymbols(PageDrawState& st) {
    if (st.pendingChords.empty()) return;
    const std::vector<PendingChordSymbol> chords = std::move(st.pendingChords);
    st.pendingChords.clear();
    // Room kept between a chord and what it stands over.
    constexpr double kClearance = 2;
    for (const PendingChordSymbol& p : chords) {
        double y = p.y;
        if (y < st.middle()) {
            const ChordSymbolBox b = layOutChordSymbol(st, p.record, p.x, y, p.colour, -1, false);
            double lift = 0;
            for (const RowReach& reach : st.rowReaches) {
                if (reach.right < b.left - 1 || reach.left > b.right + 1) continue;
                lift = std::max(lift, b.bottom + kClearance - reach.top);
            }
            y -= lift;
        }
        if (!st.measure) selectNotationColour(st.rs, p.colour);
        const ChordSymbolBox b = layOutChordSymbol(st, p.record, p.x, y, p.colour, p.entry, !st.measure);
        updateDrawnSymbol(st.rs.drawnSymbols, b.left, b.right, b.top, b.bottom, st.rowCounter, p.entry);
        const bool highlighted = st.highlighted;
        st.highlighted = p.highlighted;
        drawConnector(st, p.anchorX, p.x, y);
        st.highlighted = highlighted;
    }
    if (!st.measure) selectNotationColour(st.rs, st.rowColour);
}

void continueRepeatEnding(PageDrawState& st, double barStart, double x) {
    OpenRepeatEnding& ending = st.repeatEnding;
    if (ending.staff != st.staff || ending.barsLeft <= 0) return;
    if (!st.measure && st.rowDrawn && !st.countingPass) {
        selectNotationColour(st.rs, ending.colour);
        pixelLineH(st.rs, barStart, x, st.middle() + ending.height);
        selectNotationColour(st.rs, st.colour);
    }
    if (--ending.barsLeft <= 0) ending = OpenRepeatEnding{};
}

}  // namespace cx
