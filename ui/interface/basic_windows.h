// The plain child windows of the bars: "Basic" (a frame that paints
// nothing of its own) and "MyStatic" (a text on the bars' face colour),
// and the page-number field of the score toolbar.
//
// Neither plain window acts on a press. A mouse move over one sets the
// hover window, records the mouse position and feeds press-and-hold, as
// over any window of the program; a key pressed while one has the focus
// goes on to the pane that keys belong to (`keyTarget`, asked each time).
#pragma once

#include <QFrame>
#include <QLabel>
#include <functional>

class QLineEdit;

namespace cx {

struct ColourTables;

using KeyTarget = std::function<QWidget*()>;

class BasicWindow : public QFrame {
public:
    BasicWindow(QWidget* parent, KeyTarget keyTarget);

protected:
    // The move stays here: the bar behind does not take the hover.
    void mouseMoveEvent(QMouseEvent* event) override;
};

class MyStaticWindow : public QLabel {
public:
    MyStaticWindow(const ColourTables& colours, const QString& text, QWidget* parent, KeyTarget keyTarget);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    const ColourTables& colours_;
};

// The page-number field: on release, the cursor keys go on to the key
// target too (the field keeps its own editing, and its owner applies the
// number on Enter); moves over it set the hover and feed press-and-hold.
void forwardPageFieldKeys(QLineEdit* field, KeyTarget keyTarget);

}  // namespace cx
