// A sound recorder driven by command strings, in the manner of a media
// control interface's "waveaudio" device: a device is opened under an alias
// ("open new type waveaudio alias rec buffer 6") and then told what to do by
// texts that name the alias behind their first word ("record rec insert",
// "stop rec", "status rec position", "save rec \"/path/take.wav\""). Each
// command gives an error code (0 for success) and, for queries, a reply text.
//
// A device holds one recording in memory in its format (channels, sample
// rate, 8 or 16 bits), a position in it and a mode: "stopped", "recording",
// "playing", "paused" or "seeking". Recording takes audio from a capture
// device of the audio layer (its looping buffer, of the "buffer" seconds given
// at open) and inserts it at the position or writes over what is there;
// playing plays the recording on an output stream. The capture buffer is
// emptied whenever the device is given a command, so a caller that records
// asks for the status now and then (a recorder dialog refreshes it on a
// timer anyway).
//
// Positions and lengths are counted in the time format: samples (frames),
// milliseconds or bytes.
//
// Input devices: -1 the default device, 0 .. n-1 the capture devices of the
// audio layer's list. Output devices: -1 and 0 the default output (the
// sound system's, else a silent one).
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/capture_device.h"
#include "platform/audio/output_stream.h"

namespace cx::audio {

// Error codes of the command strings.
enum WaveCommandError : int {
    kWaveCommandOk = 0,
    kWaveErrorInvalidDeviceId = 257,
    kWaveErrorUnrecognizedKeyword = 259,
    kWaveErrorUnrecognizedCommand = 261,
    kWaveErrorHardware = 262,
    kWaveErrorInvalidDeviceName = 263,
    kWaveErrorOutOfMemory = 264,
    kWaveErrorMissingCommandString = 267,
    kWaveErrorMissingStringArgument = 269,
    kWaveErrorBadInteger = 270,
    kWaveErrorMissingParameter = 273,
    kWaveErrorUnsupportedFunction = 274,
    kWaveErrorFileNotFound = 275,
    kWaveErrorDeviceNotReady = 276,
    kWaveErrorOutOfRange = 282,
    kWaveErrorFileNotSaved = 286,
    kWaveErrorDuplicateAlias = 289,
    kWaveErrorBadConstant = 290,
    kWaveErrorMissingDeviceName = 292,
    kWaveErrorBadTimeFormat = 293,
    kWaveErrorNoClosingQuote = 294,
    kWaveErrorNewRequiresAlias = 299,
    kWaveErrorNonapplicableFunction = 302,
    kWaveErrorFilenameRequired = 304,
    kWaveErrorExtraCharacters = 305,
    kWaveErrorInputUnsuitable = 328,
    kWaveErrorOutputUnsuitable = 326,
};

// The text of an error code ("" for 0).
std::string waveCommandErrorText(int code);

// Opens the capture device of an input number (-1 the default device).
using WaveInputOpener = std::function<std::unique_ptr<CaptureDevice>(int input, AudioStatus* status)>;

class WaveAudioDevice;

class WaveCommandInterface {
public:
    WaveCommandInterface();
    ~WaveCommandInterface();
    WaveCommandInterface(const WaveCommandInterface&) = delete;
    WaveCommandInterface& operator=(const WaveCommandInterface&) = delete;

    // Runs one command string; reply receives the answer of a query (empty
    // otherwise). Returns 0 or an error code.
    int send(const std::string& command, std::string& reply);

    // The input devices 0 .. n-1 and the output devices 0 .. n-1 (names).
    std::vector<std::string> inputDeviceNames() const;
    std::vector<std::string> outputDeviceNames() const;

    // Where the devices' audio comes from and goes to: the audio layer's
    // capture devices and default output unless set otherwise (tests).
    void setInputOpener(WaveInputOpener opener);
    void setOutputOptions(const OutputStreamOptions& options);
    // Closes every open device.
    void closeAll();

private:
    std::map<std::string, std::unique_ptr<WaveAudioDevice>> devices_;
    WaveInputOpener opener_;
    OutputStreamOptions output_;
};

// The process's command interface.
WaveCommandInterface& waveCommandInterface();

// The capabilities of a wave input or output device, by number (-1 the
// default device): its name, or the error: kWaveErrorInvalidDeviceId for a
// device that does not exist, kWaveErrorNonapplicableFunction for one whose
// name cannot be given (the default device).
int waveInputCapabilities(int device, std::string& name);
int waveOutputCapabilities(int device, std::string& name);

}  // namespace cx::audio
