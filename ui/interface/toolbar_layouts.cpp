/*
 * Lays out the command bars by appending buttons, separators and labels from left to right. Each
 * gap counts from the right edge of what already stands there, so the order of the calls is the
 * layout. The fill functions choose items by their flags, and only the scanned page's one empties
 * its bar first; the others add to whatever the bar holds. The score bar also gets real child
 * widgets, placed by pixel sums over measured label widths. The two view strips are shared
 * objects, built on first use and handed out by reference.
 */
#include "ui/interface/toolbar_layouts.h"

#include <QFontMetrics>
#include <QFrame>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <algorithm>

#include "common/string_table.h"
#include "ui/interface/bar_drawing.h"
#include "ui/interface/basic_windows.h"
#include "render/render_state.h"

namespace cx {

namespace {

constexpr int kButtonHeight = 22;
constexpr int kPageLabel = 6;
constexpr int kOfLabel = 7;

// Measures the label in the bar's own font, so positions worked out from it follow both the text
// in the string table and the font in use.
int textWidth(int stringId) {
    return QFontMetrics(barFont()).horizontalAdvance(QString::fromStdString(loadButtonLabel(stringId)));
}

}  // namespace

// The developer buttons come last, so the places of the other buttons are the same with and
// without them.
void fillMainToolbar(ButtonBarWidget& bar, bool developerTools) {
    bar.addCommandButton(3, 22, kButtonHeight, 0);         // Open music
    bar.addSeparator(3, kButtonHeight);
    bar.addCommandButton(2, 22, kButtonHeight, 4096, 1, 1, 2);  // Record new track
    // A gap of 0 puts the narrow options button directly against the button before it, so the two
    // read as one control 30 pixels wide.
    bar.addCommandButton(0, 8, kButtonHeight, 4097, 1, 2, 2);   // its options
    bar.addSeparator(3, kButtonHeight);
    bar.addCommandButton(2, 22, kButtonHeight, 4098, 1, 1, 2);  // Create track
    bar.addCommandButton(0, 8, kButtonHeight, 4099, 1, 2, 2);   // its options
    bar.addSeparator(3, kButtonHeight);
    bar.addCommandButton(2, 22, kButtonHeight, 5);  // preferences
    bar.addCommandButton(0, 22, kButtonHeight, 6);  // help
    bar.addCommandButton(0, 22, kButtonHeight, 7);  // the web page
    // Key 33 is not in the table: an empty place at the end.
    bar.addCommandButton(0, 1, kButtonHeight, 33, 1, 0, 0);
    if (developerTools) {
        bar.addSeparator(3, kButtonHeight);
        bar.addCommandButton(2, 22, kButtonHeight, 4100);  // the recorder
        bar.addCommandButton(0, 22, kButtonHeight, 4101);  // the recognition options
    }
}

// Appends the whole bar and returns the two widgets the owner has to keep up to date. Both are
// children of the bar and die with it, so the returned pointers must not be used after the bar is
// gone.
ScoreToolbarFields fillScoreToolbar(ButtonBarWidget& bar, bool engravia, bool fretlab) {
    // All fixed offsets below build on these two widths. The first label starts at 8, so it ends
    // at page + 8 and the frame begins 4 pixels later.
    const int page = textWidth(kPageLabel);
    const int of = textWidth(kOfLabel);
    bar.addLabel(8, kPageLabel, kButtonHeight);
    bar.addLabel(28, kOfLabel, kButtonHeight);

    // The page number and the page count stand in a frame between the labels.
    // Keys pressed in them go to the view the bar serves.
    ScoreToolbarFields fields;
    // The key target may be asked for after the bar has been destroyed; the guarded pointer then
    // yields null instead of a dangling address.
    const QPointer<ButtonBarWidget> owner(&bar);
    const KeyTarget keys = [owner]() -> QWidget* { return owner ? owner->focusView() : nullptr; };
    auto* frame = new BasicWindow(&bar, keys);
    frame->setFrameShape(QFrame::Panel);
    frame->setFrameShadow(QFrame::Sunken);
    // With page = 30 and of = 12 the frame spans 42 to 115, the field 43 to 71, the second label
    // starts at 72, and the count spans 88 to 114, one pixel inside the frame's right edge.
    frame->setGeometry(page + 12, 2, of + 61, 22);
    fields.pageField = new QLineEdit(QStringLiteral("888"), &bar);
    fields.pageField->setObjectName(QStringLiteral("pageField"));
    fields.pageField->setGeometry(page + 13, 3, 28, 20);
    // The validator only bounds the number: 0 and numbers beyond the last page pass it, so whoever
    // reads the field has to check against the real page count.
    fields.pageField->setValidator(new QIntValidator(0, 9999, fields.pageField));
    fields.pageField->setFrame(false);
    fields.pageField->setAlignment(Qt::AlignCenter);
    forwardPageFieldKeys(fields.pageField, keys);
    fields.pageCount = new MyStaticWindow(bar.renderStateOfBar().colourTables, QStringLiteral("888"), &bar, keys);
    fields.pageCount->setGeometry(page + of + 46, 6, 26, 17);
    // The "of" label lies in the frame between the page field and the count.
    bar.bar().buttons().back().x = page + 13 + 28 + 1;

    // The page buttons start right of the frame.
    const int frameRight = page + 12 + of + 61;
    const int after = bar.bar().rightEdge();
    // The gap is measured from the bar's right edge, not from the frame, so the frame's overhang
    // is added. With the widths above and a right edge of 84, the frame ends at 115 and the gap is
    // 115 + 4 - 84 = 35, which puts the button at 119. The gap is never less than 23.
    const int previous = bar.addCommandButton(std::max(23, frameRight + 4 - after), 22, kButtonHeight, 19);
    bar.setRepeating(previous);
    bar.setRepeating(bar.addCommandButton(0, 22, kButtonHeight, 20));
    bar.addSeparator(2, kButtonHeight);
    bar.addCommandButton(2, 22, kButtonHeight, 26);
    bar.addCommandButton(0, 22, kButtonHeight, 27);
    bar.addCommandButton(0, 22, kButtonHeight, 28);
    bar.addSeparator(2, kButtonHeight);
    bar.addCommandButton(2, 22, kButtonHeight, 21);
    if (engravia) bar.addCommandButton(0, 27, kButtonHeight, 22);
    if (fretlab) bar.addCommandButton(0, 27, kButtonHeight, 23);
    bar.addCommandButton(0, 22, kButtonHeight, 24);
    bar.addSeparator(2, kButtonHeight);
    bar.addCommandButton(2, 27, kButtonHeight, 29);
    bar.addCommandButton(0, 27, kButtonHeight, 39);  // Rescore
    bar.addSeparator(2, kButtonHeight);
    bar.addCommandButton(2, 22, kButtonHeight, 35);
    // Frame, field and count are siblings in the bar. The frame goes to the bottom of the stack so
    // that it cannot cover the two that lie within its rectangle.
    frame->lower();
    return fields;
}

void fillWaveToolbar(ButtonBarWidget& bar, bool engravia, bool fretlab) {
    bar.addCommandButton(3, 27, kButtonHeight, 4130);
    bar.addCommandButton(0, 27, kButtonHeight, 4131);
    bar.addSeparator(2, kButtonHeight);
    bar.addCommandButton(2, 23, kButtonHeight, 4133);
    bar.addCommandButton(0, 23, kButtonHeight, 4132);
    bar.addSeparator(2, kButtonHeight);
    bar.addCommandButton(2, 22, kButtonHeight, 4119);
    bar.addCommandButton(0, 22, kButtonHeight, 4120);
    bar.addCommandButton(0, 22, kButtonHeight, 4121);
    bar.addSeparator(2, kButtonHeight);
    bar.addCommandButton(2, 22, kButtonHeight, 4122);
    if (engravia) bar.addCommandButton(0, 27, kButtonHeight, 4125);
    if (fretlab) bar.addCommandButton(0, 27, kButtonHeight, 4127);
    // Exactly one situation brings this button: neither flag set. With one or both set, the
    // buttons above take its place.
    if (!engravia && !fretlab) bar.addCommandButton(0, 27, kButtonHeight, 4112);
    bar.addSeparator(2, kButtonHeight);
    bar.addCommandButton(2, 27, kButtonHeight, 29);
}

void fillScannedPageToolbar(ButtonBarWidget& bar, bool selectingRegion) {
    // The bar is refilled whenever the selecting state changes its contents, so the old buttons
    // must go first; otherwise the new set would be appended after them.
    bar.bar().clear();
    if (selectingRegion) {
        bar.addCommandButton(3, 27, kButtonHeight, 34);
        return;
    }
    bar.addCommandButton(3, 26, kButtonHeight, 8, 1, 1, 2);  // Read this page
    bar.addCommandButton(0, 8, kButtonHeight, 9, 1, 2, 2);   // Read page and place
    bar.addSeparator(2, kButtonHeight);
    bar.addCommandButton(2, 22, kButtonHeight, 10);
    bar.addCommandButton(0, 22, kButtonHeight, 11);
    bar.addSeparator(2, kButtonHeight);
    // "Zoom" opens the zoom box; the three presets follow.
    bar.addCommandButton(2, 22, kButtonHeight, 12);
    bar.addCommandButton(0, 22, kButtonHeight, 13);
    bar.addCommandButton(0, 22, kButtonHeight, 14);
    bar.addCommandButton(0, 22, kButtonHeight, 15);
    bar.addSeparator(2, kButtonHeight);
    bar.addCommandButton(2, 22, kButtonHeight, 16);
    bar.addCommandButton(0, 22, kButtonHeight, 37);
    bar.addCommandButton(0, 22, kButtonHeight, 17);
    bar.addSeparator(2, kButtonHeight);
    bar.addCommandButton(2, 27, kButtonHeight, 38);
    bar.addSeparator(2, kButtonHeight);
    bar.addCommandButton(2, 27, kButtonHeight, 18);
}

// The strip is built on the first call and lives until the program ends. Callers share the one
// object, so a change made through the reference is seen by the others.
ViewStrip& scoreViewStrip() {
    static ViewStrip strip = [] {
        ViewStrip s;
        fillScoreViewStrip(s);
        return s;
    }();
    return strip;
}

ViewStrip& waveViewStrip() {
    static ViewStrip strip = [] {
        ViewStrip s;
        fillWaveViewStrip(s);
        return s;
    }();
    return strip;
}

void fillScoreViewStrip(ViewStrip& strip) {
    // Assigning a fresh strip drops the old items together with their state, so that a refill does
    // not add the buttons twice.
    strip = ViewStrip{};
    addViewBarButton(strip, 0, 0, 30);   // Play
    addViewBarButton(strip, 0, 24, 40);  // Stop
}

void fillWaveViewStrip(ViewStrip& strip) {
    strip = ViewStrip{};
    // Offsets start again at 0 in each group and grow by 24 per button.
    addViewBarButton(strip, 0, 0, 4134);
    addViewBarButton(strip, 0, 24, 4135);
    addViewBarButton(strip, 0, 48, 4102);
    addViewBarButton(strip, 1, 0, 4113);
    addViewBarButton(strip, 1, 24, 4114);
    addViewBarButton(strip, 2, 0, 4123);
    addViewBarButton(strip, 2, 24, 4124);
    // The sliders: the note sensitivity in 100 steps, the minimum note
    // duration in 4.
    strip.sliders[0].steps = 100;
    strip.sliders[1].steps = 4;
}

}  // namespace cx
