/*
 * Turns an index into a PCM format by arithmetic alone; index 7, for instance, gives 44100 Hz, 16
 * bits and two channels.
 */
#include "trackdoc/capture_format.h"

namespace cx {

WaveFormat captureFormatFromIndex(std::uint32_t index) {
    static constexpr std::uint32_t kRates[] = {48000, 44100, 22050, 11025, 8000};
    if (index >= 20) index = 1;
    const std::uint32_t layout = index % 4;
    const auto bits = static_cast<std::uint16_t>(layout == 0 || layout == 2 ? 8 : 16);
    const auto channels = static_cast<std::uint16_t>(layout < 2 ? 1 : 2);
    return makePcmFormat(kRates[index / 4], bits, channels);
}

}  // namespace cx
