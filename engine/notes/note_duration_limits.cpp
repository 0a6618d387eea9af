/*
 * Gives the shortest and longest length in seconds for a voice and pitch, falling linearly between
 * two anchor pitches.
 */
#include "engine/notes/note_duration_limits.h"

namespace cx {

namespace {

// value at the low pitch minus the share of the fall to the high pitch.
float between(float pitch, float lowPitch, float atLow, float highPitch, float atHigh) {
    // Outside the anchors the value is held, not extrapolated, so the division below never sees
    // equal anchors.
    if (pitch <= lowPitch) return atLow;
    if (pitch >= highPitch) return atHigh;
    const double share = (static_cast<double>(pitch) - lowPitch) / (static_cast<double>(highPitch) - lowPitch);
    return static_cast<float>(atLow - share * (static_cast<double>(atLow) - atHigh));
}

}  // namespace

float minimumNoteDuration(std::uint8_t voice, std::uint8_t pitch) {
    if (voice == 52 || voice == 53 || voice == 78) return 0.05f;
    // Pitch 42 is halfway: 0.25 - 0.5 * (0.25 - 0.0833) = 0.1667 s.
    return between(pitch, 24.0f, 0.25f, 60.0f, 1.0f / 12.0f);
}

float maximumNoteDuration(std::uint8_t voice, std::uint8_t pitch) {
    if (voice <= 5) return between(pitch, 24.0f, 10.0f, 68.0f, 5.0f);
    if (voice >= 24 && voice <= 39) return between(pitch, 24.0f, 5.0f, 68.0f, 3.0f);
    return between(pitch, 0.0f, 1000.0f, 127.0f, 1000.0f);
}

}  // namespace cx
