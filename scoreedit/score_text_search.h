// Find and replace over the text records of every page, and the change of a
// text's style (its text type) that both the replacement and the Text
// dialog use: a text that moves between the note-attached types and the
// page types is taken out of its staff and made again in the right place.
#pragma once

#include <functional>
#include <string>

namespace cx {

struct RenderState;

// The last match: the drawn symbol of its text (-1 none) and the span of
// characters [first, end).
struct FindPosition {
    int symbol = -1;
    int first = 0;
    int end = 0;
};
struct FindReplaceState {
    FindPosition position;
    // The search has run from the start of the score (or began there).
    bool searchWrapped = false;
    // A match was found since the dialog opened.
    bool matchFound = false;
};
FindReplaceState& findReplaceState();
// Back to no match (the dialog's opening and closing, every search's end).
void resetFindPosition();

// What a search asks of the dialog that runs it.
struct FindDialogHooks {
    std::function<void(bool enabled)> enableReplace;
    // Moves the dialog off the matched symbol (a drawn index).
    std::function<void(int symbol)> uncoverSymbol;
};

// The dialog's buttons.
inline constexpr int kReplaceButton = 1324;
inline constexpr int kReplaceAllButton = 1325;
inline constexpr int kFindNextButton = 1326;

// The find-and-replace dialog's buttons. Styles are the positions of the
// dialog's style lists: 0 any (keep existing), 2.. the text styles.
bool findReplaceCommand(RenderState& rs, const FindDialogHooks* dialog, int button, int findStyle,
                        const std::u16string& findText, int replaceStyle, const std::u16string& replaceText,
                        bool matchCase, bool wholeWords);
// Finds the next match from the last one (or from the first selected
// symbol); true when one is found. Without a dialog no question or message
// is shown.
bool findTextInScore(RenderState& rs, const FindDialogHooks* dialog, int findStyle, const std::u16string& findText,
                     bool matchCase, bool wholeWords);
// Replaces the present match (and gives its text the replacement style).
bool replaceMatch(RenderState& rs, int replaceStyle, const std::u16string& replacement, bool takeUndo);
// Gives the caret text a new text and type; false when nothing changed.
bool changeTextStyle(RenderState& rs, const std::u16string& text, int textType, bool takeUndo);

// Whether a text type is one the search looks at under a style position.
bool textTypeMatchesFindStyle(int textType, int findStyle);

}  // namespace cx
