// Result codes of the audio layer. Zero is success and every failure is
// negative, so callers that only test "< 0" keep working.
#pragma once

#include <string>

namespace cx::audio {

enum class AudioStatus : int {
    Ok = 0,
    NoDevice = -1,            // no such device, or no device at all
    FormatNotSupported = -2,  // the device refuses the sample format
    InvalidArgument = -3,     // a size, offset or pointer out of range
    InvalidCall = -4,         // not allowed in the object's present state
    DeviceError = -5,         // the device or its library failed
    FileError = -6,           // a wave file could not be opened or read
    BadFileFormat = -7,       // a wave file the layer cannot decode
    OutOfRange = -8,          // a position beyond the end of the file
};

inline bool failed(AudioStatus s) { return static_cast<int>(s) < 0; }
inline int code(AudioStatus s) { return static_cast<int>(s); }

// A short English description, for logs and error boxes.
std::string audioStatusText(AudioStatus status);

}  // namespace cx::audio
