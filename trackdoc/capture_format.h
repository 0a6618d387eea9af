// The table of capture formats chosen by the recording-quality setting.
#pragma once

#include <cstdint>

#include "trackdoc/wave_format.h"

namespace cx {

// index / 4 selects the rate (48000, 44100, 22050, 11025, 8000 Hz) and
// index % 4 the layout (8-bit mono, 16-bit mono, 8-bit stereo, 16-bit
// stereo); PCM. An index beyond the 20 entries gives the default, index 1.
WaveFormat captureFormatFromIndex(std::uint32_t index);

}  // namespace cx
