/*
 * Packs a rhythm hypothesis into a short byte key, orders such keys, and turns stored solution
 * bytes back into costed hypotheses. On the way in, the ordinal map numbers the hypothesis's
 * notes, the input constructor rewrites its events in those ordinals and in grid units, and the
 * key is encoded from that. On the way back, decoding fills the item list and scoring resolves
 * each ordinal through the same map, so a stored solution does not depend on the track's note
 * indices. Decoding has to succeed before scoring, since an empty item list scores as a failure.
 */
#include "rhythm/rhythm_input.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/message_boxes.h"
#include "rhythm/rhythm_solution.h"

namespace cx {

namespace {

float floatAt(const std::uint8_t* p) {
    // Assembled byte by byte, lowest first, so the stored form does not depend on the machine's
    // byte order or on alignment.
    std::uint32_t bits = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

void putFloat(std::uint8_t* p, float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// Bit 0x10 says whether the top three bits hold a tuplet level: 0x32 gives 1, while 0xE2 has the
// bit clear and gives -1.
int tupletLevelOfKey(const std::uint8_t* key) { return (key[1] & 0x10) != 0 ? key[1] >> 5 : -1; }

}  // namespace

std::vector<std::uint32_t> noteOrdinalMap(const CHypothesis& h) { return {h.notes.begin(), h.notes.end()}; }

CRhythmInput::CRhythmInput(const CHypothesis& h, const std::vector<std::uint32_t>& ordinals) {
    CMetricNode& node = *h.node;
    duration = static_cast<float>(node.duration());
    rawTupletLevel = node.tupletLevel();
    rawLevelCount = node.getLevelCount();
    rawLevel = node.level;
    rawUnits = node.getUnitsInNode();
    // The narrowed copies lose information (-1 becomes 255), which is why the range checks in
    // encodeKey use the raw values.
    tupletLevel = static_cast<std::uint8_t>(rawTupletLevel < 0 ? 255 : rawTupletLevel);
    levelCount = static_cast<std::uint8_t>(rawLevelCount);
    level = static_cast<std::uint8_t>(rawLevel);
    unitsInNode = static_cast<std::uint8_t>(rawUnits);
    const double length = h.length();
    for (const CEvent* e : h.events.events) {
        Event ev;
        // With a node from 2.0 to 3.0 and 8 units, an event at 2.26 gives x = 2.08, so position 2
        // and an offGrid of about 0.08.
        const double x = (e->time - h.span().start) / length * rawUnits;
        ev.position = static_cast<std::int8_t>(static_cast<int>(std::round(x)));
        offGrid = std::max(offGrid, std::fabs(x - std::round(x)));
        ev.isEnd = e->isNoteStart() ? 0 : 1;
        // The binary search needs ordinals sorted and holding every event's note: with notes 12,
        // 15 and 20, note 15 gets ordinal 1.
        const auto at = std::lower_bound(ordinals.begin(), ordinals.end(), e->noteIndex);
        ev.ordinal = static_cast<std::uint8_t>(at - ordinals.begin());
        events.push_back(ev);
    }
}

int CRhythmInput::encodeKey(std::uint8_t* out, std::size_t length) const {
    // The limits are the widths of the key's bit fields: three bits for level count and tuplet
    // level, four for level, five for units, one byte for the event count. A tuplet level of -1
    // passes because it has its own encoding.
    if (rawLevelCount < 0 || rawLevelCount > 7 || rawLevel > 15 || rawTupletLevel > 7 || rawUnits < 0 ||
        rawUnits > 31 || events.size() > 255) {
        showErrorText("Error writing binary cached solutions file\n\nCannot write RhythmInput into file format.");
        return -1;
    }
    const std::size_t n = events.size();
    if (length < 7 + 2 * n) return 0;
    // Level count 3 with 8 units gives 0x43.
    out[0] = static_cast<std::uint8_t>((rawLevelCount & 0x07) | (rawUnits << 3));
    out[1] = static_cast<std::uint8_t>((rawLevel & 0x0F) |
                                       (rawTupletLevel >= 0 ? 0x10 | (rawTupletLevel << 5) : 0xE0));
    putFloat(out + 2, duration.value());
    out[6] = static_cast<std::uint8_t>(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Event& e = events[i];
        if (e.ordinal >= 64)
            showErrorText("Error writing binary cached solutions file\n\nInput Event cannot be written into file format.");
        // Bit 0x40 marks a note start: ordinal 2 is written as 0xC2 for its start and 0x82 for its
        // end.
        std::uint8_t b = static_cast<std::uint8_t>(e.ordinal | 0x80);
        b = e.isEnd ? static_cast<std::uint8_t>(b & ~0x40) : static_cast<std::uint8_t>(b | 0x40);
        out[7 + 2 * i] = b;
        out[8 + 2 * i] = static_cast<std::uint8_t>(e.position);
    }
    return static_cast<int>(7 + 2 * n);
}

// Durations are compared with a tolerance, so keys that differ only by rounding there still match.
// Event bytes are read only once the event counts are known to be equal.
int compareRhythmKeys(const std::uint8_t* a, const std::uint8_t* b) {
    if ((a[0] & 7) != (b[0] & 7)) return (a[0] & 7) < (b[0] & 7) ? -1 : 1;
    const CTolerantTime da(floatAt(a + 2));
    const float db = floatAt(b + 2);
    if (da.isLess(db)) return -1;
    if (da.isGreater(db)) return 1;
    if (tupletLevelOfKey(a) != tupletLevelOfKey(b)) return tupletLevelOfKey(a) < tupletLevelOfKey(b) ? -1 : 1;
    if (a[6] != b[6]) return a[6] < b[6] ? -1 : 1;
    for (int i = 0; i < a[6]; ++i) {
        const std::uint8_t* ea = a + 7 + 2 * i;
        const std::uint8_t* eb = b + 7 + 2 * i;
        // Read as signed, so an event rounded to -1 (byte 0xFF) sorts before one at 0.
        const auto pa = static_cast<std::int8_t>(ea[1]);
        const auto pb = static_cast<std::int8_t>(eb[1]);
        if (pa != pb) return pa < pb ? -1 : 1;
        if ((ea[0] & 0x3F) != (eb[0] & 0x3F)) return (ea[0] & 0x3F) < (eb[0] & 0x3F) ? -1 : 1;
        if ((ea[0] & 0x40) != (eb[0] & 0x40)) return (ea[0] & 0x40) != 0 ? -1 : 1;
    }
    return 0;
}

bool CCachedSolution::decode(const std::uint8_t* bytes, std::size_t size, std::size_t* used) {
    items.clear();
    if (size < 1) return false;
    const std::size_t k = bytes[0];
    // Checked once for all items before any is read: three items need 22 bytes. On failure the
    // list stays empty and used is not written.
    if (size < 1 + 7 * k) return false;
    for (std::size_t i = 0; i < k; ++i) {
        const std::uint8_t* p = bytes + 1 + 7 * i;
        Item item;
        item.level = p[0] & 0x0F;
        item.tupletLevel = (p[0] & 0x10) != 0 ? static_cast<std::uint8_t>(p[0] >> 5) : 255;
        item.position = floatAt(p + 1);
        item.events[0] = {static_cast<std::uint8_t>(p[5] & 0x3F), (p[5] & 0x40) != 0 ? 0 : 1};
        // Bit 0x80 of the last byte tells whether a second event exists; without it eventCount
        // keeps its default of 1.
        if ((p[6] & 0x80) != 0) {
            item.events[1] = {static_cast<std::uint8_t>(p[6] & 0x3F), (p[6] & 0x40) != 0 ? 0 : 1};
            item.eventCount = 2;
        }
        items.push_back(item);
    }
    if (used) *used = 1 + 7 * k;
    return true;
}

double CCachedSolution::score(const CHypothesis& h, CRhythmSolution* solution) const {
    const std::vector<std::uint32_t> ordinals = noteOrdinalMap(h);
    const double base = h.node->position();
    std::vector<CHypothesis> placed;
    double total = 0.0;
    for (const Item& item : items) {
        CMetricNode* node = h.node;
        // The span is cut on the way down as the search cuts it, so that a
        // placed hypothesis costs exactly what the search's would.
        float spanStart = h.span().start;
        float spanEnd = h.span().end;
        // Walks from the hypothesis's node down to the item's level, narrowing the span at each
        // step; an item at the node's own level keeps the whole span.
        while (node->level < item.level) {
            node->expandIfLeaf();
            // The alternative division is wanted only on the step that enters the item's tuplet
            // level; if no division matches, the first one is used.
            const bool alternative = item.tupletLevel != 255 && item.tupletLevel == node->level + 1;
            const CMetricNode::ChildList* division = nullptr;
            for (const auto& [parts, list] : node->children)
                if ((list.alternative != 0) == alternative) division = &list;
            if (division == nullptr) division = &node->children.begin()->second;
            const int count = division->count;
            // The last child is the fallback when no sibling lies after the item. With children at
            // 0, 0.25, 0.5 and 0.75, an item at 0.6 stops at the third, because 0.75 lies after
            // it.
            int chosen = count - 1;
            for (int c = 0; c < count; ++c) {
                CMetricNode& child = (*division)[c];
                const bool equal = item.position.isEqual(static_cast<float>(child.position() - base));
                // The next sibling lies after the item beyond the tolerance:
                // positions measured from a node later in the bar differ in
                // their last bits from the stored ones, and a sibling at the
                // item's own position a hair after it is the item's node.
                const bool nextAfter =
                    c + 1 < count && item.position.isLess(static_cast<float>((*division)[c + 1].position() - base));
                if (equal || nextAfter) {
                    chosen = c;
                    break;
                }
            }
            // Both borders are computed from the old start, so it is saved before spanStart
            // changes. Child 1 of 4 in a span 0 to 2 gets 0.5 to 1.0; the first and last child
            // keep the outer border exactly, without rounding.
            const double s = spanStart;
            const double length = static_cast<double>(spanEnd) - s;
            const float childStart = static_cast<float>(s + static_cast<double>(chosen) / count * length);
            if (chosen + 1 < count) spanEnd = static_cast<float>(s + static_cast<double>(chosen + 1) / count * length);
            if (chosen > 0) spanStart = childStart;
            node = &(*division)[chosen];
        }
        CHypothesis part(spanStart, spanEnd, node, h.barSpan);
        for (int k = 0; k < item.eventCount; ++k) {
            const EventRef& ref = item.events[k];
            if (ref.ordinal >= ordinals.size()) return -1.0;
            const CEvent* found = nullptr;
            // A note can have both a start and an end here, so the index and the kind must both
            // match.
            for (const CEvent* e : h.events.events)
                if (e->noteIndex == ordinals[ref.ordinal] && (e->isNoteStart() == 0) == (ref.isEnd != 0)) found = e;
            if (found == nullptr) return -1.0;
            part.addEvent(found);
        }
        total += part.cost();
        placed.push_back(std::move(part));
    }
    if (placed.empty()) return -1.0;
    // Added only after every item has been placed, so an early failure leaves the caller's
    // solution untouched.
    if (solution)
        for (const CHypothesis& p : placed) solution->addHypothesis(p);
    return total / static_cast<double>(placed.size());
}

}  // namespace cx
