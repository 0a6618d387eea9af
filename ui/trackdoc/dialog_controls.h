// Small helpers of the track document's dialogs: controls carry their
// control id as their object name ("id1268") and as the option-control id,
// so that tests and the option-control helpers find them.
#pragma once

#include <QString>
#include <QWidget>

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
// The program's main window, or null.
QWidget* programMainWindow();

}  // namespace cx
