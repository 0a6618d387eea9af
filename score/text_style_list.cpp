/*
 * Maps list positions to string ids and text types, and types back to positions, through two
 * parallel arrays that must keep the same order, with the separator at index 9 in both.
 */
#include "score/text_style_list.h"

#include <array>

namespace cx {

namespace {
constexpr std::array<int, kTextStyleCount> kTypes = {21, 22, 23, 1, 4, 0, 9, 10, 12, -1, 5, 25, 6, 7, 8, 17};
constexpr std::array<int, kTextStyleCount> kNames = {500, 501, 502, 503, 504, 505, 506, 507, 508,
                                                     0,   550, 551, 552, 553, 554, 555};
}  // namespace

int textStyleNameId(int position) {
    return position >= 0 && position < kTextStyleCount ? kNames[static_cast<std::size_t>(position)] : 0;
}

int textTypeForStyle(bool relativeGroup, int positionInGroup) {
    if (positionInGroup < 0) return -1;
    if (relativeGroup) return positionInGroup < kTextStyleSeparator ? kTypes[static_cast<std::size_t>(positionInGroup)] : -1;
    // Page position 1 becomes index 11, which holds type 25.
    const int at = kPageTextStyleFirst + positionInGroup;
    return at < kTextStyleCount ? kTypes[static_cast<std::size_t>(at)] : -1;
}

// Undoes textTypeForStyle for either group, so a note-attached and a page type can share an
// answer: 23 and 6 both give 2. Types 21 and 5 reach their 0 through the default, as does an
// unknown type.
int textStyleIndex(int type) {
    switch (type) {
        case 0:
        case 17: return 5;
        case 1:
        case 7: return 3;
        case 4:
        case 8: return 4;
        case 6:
        case 23: return 2;
        case 9: return 6;
        case 10: return 7;
        case 12: return 8;
        case 22:
        case 25: return 1;
        default: return 0;
    }
}

int textTypeForFindStyle(int position) {
    return position >= 0 && position < kTextStyleCount ? kTypes[static_cast<std::size_t>(position)] : -1;
}

}  // namespace cx
