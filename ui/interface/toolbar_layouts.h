// The program's toolbars, left to right, each button a row of the command
// button table: the main toolbar of the frame, the score view's toolbar, the
// wave view's toolbar and the scanned page's toolbar. The owners make the
// bar, fill it here and connect its commands.
#pragma once

#include "ui/interface/button_bar_widget.h"

class QLabel;
class QLineEdit;

namespace cx {

// The main toolbar (24 pixels high): Open music; Record new track with its
// options arrow; Create track with its options arrow; preferences, help and
// the web page. With developer tools, the recorder and the recognition
// options follow at its end.
void fillMainToolbar(ButtonBarWidget& bar, bool developerTools = false);

// The score view's toolbar (26 pixels high): "Page" [field] "of" [count],
// previous and next page (repeating), zoom to fit, 100 % and 200 %, Save,
// Send to Engravia and to Fretlab (each only when installed), Print,
// Transpose and the performance mode. The page-number field and the page
// count are child windows of the bar, made here.
struct ScoreToolbarFields {
    QLineEdit* pageField = nullptr;
    QLabel* pageCount = nullptr;
};
ScoreToolbarFields fillScoreToolbar(ButtonBarWidget& bar, bool engravia, bool fretlab);

// The wave view's toolbar: the two view modes, chromatic and diatonic, zoom
// 50 %, 100 % and 200 %, Save, Send to Engravia and Fretlab when installed
// (Create score when neither is), Transpose.
void fillWaveToolbar(ButtonBarWidget& bar, bool engravia, bool fretlab);

// The scanned page's toolbar: Read this page with its place arrow, the
// scanned-page arrows, zoom to fit, 50 % and 100 %, the three turns, Locate
// staves and Re-scan; while a region of the page is being selected for
// scanning, only Scan selected region.
void fillScannedPageToolbar(ButtonBarWidget& bar, bool selectingRegion);

// The view strips: the score view's Play and Stop, and the wave view's
// three groups of play, stop and record buttons.
ViewStrip& scoreViewStrip();
ViewStrip& waveViewStrip();
// Builds a strip's items anew.
void fillScoreViewStrip(ViewStrip& strip);
void fillWaveViewStrip(ViewStrip& strip);

}  // namespace cx
