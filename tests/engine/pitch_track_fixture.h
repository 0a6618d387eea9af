// A current track of hand-made peak frames for the note segmentation: 20 ms
// blocks, a frequency range of 20 Hz to 5 kHz and a clean segmentation
// state, with helpers that write peaks and one-peak pitch tracks.
#pragma once

#include <cmath>
#include <vector>

#include "engine/analysis/ft_analysis_state.h"
#include "engine/notes/note_segmentation_state.h"
#include "tests/engine/note_blocks_fixture.h"

namespace cx::test {

class PitchTrackTest : public NoteBlocksTest {
public:
    void SetUp() override {
        NoteBlocksTest::SetUp();
        resetNoteSegmentationState();
    }
    void TearDown() override {
        resetNoteSegmentationState();
        NoteBlocksTest::TearDown();
    }

    static TrackRecord& pitchTrack(std::uint32_t blocks) {
        TrackRecord& t = blankTrack(blocks);
        t.minFrequency = 20.0f;
        t.maxFrequency = 5000.0f;
        return t;
    }

    // A frequency `semitones` away from f.
    static float shifted(float f, double semitones) {
        return static_cast<float>(f * std::pow(2.0, semitones / 12.0));
    }
    static double semitonesBetween(float a, float b) { return 12.0 * std::log2(static_cast<double>(b) / a); }

    // Block b of the working frames as a one-peak block (width f/D).
    static void setPitch(std::uint32_t b, float f, std::uint8_t level = 100) {
        PeakFrame& frame = block(b);
        frame.nEntries = 1;
        PeakEntry& e = frame.entries[0];
        e = PeakEntry{};
        e.frequency = f;
        e.logFrequency = f / kSemitoneDivisor;
        e.amplitude = e.savedAmplitude = level;
    }
    static void setPitches(std::uint32_t from, std::uint32_t to, float f, std::uint8_t level = 100) {
        for (std::uint32_t b = from; b < to; ++b) setPitch(b, f, level);
    }
    // Peaks in both the working and the source frames of [from, to).
    static void addSourcePeaks(float f, std::uint8_t level, std::uint32_t from, std::uint32_t to) {
        addPeaks(f, level, from, to);
        TrackRecord& t = currentTrackRecord();
        for (std::uint32_t b = from; b < to; ++b) t.windowOrig[b] = t.windowData[b];
    }

    static float pitchAt(std::uint32_t b) { return block(b).nEntries > 0 ? block(b).entries[0].frequency : 0.0f; }
};

}  // namespace cx::test
