// The about box: the program's picture with the version line and the
// copyright line drawn over it, in a borderless modal window that a click
// closes (Help > About).
#pragma once

#include <QDialog>
#include <QPixmap>

namespace cx {

class MainFrame;
struct RenderState;

inline constexpr int kAboutWidth = 486;
inline constexpr int kAboutHeight = 384;
inline constexpr const char* kAboutVersion = "6.5.0";
inline constexpr const char* kAboutReleaseDate = "14 December 2026";
inline constexpr const char* kAboutCopyright = "Copyright \u00a9 2026 Quillmark. All rights reserved.";

class AboutBox : public QDialog {
public:
    // Its text is set in a font made by rs.
    AboutBox(RenderState& rs, QWidget* parent);
    // The version line: "Version", the version, " - " and the release date.
    static QString versionLine();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    RenderState& rs_;
    QPixmap picture_;
};

void openAboutBox(RenderState& rs);
void installAboutBox(MainFrame& frame, RenderState& rs);

}  // namespace cx
