/*
 * Draws and measures menu items that are pictures instead of text. makeSymbolMenu hangs a proxy
 * style on a menu; when Qt asks that style for an item's size or drawing, it answers for symbol
 * items itself and hands everything else to the base style. Sizes depend on the kind given to the
 * style, while drawing depends on the id stored in each action's data.
 */
#include "app/symbol_menu.h"

#include <QMenu>
#include <QPainter>
#include <QStyleOptionMenuItem>

#include "app/app_icons.h"
#include "app/menu_resources.h"
#include "render/draw_context.h"
#include "render/music_glyph_table.h"
#include "render/render_state.h"
#include "render/view_fonts.h"
#include "ui/score/score_dialogs.h"

namespace cx {

namespace {
// The music font's size for the pictures, in tenths of a point.
constexpr int kSymbolFontSize = 720;
}  // namespace

bool drawSymbolMenuItem(RenderState& rs, QPainter& painter, const QRect& item, int itemId, bool selected,
                        const QPalette& palette) {
    const int id = itemId & 0xFFFF;
    const SymbolItemKind kind = symbolItemKind(id);
    if (kind == SymbolItemKind::None) return false;

    const QColor back = palette.color(selected ? QPalette::Highlight : QPalette::Window);
    const QColor fore = palette.color(selected ? QPalette::HighlightedText : QPalette::WindowText);
    painter.save();
    painter.setPen(back);
    painter.setBrush(back);
    // The outline adds a pixel to the right and below, so a 100 by 20 item needs a 99 by 19
    // rectangle to be filled exactly.
    painter.drawRect(item.adjusted(0, 0, -1, -1));
    painter.restore();

    // Right and bottom lie one past the last pixel: left 10 and width 50 give 60, where
    // QRect::right() would give 59.
    const ScreenRect r{item.left(), item.top(), item.left() + item.width(), item.top() + item.height()};
    const ScreenPoint at = symbolItemPicturePoint(kind, r);
    if (kind == SymbolItemKind::Barline) {
        painter.drawPixmap(at.x, at.y, barlineImage(id - kFirstBarlineItem));
        return true;
    }
    if (kind == SymbolItemKind::Clef) {
        drawClefPicture(rs, painter, QRect(at.x, at.y, kClefPictureWidth, kClefPictureHeight), id - kFirstClefItem,
                        fore);
        return false;
    }

    const char* name = symbolPopupGlyphName(id);
    // The name is tested first, so a null never reaches the table search.
    const MusicGlyph* glyph =
        name && ensureMusicFontKnown(rs.musicFont) ? findMusicGlyph(rs.glyphTable, name) : nullptr;
    if (!glyph) return false;
    const FontHandle font =
        createViewFont(rs, QString::fromLatin1(kMusicFontFamily), kSymbolFontSize, 0, 0, false, true, false);
    if (!font) return false;
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::Antialiasing);
    DrawContext dc(painter);
    dc.selectFont(font);
    dc.textColour = fromQColor(fore);
    dc.transparentText = true;
    dc.baselineAlignment = true;
    drawMusicGlyphChar(glyph, dc, at.x, at.y);
    painter.restore();
    return false;
}

SymbolMenuStyle::SymbolMenuStyle(RenderState& rs, SymbolItemKind kind) : rs_(rs), kind_(kind) {}

QSize SymbolMenuStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                        const QWidget* widget) const {
    if (type == CT_MenuItem) {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (item && item->menuItemType != QStyleOptionMenuItem::Separator) {
            // The option carries no command id, so the first id of the kind stands for all, and
            // items other than separators get the same size.
            const int id = kind_ == SymbolItemKind::Symbol ? kFirstSymbolItem
                           : kind_ == SymbolItemKind::Clef ? kFirstClefItem
                                                           : kFirstBarlineItem;
            if (const auto measured = measureMenuItem(id)) return {measured->width, measured->height};
        }
    }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

void SymbolMenuStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                  const QWidget* widget) const {
    if (element == CE_MenuItem) {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        const auto* menu = qobject_cast<const QMenu*>(widget);
        // The option does not name its action either, so the action is looked up by the middle of
        // the item's rectangle.
        QAction* action = menu && item ? menu->actionAt(option->rect.center()) : nullptr;
        if (action && !action->isSeparator()) {
            bool ok = false;
            const int id = action->data().toInt(&ok);
            // An action without a number in its data falls through to the base style's drawing.
            if (ok && symbolItemKind(id) != SymbolItemKind::None) {
                const bool selected = item->state.testFlag(State_Selected) && item->state.testFlag(State_Enabled);
                drawSymbolMenuItem(rs_, *painter, option->rect, id, selected, option->palette);
                return;
            }
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void makeSymbolMenu(RenderState& rs, QMenu* menu, SymbolItemKind kind) {
    auto* style = new SymbolMenuStyle(rs, kind);
    // setStyle does not take ownership; as the menu's child the style is deleted with it. The
    // style keeps a reference to rs, which must outlive the menu.
    style->setParent(menu);
    menu->setStyle(style);
}

}  // namespace cx
