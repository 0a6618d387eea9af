/*
 * Finds widgets by number and reads, sets or greys them. Windows, dialog pages and score fields
 * are first put in one process-wide registry, and controls and buttons carry their numbers as
 * dynamic properties. The Icon_ functions then compare the window they are given with the
 * registered ones to choose the lookup: a dialog control goes through Icon_FindControl to a page
 * and control id, a toolbar button through its key, a text through fieldWindow. A window that was
 * never registered matches no kind, so only the text functions act on it, using its own text.
 */
#include "ui/interface/option_controls_qt.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStatusBar>
#include <QWidget>
#include <array>
#include <map>

#include "common/message_boxes.h"
#include "interface/option_controls.h"
#include "ui/interface/button_bar_widget.h"

namespace cx {

namespace {

// Two separate properties, so a control id and a button key with the same number are not mistaken
// for each other.
constexpr const char* kControlIdProperty = "cxControlId";
constexpr const char* kButtonKeyProperty = "cxButtonKey";
constexpr int kZoomPercentField = 5;
constexpr int kZoomPercentControl = 1027;
constexpr int kZoomFieldCapacity = 3;
constexpr int kWindowTextCapacity = 255;

// The pointers do not own the widgets. A QPointer turns null when its widget is destroyed, so a
// lookup after that finds nothing instead of a dangling pointer.
struct Registry {
    std::array<QPointer<QWidget>, static_cast<int>(OptionWindow::Count)> windows;
    std::array<QPointer<QWidget>, 3> pages;
    std::map<int, QPointer<QWidget>> scoreFields;
};

Registry& registry() {
    static Registry r;
    return r;
}

// The kind must not be Count, which would index past the end of the array. The null test comes
// first because an empty slot would otherwise equal a null window.
bool is(QWidget* window, OptionWindow kind) {
    return window && registry().windows[static_cast<int>(kind)] == window;
}

// Searches all descendants but not the root itself, and the first match wins, so an id should
// occur once below a root. The isValid test matters for id 0: a missing property also converts to
// 0 and would match any object.
QObject* findById(QObject* root, const char* property, int id) {
    if (!root) return nullptr;
    for (QObject* child : root->findChildren<QObject*>()) {
        const QVariant v = child->property(property);
        if (v.isValid() && v.toInt() == id) return child;
    }
    return nullptr;
}

// Fills found even when it returns null, because callers still switch on found.kind. Null comes
// from an id or page out of range, a page not registered or already destroyed, or no widget with
// the id on that page.
QWidget* preferencesControl(int logicalId, OptionControl& found) {
    found = Icon_FindControl(logicalId);
    if (found.controlId < 0 || found.page < 0 || found.page > 2) return nullptr;
    return qobject_cast<QWidget*>(findById(registry().pages[static_cast<std::size_t>(found.page)], kControlIdProperty,
                                           found.controlId));
}

// Needs a non-null widget. The first class that fits decides where the text lives; a widget of
// none of these classes gives its window title.
QString textOf(QWidget* w) {
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* s = qobject_cast<QStatusBar*>(w)) return s->currentMessage();
    return w->windowTitle();
}

// Tests the classes in the same order as textOf, so a text set here is read back from the same
// place. Keep the two in step when adding a class.
void setTextOf(QWidget* w, const QString& text) {
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(text);
    else if (auto* l = qobject_cast<QLabel*>(w)) l->setText(text);
    else if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(text);
    else if (auto* s = qobject_cast<QStatusBar*>(w)) s->showMessage(text);
    else w->setWindowTitle(text);
}

// The window whose text a field names; null for a field that names none.
QWidget* fieldWindow(QWidget* window, int field) {
    if (is(window, OptionWindow::ZoomBox)) {
        if (field != kZoomPercentField) return nullptr;
        return qobject_cast<QWidget*>(findById(window, kControlIdProperty, kZoomPercentControl));
    }
    if (is(window, OptionWindow::ScoreToolbar)) {
        // Uses find rather than the index operator, so asking for an unknown field does not add an
        // empty entry to the map.
        const auto it = registry().scoreFields.find(field);
        return it == registry().scoreFields.end() ? nullptr : it->second.data();
    }
    return window;
}

}  // namespace

void registerOptionWindow(OptionWindow kind, QWidget* window) {
    if (kind == OptionWindow::Count) return;
    // A later registration replaces the earlier one, and a null window empties the slot.
    registry().windows[static_cast<int>(kind)] = window;
}

QWidget* optionWindow(OptionWindow kind) {
    return kind == OptionWindow::Count ? nullptr : registry().windows[static_cast<int>(kind)].data();
}

void registerPreferencesPage(int page, QWidget* pageWidget) {
    if (page >= 0 && page < 3) registry().pages[static_cast<std::size_t>(page)] = pageWidget;
}

QWidget* preferencesPage(int page) {
    return page >= 0 && page < 3 ? registry().pages[static_cast<std::size_t>(page)].data() : nullptr;
}

void registerScoreToolbarField(int field, QWidget* textWindow) { registry().scoreFields[field] = textWindow; }

void setControlId(QObject* control, int controlId) {
    if (control) control->setProperty(kControlIdProperty, controlId);
}

void setButtonKey(QObject* button, int key) {
    if (button) button->setProperty(kButtonKeyProperty, key);
}

bool Icon_HasControl(QWidget* window, int logicalId) {
    OptionControl found;
    return is(window, OptionWindow::PreferencesDialog) && preferencesControl(logicalId, found) != nullptr;
}

int Icon_GetSelect(QWidget* window, int logicalId) {
    if (!is(window, OptionWindow::PreferencesDialog)) return 0;
    OptionControl found;
    // The control may be null here while found.kind is still set. qobject_cast passes null
    // through, so each case below falls back to 0. An unchecked box and a missing one therefore
    // look alike; Icon_HasControl tells them apart.
    QWidget* control = preferencesControl(logicalId, found);
    switch (found.kind) {
        case OptionControlKind::TextField: showErrorText(kIntegerTextFieldError); return 0;
        case OptionControlKind::CheckBox: {
            auto* b = qobject_cast<QAbstractButton*>(control);
            return b && b->isChecked() ? 1 : 0;
        }
        case OptionControlKind::ComboBox: {
            auto* c = qobject_cast<QComboBox*>(control);
            // An existing combo box with nothing selected gives -1, not 0.
            return c ? c->currentIndex() : 0;
        }
        case OptionControlKind::ValueControl: {
            auto* s = qobject_cast<QAbstractSlider*>(control);
            return s ? s->value() : 0;
        }
        case OptionControlKind::Unknown: return 0;
    }
    return 0;
}

void Icon_SetSelect(QWidget* window, int logicalId, int value) {
    if (!is(window, OptionWindow::PreferencesDialog)) return;
    OptionControl found;
    QWidget* control = preferencesControl(logicalId, found);
    switch (found.kind) {
        case OptionControlKind::TextField: showErrorText(kIntegerTextFieldError); return;
        case OptionControlKind::CheckBox:
            if (auto* b = qobject_cast<QAbstractButton*>(control)) b->setChecked(value != 0);
            return;
        case OptionControlKind::ValueControl:
            if (auto* s = qobject_cast<QAbstractSlider*>(control)) {
                // Qt limits the value to the slider's own range, so Icon_GetSelect may read back a
                // different number from the one set.
                s->setValue(value);
                s->update();
            }
            return;
        case OptionControlKind::ComboBox:
        case OptionControlKind::Unknown: return;
    }
}

// The key has two meanings: a logical id when the window is the preferences dialog, a button key
// when it is one of the toolbars. Other windows are left alone.
void Icon_SetGreyed(QWidget* window, int key, bool greyed) {
    if (!window) return;
    if (is(window, OptionWindow::PreferencesDialog)) {
        OptionControl found;
        if (QWidget* control = preferencesControl(key, found)) control->setEnabled(!greyed);
        return;
    }
    if (is(window, OptionWindow::MainToolbar) || is(window, OptionWindow::ScoreToolbar) ||
        is(window, OptionWindow::ScannedPageToolbar) || is(window, OptionWindow::WaveViewToolbar)) {
        // The program's own bars grey their button of the key.
        if (auto* bar = qobject_cast<ButtonBarWidget*>(window)) {
            bar->setKeyGreyed(key, greyed);
            return;
        }
        // Unlike findById this does not stop at the first match, so every child that carries the
        // key is changed.
        for (QObject* child : window->findChildren<QObject*>()) {
            const QVariant v = child->property(kButtonKeyProperty);
            if (!v.isValid() || v.toInt() != key) continue;
            if (auto* a = qobject_cast<QAction*>(child)) a->setEnabled(!greyed);
            else if (auto* w = qobject_cast<QWidget*>(child)) w->setEnabled(!greyed);
        }
        // Actions added to the window may belong to another parent and so be absent from its
        // children. One found by both loops just gets the same state twice.
        for (QAction* a : window->actions()) {
            const QVariant v = a->property(kButtonKeyProperty);
            if (v.isValid() && v.toInt() == key) a->setEnabled(!greyed);
        }
    }
}

void Icon_SetText(QWidget* window, int field, const std::string& text) {
    if (!window) return;
    QWidget* target = fieldWindow(window, field);
    if (!target) return;
    setTextOf(target, QString::fromStdString(text));
    if (!is(window, OptionWindow::ZoomBox)) target->update();
}

std::string Icon_GetText(QWidget* window, int field) {
    if (!window) return {};
    QWidget* target = fieldWindow(window, field);
    if (!target) return {};
    // The cut counts UTF-16 units and is made before the conversion to UTF-8, so the returned
    // string can hold more bytes than the capacity. In the zoom box "100%" is read as "100".
    const int capacity = is(window, OptionWindow::ZoomBox) ? kZoomFieldCapacity : kWindowTextCapacity;
    return textOf(target).left(capacity).toStdString();
}

void Icon_SetInt(QWidget* window, int field, int value) { Icon_SetText(window, field, std::to_string(value)); }

// Parses the text after Icon_GetText has cut it, so for the zoom box only the first 3 characters
// count.
int Icon_GetInt(QWidget* window, int field) { return leadingDecimal(Icon_GetText(window, field)); }

}  // namespace cx
