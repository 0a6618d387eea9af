// Driving the program's modal dialogs from a test: the action runs inside
// the dialog's own event loop once the dialog is the active modal window.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <string>

namespace cx::test {

// Runs act(dialog) on the next modal dialog of type D; a test failure when
// none of that type shows within a few turns of the event loop.
template <typename D, typename F>
void onNextDialog(F act, int turns = 50) {
    QTimer::singleShot(0, [act, turns] {
        if (auto* d = dynamic_cast<D*>(QApplication::activeModalWidget())) {
            act(*d);
            // An action that leaves its dialog open would hang the test.
            if (d->isVisible()) {
                ADD_FAILURE() << "the dialog was left open";
                d->reject();
            }
            return;
        }
        if (turns > 0) onNextDialog<D>(act, turns - 1);
        else ADD_FAILURE() << "the dialog did not open";
    });
}

// A child control by its object name (a test failure when missing).
template <typename W>
W* control(QWidget& dialog, const char* name) {
    W* w = dialog.findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// A click on a button; on a check box or radio button, on its indicator
// (the widget may be wider than its label).
inline void click(QWidget& dialog, const char* name) {
    auto* b = control<QAbstractButton>(dialog, name);
    if (!b) return;
    if (b->inherits("QCheckBox") || b->inherits("QRadioButton"))
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
    else
        QTest::mouseClick(b, Qt::LeftButton);
}

inline void typeInto(QWidget& dialog, const char* name, const QString& text) {
    QLineEdit* edit = dialog.findChild<QLineEdit*>(QString::fromLatin1(name));
    if (!edit)
        if (auto* c = dialog.findChild<QComboBox*>(QString::fromLatin1(name))) edit = c->lineEdit();
    ASSERT_NE(edit, nullptr) << name;
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// A picture of a window into the build's "screenshots" folder.
inline void savePicture(QWidget& window, const std::string& name) {
    const std::filesystem::path folder = std::filesystem::current_path() / "screenshots";
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(window.grab().save(QString::fromStdString((folder / (name + ".png")).string())));
}

}  // namespace cx::test
