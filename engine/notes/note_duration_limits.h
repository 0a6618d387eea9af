// How short and how long a note of an instrument may be, by its General MIDI voice and
// pitch.
#pragma once

#include <cstdint>

namespace cx {

// The default voice, used where no instrument is known.
constexpr std::uint8_t kDefaultVoice = 255;

// Seconds: 0.05 for voices 52, 53 and 78; for every other voice 0.25 up to
// pitch 24 and 1/12 from pitch 60, falling linearly between.
float minimumNoteDuration(std::uint8_t voice, std::uint8_t pitch);
// Seconds: voices 0 to 5 10 s up to pitch 24 and 5 s from pitch 68; voices
// 24 to 39 5 s and 3 s at the same pitches; 1000 s for every other voice.
float maximumNoteDuration(std::uint8_t voice, std::uint8_t pitch);

}  // namespace cx
