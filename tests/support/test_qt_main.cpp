// Test entry for tests of Qt code: one QApplication on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>

#include "tests/support/new_track_pages.h"
#include "tests/support/test_environment.h"

int main(int argc, char** argv) {
    cx::test::setUpTestEnvironment();
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    cx::test::installNewTrackPageAnswerer();
    return RUN_ALL_TESTS();
}
