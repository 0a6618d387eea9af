// A frame on the program's start-up composition of the roads from a file to
// a score, with the data folders of a temporary home: the fixture of the
// tests that open a file as the program does and read the score it writes.
#pragma once

#include <filesystem>

#include "app/service_composition.h"
#include "common/app_state.h"
#include "tests/app/frame_fixture.h"
#include "tests/support/generated_score.h"
#include "tests/support/render_under_test.h"
#include "trackdoc/project_document.h"

namespace cx::test {

class RoadTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        resetGeneratedScoreState();
        resetProjectDocument();
        appState().makerAppDataFolder = home.dataHome() / "Quillmark";
        appState().dataFolder = dataDir();
        std::filesystem::create_directories(appState().makerAppDataFolder / "Quillmark Shared");
        composeRoadServices(renderUnderTest());
    }
    void TearDown() override {
        resetGeneratedScoreState();
        resetProjectDocument();
        FrameTest::TearDown();
    }
};

}  // namespace cx::test
