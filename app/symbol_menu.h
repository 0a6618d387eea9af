// The owner-drawn items of the score bar's barline, clef and symbol pop-ups.
// Each item is a picture of what it inserts: a barline from the barline image
// list, a clef on a short staff, or a symbol drawn with the music font. A selected item is drawn on
// the highlight colour in the highlight text colour.
#pragma once

#include <QProxyStyle>

#include "interface/symbol_menu_items.h"

class QMenu;
class QPainter;
class QPalette;
class QRect;

namespace cx {

struct RenderState;

// Draws the item of the id (only the low 16 bits count) into its rectangle.
// True for a barline item; false for every other id, clef and symbol items
// included (they are drawn all the same). Ids outside the three ranges draw
// nothing.
// Without the music font or the glyph, a symbol item shows its background
// only.
bool drawSymbolMenuItem(RenderState& rs, QPainter& painter, const QRect& item, int itemId, bool selected,
                        const QPalette& palette);

// The style of the three pop-ups: every item is measured and drawn as above.
class SymbolMenuStyle : public QProxyStyle {
public:
    SymbolMenuStyle(RenderState& rs, SymbolItemKind kind);

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;

private:
    RenderState& rs_;
    SymbolItemKind kind_;
};

// Gives a menu of symbol or barline items its owner-drawn style.
void makeSymbolMenu(RenderState& rs, QMenu* menu, SymbolItemKind kind);

}  // namespace cx
