// Room on a laid-out page for a symbol that grew or was put in among others.
// A page keeps the x of each symbol in its page record's boxes; a key
// signature that gains accidentals (Transpose) or a note put in just before
// a rest keeps those boxes where the layout had them, so the symbol after it
// would be drawn over it. These operations move the symbols after it right
// until they clear it, in every staff row of its system (so that barlines
// stay in line), and close up the rest of the system towards its end, which
// stays where it is. They work on the page on screen through the page
// drawing's measure and the page store's layout; none takes an undo step.
#pragma once

namespace cx {

struct RenderState;

// Clearance kept after a clef, key or time signature, and between the notes
// and rests of one voice, in page units.
inline constexpr double kSignatureClearance = 6;
inline constexpr double kNoteClearance = 5;

// The symbols of the current page's system `system` whose boxes start at or
// right of `from` (page units) move right, the nearest by `shift`, the
// others less, so that nothing passes the end of the system's lines. On the
// staff row of drawn symbol `firstMoved` (when given) the symbols from it on
// in drawing order move instead. False when the system has no room for it
// (nothing moves).
bool moveSystemSymbolsRight(RenderState& rs, int system, double from, double shift, int firstMoved = -1);

// On the current page, every clef, key or time signature that reaches into
// the symbol after it gets its room. True when a symbol moved (the page is
// then measured again, and stored).
bool makeRoomAfterSignatures(RenderState& rs);

// Every page of the score, each loaded, measured and stored again; the page
// that was current is loaded again.
void makeRoomAfterSignaturesOnEveryPage(RenderState& rs);

// The note or rest at the offset of the staff, just put in, clears the
// symbols beside it in its staff row: it moves right off the one before it
// when they overlap, and the ones after it move right off it. Notes and
// rests of other voices may share its column and are left alone. True when
// a symbol moved.
bool makeRoomAroundSymbol(RenderState& rs, int staff, int offset);

}  // namespace cx
