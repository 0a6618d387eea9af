// A clean track document (shared folder in a temporary folder, boxes
// recorded) and a clean frequency-table engine, with helpers that create the
// current track and set up its analysis.
#pragma once

#include <gtest/gtest.h>

#include "engine/analysis/chunk_sample_buffer.h"
#include "engine/analysis/ft_analysis_setup.h"
#include "engine/analysis/ft_analysis_state.h"
#include "engine/analysis/hires_frames.h"
#include "engine/analysis/recognition_settings.h"
#include "tests/trackdoc/track_document_fixture.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/track_store.h"

namespace cx::test {

class FTAnalysisTest : public TrackDocumentTest {
protected:
    void SetUp() override {
        TrackDocumentTest::SetUp();
        resetEngine();
    }
    void TearDown() override {
        resetEngine();
        TrackDocumentTest::TearDown();
    }
    static void resetEngine() {
        resetFTAnalysisState();
        resetRecognitionSettings();
        resetFTAnalysisViewHooks();
        resetHiresFrameBuffer(true);
        chunkSampleBuffer() = ChunkSampleBuffer{};
    }

    // Adds a track, makes it current with a 16-bit mono format at `rate`,
    // and chooses the engine.
    static TrackRecord& newTrack(std::uint32_t rate, bool monophonic) {
        audioInputOptions().monophonicRecognition = monophonic;
        CXAddTrack(trackDocument().trackCount, false, true);
        trackDocument().currentTrack = trackDocument().trackCount - 1;
        TrackRecord& t = currentTrackRecord();
        t.waveFormat = makePcmFormat(rate, 16, 1);
        return t;
    }

    // A track set up for the monophonic engine with the given limits.
    static TrackRecord& monophonicTrack(std::uint32_t rate, float low = 20.6f, float high = 5000.0f) {
        TrackRecord& t = newTrack(rate, true);
        recognitionSettings().lowFrequencyLimit = low;
        recognitionSettings().highFrequencyLimit = high;
        initialiseFTAnalysis();
        return t;
    }

    static TrackRecord& harmonicGroupTrack(std::uint32_t rate) {
        TrackRecord& t = newTrack(rate, false);
        initialiseFTAnalysis();
        return t;
    }
};

}  // namespace cx::test
