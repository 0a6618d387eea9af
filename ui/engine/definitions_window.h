// The "Cantorixon Instrument Definitions Display" window: the instrument
// definitions one at a time, with a header strip whose buttons step through
// them and delete one or all, a summary line and a grid of one row per
// recorded sample of each semitone and one column per harmonic. Its logic
// is engine/definitions_display.h.
#pragma once

#include <QAbstractScrollArea>

namespace cx {

struct RenderState;

// Paints under the paint mutex of the drawing state it is given.
class InstrumentDefinitionsWindow : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit InstrumentDefinitionsWindow(RenderState& rs, QWidget* parent = nullptr);
    ~InstrumentDefinitionsWindow() override;

    // Draws the window's content at its scroll positions.
    void paintContent(QPainter& painter) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void updateScrollBars();

    RenderState& rs_;
};

// Creates the window (1018 x 742, painting with rs) or brings it to the
// front and redraws it.
void showInstrumentDefinitionsWindow(RenderState& rs);
// The window while it exists, or null.
InstrumentDefinitionsWindow* instrumentDefinitionsWindow();

}  // namespace cx
