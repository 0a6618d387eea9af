// The live recognition step of the harmonic-group engine: every 2 seconds of
// new audio (and once at the end) the ends of finished notes are trimmed and
// the notes get their two confidence bytes; at the end the notes are sorted
// and the rhythm is analysed. Also the rendering of a time range of the
// current track with the adjustments of its groups into "TEMP.fw".
#pragma once

#include <cstdint>
#include <filesystem>

namespace cx {

struct LiveRecognitionState {
    std::uint32_t liveNoteMark = 0;   // note count at the last step
    std::uint32_t liveBlockMark = 0;  // block count at the last step
    float scratch = 0.0f;
};
LiveRecognitionState& liveRecognitionState();
void resetLiveRecognitionState();

// False when it waited for more audio.
bool runLiveRecognitionStep(bool final, bool initialise);

// Fills the confidence bytes of the notes of a track (-1: current) that
// end before upTo (every note when upTo <= 0) and are not yet done.
void computeNoteConfidences(std::int32_t track, float upTo);
// 0..1: high for a short note inside long ones.
float noteOverlapScore(std::int32_t track, std::uint32_t note);
// 0..1: high for a note whose own strength is small beside the notes
// around it.
float noteMaskingScore(std::int32_t track, std::uint32_t note);

// Renders start..end seconds (-1: 0 / the end of the blocks) of the current
// track through the resynthesis into the scratch wave; with a path the wave
// is made plain and renamed to it. False when the rendering fails.
bool renderAdjustedAudioRange(float start, float end, int a, const std::filesystem::path* path, int b, int c);

}  // namespace cx
