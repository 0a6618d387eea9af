// The text styles the Text dialog and the find-and-replace dialog list, and
// the text types (record subtypes) behind them. The Text dialog's list has
// 16 positions: 0-8 the note-attached styles, 9 a separator, 10-15 the page
// styles; its two groups count their positions from 0.
#pragma once

namespace cx {

inline constexpr int kTextStyleCount = 16;
inline constexpr int kTextStyleSeparator = 9;
inline constexpr int kPageTextStyleFirst = 10;

// The string id of a style's name (500-508, 550-555); 0 for the separator
// or a position outside the list.
int textStyleNameId(int position);
// The text type of a position within a group (relativeGroup: the
// note-attached group 0..8, else the page group 0..5); -1 outside.
int textTypeForStyle(bool relativeGroup, int positionInGroup);
// The position within its group that a text type is shown at.
int textStyleIndex(int type);
// The text type of a position 0..15 of the whole list; -1 for the separator
// and positions outside.
int textTypeForFindStyle(int position);

}  // namespace cx
