/*
 * Shows the about box. Command 40002 is registered while the main frame lives and opens a modal
 * dialog that paints two centred text lines over a picture made once in its constructor. The
 * command and the dialog hold the render state by reference, so it must outlive both.
 */
#include "app/about_box.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include "app/app_icons.h"
#include "app/command_map.h"
#include "common/string_table.h"
#include "app/main_frame.h"
#include "app/progress_window.h"
#include "render/render_state.h"
#include "render/view_fonts.h"

namespace cx {

namespace {

// Half of the picture's 486 pixels.
constexpr int kTextCentreX = 243;
// Both baselines lie in the darker band that aboutImage() paints from y 256 to 300; move them
// together with it.
constexpr int kVersionBaseline = 273;
constexpr int kCopyrightBaseline = 289;
const QColor kAboutTextColour(0xcf, 0xe4, 0xf7);

QPointer<MainFrame> gAboutFrame;

}  // namespace

AboutBox::AboutBox(RenderState& rs, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), rs_(rs), picture_(aboutImage()) {
    setObjectName(QStringLiteral("aboutBox"));
    setModal(true);
    setFixedSize(kAboutWidth, kAboutHeight);
    setFocusPolicy(Qt::StrongFocus);
}

QString AboutBox::versionLine() {
    return QString::fromStdString(loadResString(10127)) + QLatin1Char(' ') + QLatin1String(kAboutVersion) +
           QString::fromStdString(loadResString(10182)) + QLatin1String(kAboutReleaseDate);
}

void AboutBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(0, 0, picture_);
    const FontHandle font = createViewFont(rs_, QStringLiteral("Arial"), 90, 0, 0, false, true, false);
    if (font) p.setFont(font->font);
    p.setPen(kAboutTextColour);
    // Measured after the font is set, so that the centring fits the font really used, also when no
    // view font could be made.
    const QFontMetrics metrics(p.font());
    const auto centred = [&](int baseline, const QString& text) {
        p.drawText(kTextCentreX - metrics.horizontalAdvance(text) / 2, baseline, text);
    };
    centred(kVersionBaseline, versionLine());
    centred(kCopyrightBaseline, QString::fromUtf8(kAboutCopyright));
}

void AboutBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) accept();
}

void openAboutBox(RenderState& rs) {
    // The guarded pointer turns null when the frame is destroyed.
    if (!gAboutFrame) return;
    AboutBox box(rs, gAboutFrame.data());
    centreDialogOnMainWindow(&box);
    box.setFocus();
    box.exec();
}

void installAboutBox(MainFrame& frame, RenderState& rs) {
    gAboutFrame = &frame;
    commandMap().add(40002, [&rs] { openAboutBox(rs); });
    QObject::connect(&frame, &QObject::destroyed, [] { commandMap().remove(40002); });
}

}  // namespace cx
