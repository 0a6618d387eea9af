// Opens waves through the program's own road with the harmonic-group engine
// ("Monophonic recognition" off) and leaves no pipeline or slice memory
// behind for the next test.
#pragma once

#include "common/app_state.h"
#include "engine/groups/group_pipeline.h"
#include "engine/groups/group_slice_memory.h"
#include "engine/groups/live_recognition.h"
#include "tests/trackdoc/wave_input/wave_input_fixture.h"

namespace cx::test {

class GroupEngineRoadTest : public WaveInputTest {
protected:
    void SetUp() override {
        WaveInputTest::SetUp();
        audioInputOptions().monophonicRecognition = false;
        resetGroupPipelineState();
        resetLiveRecognitionState();
    }
    void TearDown() override {
        appState().processorCoreCount = 1;
        WaveInputTest::TearDown();
        resetGroupPipelineState();
        resetSliceMemoryState();
    }
};

}  // namespace cx::test
