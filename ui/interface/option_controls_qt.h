// The option-control helpers: the settings code and the views name a window
// (the preferences dialog, a toolbar, the zoom box, the score toolbar, the
// status bar) and a logical id or field number, and these find the control
// and read, set or grey it.
//
// The windows make themselves known:
//   registerOptionWindow(OptionWindow::PreferencesDialog, dialog);
//   registerPreferencesPage(1, pageWidget);
//   setControlId(checkBox, 1022);        // a dialog control by its control id
//   setButtonKey(toolButton, 26);        // a toolbar button by its key
//   registerScoreToolbarField(10, pageNumberField);
// A null window does nothing (reads give 0 or "").
#pragma once

#include <string>

class QObject;
class QWidget;

namespace cx {

enum class OptionWindow : int {
    PreferencesDialog,
    ZoomBox,
    ScoreToolbar,
    MainToolbar,
    ScannedPageToolbar,
    WaveViewToolbar,
    Count,
};

void registerOptionWindow(OptionWindow kind, QWidget* window);
QWidget* optionWindow(OptionWindow kind);
// The pages of the preferences dialog (0, 1, 2).
void registerPreferencesPage(int page, QWidget* pageWidget);
QWidget* preferencesPage(int page);
// The score toolbar's text fields 10 and 11.
void registerScoreToolbarField(int field, QWidget* textWindow);
void setControlId(QObject* control, int controlId);
void setButtonKey(QObject* button, int key);

// Preferences dialog only (any other window gives 0): a check box's state
// (1 checked), a combo box's selection or a value control's position. A text
// field shows an error box and gives 0.
int Icon_GetSelect(QWidget* window, int logicalId);
// Preferences dialog only: whether the logical id's control exists on its page.
bool Icon_HasControl(QWidget* window, int logicalId);
// Preferences dialog only: checks a check box for a non-zero value, sets a
// value control's position; a combo box is left as it is; a text field
// shows an error box.
void Icon_SetSelect(QWidget* window, int logicalId, int value);
// Toolbars: greys or enables the button with the key. Preferences dialog:
// disables or enables the logical id's control on its page.
void Icon_SetGreyed(QWidget* window, int key, bool greyed);
// The zoom box's field 5 (other fields of the zoom box do nothing), the
// score toolbar's fields 10 and 11, else the window's own text; the window
// (or field) is repainted, the zoom box is not.
void Icon_SetText(QWidget* window, int field, const std::string& text);
// The same fields: the zoom box's field 5 with at most 3 characters, the
// window's text with at most 255.
std::string Icon_GetText(QWidget* window, int field);
void Icon_SetInt(QWidget* window, int field, int value);
// The leading decimal number of the field's text (0 when none).
int Icon_GetInt(QWidget* window, int field);

}  // namespace cx
