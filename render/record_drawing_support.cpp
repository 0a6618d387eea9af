/*
 * Settles colours and rhythm visibility for the staff record drawers, draws hairlines as filled
 * boxes, and reads text and column flags from raw record bytes. The colour and visibility choices
 * combine the page draw state with the display switches and program settings. The byte readers
 * take the format version, since it decides the character size and the record lengths.
 */
#include "render/record_drawing_support.h"

#include <algorithm>

#include "common/app_settings.h"
#include "render/colour_tables.h"
#include "render/display_switches.h"
#include "render/page_box_fill.h"
#include "render/page_draw_state.h"
#include "render/render_state.h"
#include "render/score_page_drawing.h"
#include "render/score_view_metrics.h"
#include "score/staff_record.h"
#include "score/text_encoding.h"

namespace cx {

// Only the low two bits count, so voice 5 gets colour 57, the same as voice 1.
int voiceColour(int voice) { return kFirstVoiceColour + (voice & 3); }

bool isVoiceColour(int colour) { return colour >= kFirstVoiceColour && colour < kFirstVoiceColour + 4; }

int notationColour(const PageDrawState& st, int voice) {
    if (st.colour == kColourBlack && !st.performance && showVoiceNumbers(st.rs)) return voiceColour(voice);
    return st.colour;
}

bool rhythmShown(const PageDrawState& st) {
    if (!st.tablature) return true;
    return (!st.printing && !st.performance) || appSettings().printGuitarTabRhythm;
}

// While measuring, the colour is returned but not selected, so the target's state stays untouched.
int tabRhythmColour(const PageDrawState& st, int colour) {
    int chosen = colour;
    if (st.tablature && !appSettings().printGuitarTabRhythm) chosen = st.highlighted ? st.colour : kHintColour;
    if (!st.measure) selectNotationColour(st.rs, chosen);
    return chosen;
}

// A width of 300 at print scale 2 and zoom 1.5 gives 100 page units.
double logicalToPageWidth(const RenderState& rs, double width) { return width / (printScale(rs) * rs.view.zoom); }

// Both ends are snapped to the pixel grid, and the right end is kept at least one pixel from the
// left, so a line of no length still shows as a dot.
void pixelLineH(RenderState& rs, double x1, double x2, double y) {
    if (x2 < x1) std::swap(x1, x2);
    const ScoreViewMetrics& view = rs.view;
    const double top = snapToPixelY(view, y);
    const double pixel = devicePixel(rs);
    fillPixelAlignedBox(rs, snapToPixelX(view, x1), top,
                        std::max(snapToPixelX(view, x2), snapToPixelX(view, x1) + pixel), top + pixel);
}

void pixelLineV(RenderState& rs, double x, double y1, double y2) {
    if (y2 < y1) std::swap(y1, y2);
    const ScoreViewMetrics& view = rs.view;
    const double left = snapToPixelX(view, x);
    const double pixel = devicePixel(rs);
    fillPixelAlignedBox(rs, left, snapToPixelY(view, y1), left + pixel,
                        std::max(snapToPixelY(view, y2), snapToPixelY(view, y1) + pixel));
}

std::u16string textRecordText(const std::uint8_t* record, int recordLength, int textStart, int version) {
    const int bytes = recordLength - textStart;
    if (bytes <= 0) return {};
    const std::uint8_t* p = record + textStart;
    if (version < 3) return ansiToWide(std::string_view(reinterpret_cast<const char*>(p), std::size_t(bytes)));
    std::u16string text;
    text.reserve(std::size_t(bytes / 2));
    // Low byte first; stopping at i + 1 keeps the read inside the record, so the bytes 41 00 42
    // give just "A".
    for (int i = 0; i + 1 < bytes; i += 2) text.push_back(char16_t(p[i] | (p[i + 1] << 8)));
    // A terminator ends the text early.
    const std::size_t end = text.find(u'\0');
    if (end != std::u16string::npos) text.resize(end);
    return text;
}

// Walks record by record. A chord at the offset itself answers true if flagged and is otherwise
// passed over, while a rest at the offset is passed over without a test. After that the next chord
// or rest decides, and records of other kinds are skipped.
bool isStackedVoiceAhead(std::span<const std::uint8_t> stream, int endOffset, int offset, int version) {
    const auto part = stream.first(std::size_t(std::clamp(endOffset, 0, int(stream.size()))));
    int at = offset;
    bool first = true;
    while (at >= 0 && at < int(part.size())) {
        const int length = recordLengthAt(part, std::size_t(at), version);
        // A length of 0 would keep the walk on the same record for ever.
        if (length == 0) return false;
        const std::uint8_t* r = part.data() + at;
        const SymbolKind kind = recordKind(r);
        if (kind == SymbolKind::Chord) {
            if (chordColumnFlag(r)) return true;
            if (!first) return false;
        } else if (kind == SymbolKind::Rest && !first) {
            return restColumnFlag(r) && !restIsMultiBar(r);
        }
        first = false;
        at += length;
    }
    return false;
}

}  // namespace cx
