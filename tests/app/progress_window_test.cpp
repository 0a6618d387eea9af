// The one progress window: its texts, caption, bar and Esc line.
#include <gtest/gtest.h>

#include <QApplication>

#include "app/progress_window.h"

namespace cx {
namespace {

TEST(ProgressWindowTest, OneWindowShowsTheLatestTextAndKeepsItsCaption) {
    ProgressWindow::update(50);  // nothing yet
    EXPECT_EQ(ProgressWindow::current(), nullptr);
    ProgressWindow::show("Opening", false, false);
    ProgressWindow* w = ProgressWindow::current();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), "Progress report");
    EXPECT_EQ(w->operationText(), "Opening...");
    EXPECT_EQ(w->percent(), 0);
    EXPECT_FALSE(w->escHintShown());
    ProgressWindow::show("Reading", true, true, "take.wav");
    EXPECT_EQ(ProgressWindow::current(), w);
    EXPECT_EQ(w->windowTitle(), "Processing 'take.wav'...");
    EXPECT_TRUE(w->escHintShown());
    // Without the file flag the caption stays.
    ProgressWindow::show("Analysing", false, false);
    EXPECT_EQ(w->windowTitle(), "Processing 'take.wav'...");
    EXPECT_EQ(w->operationText(), "Analysing...");
    ProgressWindow::update(50);
    EXPECT_EQ(w->percent(), 50);
    ProgressWindow::close();
    EXPECT_EQ(ProgressWindow::current(), nullptr);
    ProgressWindow::close();  // harmless
    // A fresh window starts over.
    ProgressWindow::show(std::string(400, 'x'), false, false);
    EXPECT_EQ(ProgressWindow::current()->windowTitle(), "Progress report");
    EXPECT_EQ(ProgressWindow::current()->operationText().size(), 255);
    ProgressWindow::close();
}

}  // namespace
}  // namespace cx
