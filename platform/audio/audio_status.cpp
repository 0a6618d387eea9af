/*
 * Maps each audio result code to a fixed English sentence.
 */
#include "platform/audio/audio_status.h"

namespace cx::audio {

// The switch has no default, which lets compilers that check enum switches point out an enumerator
// added without a text.
std::string audioStatusText(AudioStatus status) {
    switch (status) {
        case AudioStatus::Ok: return "No error.";
        case AudioStatus::NoDevice: return "The audio device is not available.";
        case AudioStatus::FormatNotSupported: return "The audio device does not support this sample format.";
        case AudioStatus::InvalidArgument: return "An audio call was given an invalid argument.";
        case AudioStatus::InvalidCall: return "The audio call is not allowed in the present state.";
        case AudioStatus::DeviceError: return "The audio device reported an error.";
        case AudioStatus::FileError: return "The wave file could not be opened or read.";
        case AudioStatus::BadFileFormat: return "The wave file is damaged or in a format that cannot be played.";
        case AudioStatus::OutOfRange: return "The position lies outside the wave file.";
    }
    // Reached only by a value that matches no enumerator, such as -9 cast to AudioStatus.
    return "Unknown audio error.";
}

}  // namespace cx::audio
