// Small helpers of the track document's dialogs: controls carry their
// control id as their object name ("id1268") and as the option-control id,
// so that tests and the option-control helpers find them.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include "ui/interface/qt_window_host.h"

namespace cx {

inline QString controlName(int id) { return QStringLiteral("id%1").arg(id); }

// Gives a control its id; returns it.
QWidget* tagControl(QWidget* control, int id);

// The control of an id in a window (null when none).
template <typename T = QWidget>
T* controlOf(const QWidget* window, int id) {
    return window ? window->findChild<T*>(controlName(id)) : nullptr;
}

// Places a dialog over the program's main window (a half across, a third
// down the free space); nothing without a main window.
void centreOverMainWindow(QWidget* dialog);
// The work area of the main window's screen, and the room a dialog's client
// area has in it once the window's caption and frame are allowed for.
QRect dialogWorkArea(const QWidget* dialog);
QSize dialogClientRoom(const QWidget* dialog);
// Keeps a placed dialog inside that work area, its caption and frame
// included; a dialog larger than the room is cut to it.
void keepDialogOnScreen(QWidget* dialog);

}  // namespace cx
