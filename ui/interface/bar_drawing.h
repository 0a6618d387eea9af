// Drawing of the button bars, the keypad and the views' strip controls: the
// bar's background, each button's face (drawn in one style: a segmented
// face per group, lighter while hovered, sunk while pressed or checked,
// only an outline for the flat keypad buttons), its icon and label, the
// keypad's glyph cells, and the panels, triangles and sliders of the strips.
// Everything draws with QPainter in widget pixels.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <functional>

#include "interface/button_bar.h"

namespace cx {

struct ColourTables;
struct RenderState;

// The pictures the bars show, by resource id (the program's icons).
struct BarImageServices {
    std::function<QIcon(int resourceId)> icon;
};
BarImageServices& barImageServices();
QIcon barIcon(int resourceId);

// A colour of the program's colour table; a table that start-up has not
// built yet is taken as built from the system colours.
QColor barColour(const ColourTables& tables, int index);
// The default GUI font of the bars' labels.
QFont barFont();

// The bar's background: colour 16 over the width; except the main toolbar,
// a line of colour 0 along the top and one of colour 18 along the bottom.
// The keypad: colour 5 with the "Use Fretlab Keypad" setting, else a light
// grey.
void drawBarBackground(const ColourTables& tables, QPainter& p, BarKind kind, const QRect& area);

// One button of a bar. The modes tell which mode buttons show checked.
void drawBarButton(const ColourTables& tables, QPainter& p, const ButtonBar& bar, int index,
                   const BarModeState& modes);

// The keypad's pictures: the 18 x 18 glyph of a keypad code (codes of 128
// and more: 36 x 18, two images side by side), the tab and voice faces and
// the layout toggle. The glyphs are drawn in the music font of rs.
QPixmap keypadGlyph(RenderState& rs, int code);
QPixmap keypadTabImage(RenderState& rs, int tab, bool pressed, bool highlighted);
QPixmap keypadVoiceImage(const ColourTables& tables, int voice, bool pressed);
QPixmap keypadToggleImage(bool pressed);

// One keypad button (tabs, voices, toggle, cells); tabHighlighted tells
// whether a tab's layout holds an active code.
void drawKeypadButton(RenderState& rs, QPainter& p, const BarButton& button, int index, bool tabHighlighted);

// ---------------------------------------------------------------- strips

// The strip controls draw translucent while the drawing state's translucent
// fills are on, and smoothed while the smoothing setting is.
struct StripLook {
    bool translucent = true;
    bool smooth = true;
};
StripLook currentStripLook(RenderState& rs);

// The panel behind one column of strip items at (x, y).
void drawBarPanel(RenderState& rs, QPainter& p, const ViewStrip& strip, int column, int x, int y);
// The items of one column with their faces and icons at (x, y); the column's
// origin is recorded for the strip's hit test.
void drawBarBitmaps(RenderState& rs, QPainter& p, ViewStrip& strip, int column, int x, int y);
// The triangular buttons: light grey up, black down.
void drawUpTriangle(RenderState& rs, QPainter& p, int x, int y, int halfWidth);
void drawDownTriangle(RenderState& rs, QPainter& p, int x, int y, int halfWidth);
// A slider's end arrow below its track (right x, top y, length); records
// the arrow's hit rectangle.
void drawSliderArrow(RenderState& rs, QPainter& p, ViewStrip& strip, int slider, int x, int y, int length);
// One of the wave view's two vertical sliders (right x, top y, length, value);
// records the track's hit rectangle. Its label: "Note sensitivity: n%" or
// "Minimum note duration: " with the value's note. The minimum-duration
// slider shows beside its ends the notes of its two ends, a half note and a
// thirty-second.
void drawSlider(RenderState& rs, QPainter& p, ViewStrip& strip, int slider, int x, int y, int length, int value);

}  // namespace cx
