/*
 * Answers small questions about a score record by reading its bytes alone. The low three bits of
 * the first byte give the record's kind, and the kind decides what is read next: clef fields for
 * kind 1, the group subtype for kind 6, the text subtype for kind 7. The functions keep no state
 * and change no record, so they can be called in any order. They index the bytes without a null or
 * length check, so the caller must pass a complete record.
 */
#include "score/record_predicates.h"

#include "score/staff_record.h"

namespace cx {

namespace {
bool textDraggable(int subtype) { return subtype <= 25 && subtype != 11 && subtype != 16; }
bool groupDraggable(int subtype) {
    return subtype == kGroupSlur || subtype == kGroupTie || subtype == kGroupPedal || subtype == kGroupOrnament;
}
bool inRelativeReplaceClass(int subtype) {
    return subtype == 0 || subtype == 1 || subtype == 4 || subtype == 9 || subtype == 10 || subtype == 14 ||
           (subtype >= 21 && subtype <= 24);
}
}  // namespace

bool allowsHorizontalDrag(const std::uint8_t* r) {
    const int kind = r[0] & 7;
    if (kind <= 5) return true;
    if (kind == 6) return groupDraggable(groupSubtype(r));
    return textDraggable(textSubtype(r));
}

bool allowsVerticalDrag(const std::uint8_t* r) {
    const int kind = r[0] & 7;
    // A tuplet group is accepted here in addition to the groups that may also move horizontally.
    if (kind == 6) return groupSubtype(r) == kGroupTuplet || groupDraggable(groupSubtype(r));
    if (kind == 7) return textDraggable(textSubtype(r));
    return false;
}

// 0x85 gives -5; 0x80, a negative zero, gives plain 0.
int signMagnitude8(std::uint8_t value) { return (value & 0x80) ? -(value & 0x7F) : (value & 0x7F); }

int signMagnitude16(std::uint16_t value) { return (value & 0x8000) ? -(value & 0x7FFF) : (value & 0x7FFF); }

std::uint8_t toSignMagnitude8(int value) {
    const int m = value < 0 ? -value : value;
    // The clamp keeps the magnitude out of the sign bit: -200 becomes 127 and is stored as 0xFF.
    const int clamped = m > 127 ? 127 : m;
    return static_cast<std::uint8_t>(value < 0 ? 0x80 | clamped : clamped);
}

bool isVisibleSymbol(const std::uint8_t* r) {
    switch (r[0] & 7) {
        case 0: return r[0] < 0x80;
        case 1: return !clefHidden(r);
        case 2: return !keyHidden(r[0]);
        case 3: return (r[1] & 0x88) == 0;
        case 5: return !restHidden(r);
        // Kinds 4, 6 and 7 have no hidden state tested here and count as visible.
        default: return true;
    }
}

bool isMarkerSymbol(const std::uint8_t* r) {
    const int kind = r[0] & 7;
    if (kind == 3) return timeIsMarker(r);
    if (kind == 6) return groupSubtype(r) == kGroupVoid;
    return false;
}

bool isRelativeTextSubtype(int s) { return (s >= 0 && s <= 4) || s == 9 || s == 10 || s == 12 || (s >= 21 && s <= 23); }

bool isPageTextSubtype(int s) { return (s >= 5 && s <= 8) || s == 17 || s == 20 || s == 25; }

int tupletDuration(int n, int d) {
    // Returning d for n below 2 also keeps a zero n away from the division at the end.
    if (n < 2) return d;
    if ((n & (n - 1)) == 0 && n <= 256) return d * 3 / 2;
    int power = 1;
    for (int k = 1; k <= 7 && (1 << k) < n; ++k) power = 1 << k;
    // Multiplying before dividing loses less to truncation: for n = 3 and d = 480 the power is 2
    // and the result 320; for n = 5 it is 4 and 384.
    return d * power / n;
}

bool canReplaceWith(const std::uint8_t* t, const std::uint8_t* r) {
    const int tk = t[0] & 7, rk = r[0] & 7;
    switch (tk) {
        case 0: return rk == 0;
        case 1:
        case 2:
        case 4:
        case 5: return rk == 1 || rk == 2 || rk == 4 || rk == 5;
        case 3: return rk == 3;
        case 6: return groupSubtype(t) == kGroupSlur && rk == 6 && groupSubtype(r) == kGroupSlur;
        default: break;
    }
    // From here on the template is a text, and a text replaces only another text.
    if (rk != 7) return false;
    const int ts = textSubtype(t), rs = textSubtype(r);
    if (isPageTextSubtype(ts)) return isPageTextSubtype(rs);
    if (ts == 18 || ts == 19) return rs == 18 || rs == 19;
    if (ts == 2 || ts == 3 || ts == 11 || ts == 13 || ts == 15 || ts == 16 || ts >= 26) return false;
    return inRelativeReplaceClass(rs);
}

int clefListIndex(const std::uint8_t* r, int& listIndex) {
    if ((r[0] & 7) != 1) return -1;
    const int o = clefOctave(r);
    // With bit 7 of the first byte set the clef type is not looked at: the index is 0 and the
    // octave kind comes back whole.
    if (r[0] & 0x80) {
        listIndex = 0;
        return o;
    }
    switch (clefType(r)) {
        case 1:
            listIndex = o == 1 ? 6 : o == 2 ? 5 : o == 4 ? 4 : 0;
            return o;
        case 4: listIndex = 1; return o;
        case 5: listIndex = 2; return o;
        case 7:
            // Octave kinds 0 to 2 have list entries of their own, so 0 remains; kinds 3 and 4 take
            // index 0 and come back as 1 and 2.
            if (o == 0) listIndex = 3;
            else if (o == 1) listIndex = 12;
            else if (o == 2) listIndex = 11;
            else {
                listIndex = 0;
                return o - 2;
            }
            return 0;
        case 0: listIndex = 7; return o;
        case 2: listIndex = 8; return o;
        case 3: listIndex = 9; return o;
        case 6: listIndex = 13; return o;
        case 8: listIndex = 15; return o;
        case 9: listIndex = 14; return o;
        case 10: listIndex = 16; return o;
        default: listIndex = 0; return o;
    }
}

}  // namespace cx
