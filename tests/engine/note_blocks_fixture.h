// A current track whose frequency-table window is written by hand: blocks of
// 20 ms with chosen peaks, so that template matching, claiming, scoring and
// recognition can be checked block by block.
#pragma once

#include <cstdlib>
#include <cstring>

#include <cmath>

#include "engine/instruments/default_instrument_definition.h"
#include "engine/analysis/ft_block_window.h"
#include "engine/instruments/instrument_definition.h"
#include "engine/notes/note_peak_claims.h"
#include "engine/analysis/pitch_arithmetic.h"
#include "engine/notes/recognition_hooks.h"
#include "tests/engine/ft_analysis_fixture.h"
#include "trackdoc/wave_feed.h"

namespace cx::test {

class NoteBlocksTest : public FTAnalysisTest {
protected:
    static constexpr double kBlock = 0.02;

    void SetUp() override {
        FTAnalysisTest::SetUp();
        freeInstrumentDefinitions();
        resetNoteRecognitionHooks();
        claimedHarmonics().clear();
        waveFeedState().inputFirstNote = 0;
        audioInputOptions().monophonicRecognition = true;
        setPitchToleranceForRecognition(true);
    }
    void TearDown() override {
        freeInstrumentDefinitions();
        claimedHarmonics().clear();
        resetPitchArithmetic();
        FTAnalysisTest::TearDown();
    }

    // A track of `blocks` empty blocks, all held in the window.
    static TrackRecord& blankTrack(std::uint32_t blocks) {
        CXAddTrack(trackDocument().trackCount, false, true);
        trackDocument().currentTrack = trackDocument().trackCount - 1;
        TrackRecord& t = currentTrackRecord();
        t.blockDuration = kBlock;
        t.blockSize = 1024;
        t.waveFormat = makePcmFormat(51200, 16, 1);
        t.windowData = static_cast<PeakFrame*>(std::calloc(blocks, sizeof(PeakFrame)));
        t.windowOrig = static_cast<PeakFrame*>(std::calloc(blocks, sizeof(PeakFrame)));
        t.windowDetected = static_cast<DetectedFrame*>(std::calloc(blocks, sizeof(DetectedFrame)));
        t.windowCapacity = blocks;
        t.windowFirstBlock = 0;
        t.windowEndBlock = blocks;
        t.blockCount = blocks;
        return t;
    }

    static PeakFrame& block(std::uint32_t b) { return currentTrackRecord().windowData[b]; }

    // A peak of the frequency and amplitude in blocks [from, to).
    static void addPeaks(float frequency, std::uint8_t amplitude, std::uint32_t from, std::uint32_t to) {
        for (std::uint32_t b = from; b < to; ++b) {
            PeakFrame& f = block(b);
            PeakEntry& e = f.entries[f.nEntries++];
            e.frequency = frequency;
            e.amplitude = e.savedAmplitude = amplitude;
            e.thresholdClass = 40;
        }
    }

    static float hz(int pitch) { return pitchToFrequency(static_cast<std::uint32_t>(pitch), 440.0f); }
};

}  // namespace cx::test
