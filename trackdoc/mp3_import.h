// MP3 import: an ".mp3" file is decoded into a temporary 16-bit PCM wave in
// the shared folder's "TDir", which is then opened as the current track's
// input like any wave file. The decoder library is loaded for each import;
// when it or one of its functions is missing only this import is disabled.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "trackdoc/mp3_library.h"

namespace cx {

class ImportedWaveInput;

// Results of openMp3File.
constexpr int kMp3Opened = 0;
constexpr int kMp3FileError = -1;
constexpr int kMp3DecoderError = -2;
constexpr int kMp3LibraryMissing = -3;

// What the probe learns of a stream.
struct Mp3Info {
    float duration = 0.0f;   // whole seconds: samples per channel / rate, in integers
    std::int32_t rate = 0;   // Hz
    std::int32_t channels = 0;
    std::int32_t bitrate = 0;    // kbit/s, layer 3 streams only
    std::int32_t frameSize = 0;  // bytes, layer 3 streams only
    std::int64_t samples = 0;    // samples per channel as the decoder reckons the stream's length
};

struct Mp3ImportState {
    // The decoder library's file name (tests point it elsewhere).
    std::string libraryFileName = kMp3LibraryFileName;
};
Mp3ImportState& mp3ImportState();
void resetMp3ImportState();

// Opens the file with the decoder and decodes its first frame; leaves info
// unchanged when that frame cannot be decoded.
void probeMp3(const Mp3Library& library, Mpg123Handle* handle, const std::string& path, Mp3Info& info);

// Asks the decoder for 16-bit signed samples at every MPEG rate (its default
// output depends on how the library was built); false when it takes none.
bool forceSigned16Output(const Mp3Library& library, Mpg123Handle* handle);

// Where a decoded stream was damaged: the places, in seconds of the decoded
// audio, at which the decoder lost the stream and found it again further on
// (stretches it could not read, which are left out of the wave), and the
// length of the audio decoded.
struct Mp3Damage {
    std::vector<double> places;
    double decodedSeconds = 0.0;
    bool any() const { return !places.empty(); }
};

// The text that tells the user what a damaged file lost: the places and, as
// far as the stream's expected length shows it, how much was left out.
// expectedSeconds is the length the decoded range should have had (0 when
// not known).
std::string mp3DamageText(const std::string& fileName, const Mp3Damage& damage, double expectedSeconds);

// Feeds at most rangeLength bytes of the stream from mp3's position (whole
// pieces: the last may go past it) to the handle, open for feeding, and
// appends the decoded samples to wave, which stands after 46 bytes kept for
// the header; then writes the header for the first 16-bit format the
// decoder announced. Damage inside the stream (a stretch in which the
// decoder finds no frame) is stepped over once the stream has given audio;
// damage records where. kMp3Opened when the wave is whole; kMp3FileError when
// a read or write failed or the samples outgrow what a wave header can
// describe; kMp3DecoderError when the decoder failed (also on data that is
// not MPEG audio from its start) or announced no 16-bit format. progress
// gets the share of the range fed, in per cent. Nothing is shown to the user.
int decodeMp3IntoWave(const Mp3Library& library, Mpg123Handle* handle, std::FILE* mp3, std::int64_t rangeLength,
                      std::FILE* wave, const std::function<void(int)>& progress, Mp3Damage* damage = nullptr);

// Tells the user: code -2 the decoder's error (11568 with the decoder's text
// for errorCode, or for the handle's own error when errorCode is 0); code -3
// the missing library (11569). Other codes show nothing.
void reportMp3Error(const Mp3Library& library, Mpg123Handle* handle, int code, int errorCode = 0);

// The whole import: decodes the file (from the start time chosen in the
// new-track flow) into importWavePath(path) and hands that wave to input,
// which opens it as the prepared track's input. A file damaged inside is
// read around the damage, and the user is told what was left out. 0 opened
// or refused by the track preparation, -1 file error, -2 decoder error, -3
// library missing; the user has been told.
int openMp3File(const std::filesystem::path& path, ImportedWaveInput& input);

}  // namespace cx
