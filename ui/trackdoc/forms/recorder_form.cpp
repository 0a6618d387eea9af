/*
 * Drives a wave recorder by sending text commands to a device and reading its text replies.
 * sendRecorderCommand puts the alias into each command and reports errors; opening goes round it,
 * because the alias does not exist yet. The transport commands end in refreshRecorderStatus, which
 * asks the device for its mode, position and length and turns them into view_. The open flag, the
 * format and whether there is a recording live in one state shared by all forms. openInProgram
 * saves the recording and opens it as a new track.
 */
#include "ui/trackdoc/forms/recorder_form.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Unicode/Utils/text_codec.h"
#include "common/app_settings.h"
#include "common/data_folders.h"
#include "common/text_helpers.h"
#include "common/ui_state.h"
#include "engine/instruments/instrument_definitions_file.h"
#include "engine/instruments/instrument_learning.h"
#include "playback/instrument_test_scale.h"
#include "platform/audio/capture_device.h"
#include "platform/audio/wave_command_device.h"
#include "platform/ui_bridge.h"
#include "trackdoc/track_audio_module.h"
#include "trackdoc/track_audio_settings.h"
#include "trackdoc/new_track_dialogs.h"
#include "trackdoc/wave_open.h"

namespace cx {

namespace {

constexpr std::size_t kCommandChars = 510;
constexpr std::size_t kBoxChars = 510;
constexpr std::size_t kDeviceNameChars = 31;
constexpr int kScrollLimit = 32767;
constexpr const char* kSavedFileName = "Cantorixon.wav";
constexpr const char* kRecorderCaption = "Cantorixon Recorder";
constexpr const char* kNoRecordingDeviceText =
    "No recording device was found. Connect a microphone or a line input, then open the recorder again.";
constexpr const char* kNothingRecordedText =
    "Nothing has been recorded yet, so there is nothing to open. Press Record, then Stop, then Cantorixon.";

// The machine has no device to record from: the device errors then mean
// only that, and the recorder says so in plain words.
bool noRecordingDevice() { return audio::enumerateCaptureDevices(1).empty(); }

// X, Y and FILENAME stand for values to be filled in. An empty entry parts two groups; sending it
// does nothing, as sendRecorderCommand returns at once for blank text.
const std::vector<std::string> kTemplates = {
    "play",
    "play to Y",
    "play from X to Y",
    "",
    "capability can eject",
    "capability can play",
    "capability can record",
    "capability can save",
    "capability compound device",
    "capability device type",
    "capability has audio",
    "capability has video",
    "capability inputs",
    "capability outputs",
    "capability uses files",
    "",
    "cue input !",
    "cue output !",
    "",
    "delete to Y !",
    "delete from X to Y !",
    "",
    "info input",
    "info file",
    "info output",
    "info product",
    "",
    "pause",
    "",
    "record insert !",
    "record overwrite !",
    "record to Y !",
    "record from X to Y !",
    "",
    "resume",
    "",
    "save",
    "save FILENAME",
    "",
    "seek to Y",
    "seek to start",
    "seek to end",
    "",
    "set alignment X",
    "set any input",
    "set any output",
    "set audio all off",
    "set audio all on",
    "set audio left off",
    "set audio left on",
    "set audio right off",
    "set audio right on",
    "set bitspersample X",
    "set bytespersec X",
    "set channels X",
    "set format tag X",
    "set format tag pcm",
    "set input X",
    "set output X",
    "set samplespersec X",
    "set time format bytes",
    "set time format milliseconds",
    "set time format samples",
    "",
    "status alignment",
    "status bitspersample",
    "status bytespersec",
    "status channels",
    "status current track",
    "status format tag",
    "status input",
    "status length",
    "status length track X",
    "status level",
    "status media present",
    "status mode",
    "status number of tracks",
    "status output",
    "status position",
    "status position track X",
    "status ready",
    "status samplespersec",
    "status start position",
    "status time format",
    "",
    "stop"
};

const std::vector<std::string> kRateRows = {"  5,513 Hz", "11,025 Hz", "22,050 Hz", "44,100 Hz"};
// Row i of kRateRows shows kRates[i]. A further rate also needs the limits in recorderRateRow and
// rateChanged raised.
const int kRates[] = {5513, 11025, 22050, 44100};
const std::vector<std::string> kSizeRows = {" 8 bit", "16 bit"};

// Shared by each RecorderForm in the program, unlike view_ and commandList_. recorderState is 1
// for paused, 2 playing, 3 stopped, 4 recording and 5 seeking; 0 stands for a device just opened
// or not ready, and -1 marks one that failed to open or to answer.
RecorderState state;

std::string trimmed(const std::string& text) {
    const std::size_t a = text.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    const std::size_t b = text.find_last_not_of(" \t");
    return text.substr(a, b - a + 1);
}

// The command as the device gets it: its first word, a blank, the alias,
// then the rest from the blank on.
std::string withAlias(const std::string& command) {
    // " play to 500" becomes "play", the alias and " to 500"; a single word such as "stop" just
    // gets the alias after it.
    const std::string t = trimmed(command);
    const std::size_t blank = t.find_first_of(" \t");
    if (blank == std::string::npos) return t + " " + kRecorderAlias;
    return t.substr(0, blank) + " " + kRecorderAlias + t.substr(blank);
}

// Accepts digits alone, with blanks around them: "1200 " gives 1200, while "-1", "1,200" and empty
// text fail and leave out as it was.
bool parseUnsigned(const std::string& text, std::uint64_t& out) {
    const std::string t = trimmed(text);
    if (t.empty()) return false;
    std::uint64_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    out = v;
    return true;
}

std::string cutTo(const std::string& text, std::size_t n) { return text.size() > n ? text.substr(0, n) : text; }

// Device -1 is the mapper, the system's default. A number the system does not know gives an empty
// text, which the callers still add as a row, so later rows keep their numbers; other failures
// name the device by its number.
std::string deviceRow(int device, bool input) {
    std::string name;
    const int e = input ? audio::waveInputCapabilities(device, name) : audio::waveOutputCapabilities(device, name);
    if (e == 0) return cutTo(name, kDeviceNameChars);
    if (e == audio::kWaveErrorInvalidDeviceId) return {};
    if (device < 0) return input ? "Default Wave Input Mapper" : "Default Wave Output Mapper";
    std::string text;
    formatString(text, static_cast<std::size_t>(-1), input ? "Bad Wave Input Device %u" : "Bad Wave Output Device %u",
                 static_cast<unsigned>(device));
    return text;
}

}  // namespace

RecorderState& recorderState() { return state; }
void resetRecorderState() { state = RecorderState{}; }

// Half of c added before the division rounds to the nearest: 1 * 5 / 2 gives (5 + 1) / 2 = 3. A c
// of 0 gives 0, which scrollPosition relies on while the scroll range is empty.
std::uint64_t mulDivRound(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    if (c == 0) return 0;
    return (a * b + c / 2) / c;
}

// Groups after the first are padded with zeros: 1005 becomes 1,005 and 2000034 becomes 2,000,034.
std::string formatGroupedNumber(std::uint64_t value) {
    std::string out;
    const auto v = static_cast<unsigned long>(value);
    if (value < 1000) formatString(out, 41, "%lu", v);
    else if (value < 1000000) formatString(out, 41, "%u,%03u", static_cast<unsigned>(v / 1000), static_cast<unsigned>(v % 1000));
    else if (value < 1000000000)
        formatString(out, 41, "%u,%03u,%03u", static_cast<unsigned>(v / 1000000), static_cast<unsigned>(v / 1000 % 1000),
                     static_cast<unsigned>(v % 1000));
    else
        formatString(out, 41, "%u,%03u,%03u,%03u", static_cast<unsigned>(v / 1000000000),
                     static_cast<unsigned>(v / 1000000 % 1000), static_cast<unsigned>(v / 1000 % 1000),
                     static_cast<unsigned>(v % 1000));
    return out;
}

const std::vector<std::string>& recorderCommandTemplates() { return kTemplates; }

std::vector<std::string> recorderInputRows() {
    // Row 0 is the mapper, device -1, and device i is row i + 1; inputChanged undoes this with row
    // - 1. The output rows are shifted the same way.
    std::vector<std::string> rows{deviceRow(-1, true)};
    const std::size_t count = audio::waveCommandInterface().inputDeviceNames().size();
    for (std::size_t i = 0; i < count; ++i) rows.push_back(deviceRow(static_cast<int>(i), true));
    return rows;
}

std::vector<std::string> recorderOutputRows() {
    std::vector<std::string> rows{deviceRow(-1, false)};
    const std::size_t count = audio::waveCommandInterface().outputDeviceNames().size();
    for (std::size_t i = 0; i < count; ++i) rows.push_back(deviceRow(static_cast<int>(i), false));
    return rows;
}

const std::vector<std::string>& recorderRateRows() { return kRateRows; }
const std::vector<std::string>& recorderSizeRows() { return kSizeRows; }

int recorderRateRow(int rate) {
    for (int i = 0; i < 4; ++i)
        if (kRates[i] == rate) return i;
    return -1;
}

std::string learningPitchLabel(const std::string& text) {
    std::string out;
    formatString(out, 32, "(%d)", static_cast<int>(parsePitchName(utf8ToUtf16(text), false)));
    return out;
}

LearningParameters readLearningParameters(const std::string& name, const std::string& from, const std::string& to,
                                          const std::string& noteLength, const std::string& loudness) {
    LearningParameters p;
    p.name = utf8ToUtf16(name);
    if (p.name.size() > 256) p.name.resize(256);
    // Larger pitches are cut to 127, the same top value as for the loudness below.
    auto pitch = [](const std::string& text) {
        const std::uint8_t v = parsePitchName(utf8ToUtf16(text), false);
        return v >= 127 ? std::uint8_t{127} : v;
    };
    p.from = pitch(from);
    p.to = pitch(to);
    // Text with no number gives a length of 0. No range is enforced here, unlike for the loudness,
    // where "200" gives 127 and "-5" gives 0.
    p.noteLength = std::atof(noteLength.c_str());
    p.loudness = std::clamp(static_cast<int>(std::strtol(loudness.c_str(), nullptr, 10)), 0, 127);
    return p;
}

bool playChromatic(const LearningParameters& p) {
    return playChromaticScale(p.name, p.from, p.to, p.noteLength, p.loudness);
}

bool makeChromatic(const LearningParameters& p) {
    return addInstrumentDefinition(p.name, p.from, p.to, p.noteLength, p.loudness);
}

std::size_t learnInstrumentFiles(const std::vector<std::filesystem::path>& files, bool singlePitch) {
    return learnInstrumentFromFiles(files, singlePitch);
}

// Blank text counts as success and leaves reply alone; otherwise reply is filled on errors too.
// The text is cut before the alias goes in, so the command sent can exceed kCommandChars by the
// alias and a blank. refreshRecorderStatus passes showErrors as false, since repeated polling
// would otherwise raise a box each time.
int RecorderForm::sendRecorderCommand(const std::string& command, std::string* reply, bool showErrors) {
    if (trimmed(command).empty()) return 0;
    std::string answer;
    const int error = audio::waveCommandInterface().send(withAlias(cutTo(command, kCommandChars)), answer);
    if (reply) *reply = cutTo(answer, kCommandChars);
    if (error != 0 && showErrors) {
        if ((error == audio::kWaveErrorInvalidDeviceId || error == audio::kWaveErrorInputUnsuitable) &&
            noRecordingDevice()) {
            uiBridge().messageBox(MessageKind::Warning, kRecorderCaption, kNoRecordingDeviceText);
            return error;
        }
        std::string text;
        formatString(text, static_cast<std::size_t>(-1), "Command: '%s'\n\nMCI Wave Error (%lu): ",
                     trimmed(command).c_str(), static_cast<unsigned long>(error));
        text = cutTo(text + audio::waveCommandErrorText(error), kBoxChars);
        uiBridge().messageBox(MessageKind::Warning, "MCI Wave Error", text);
    }
    return error;
}

bool RecorderForm::openRecorderDevice(int input, int output) {
    // Set to closed before the attempt, so that a failed open leaves no state of an earlier device
    // behind.
    state.recorderState = -1;
    state.recorderTimerRunning = false;
    state.recorderDeviceOpen = false;
    state.recorderSaved = 0;
    std::string reply;
    const std::string command = std::string("open new type waveaudio alias ") + kRecorderAlias + " buffer 6";
    // Sent straight to the device: sendRecorderCommand would put the alias right behind "open",
    // while this command names it itself.
    const int error = audio::waveCommandInterface().send(command, reply);
    if (error != 0) {
        uiBridge().messageBox(MessageKind::Warning, "Open Error", audio::waveCommandErrorText(error));
        return false;
    }
    state.recorderDeviceOpen = true;
    state.recorderState = 0;
    sendRecorderCommand("set time format samples", nullptr, true);
    // -1 leaves the device with the input it opened with. Each set command reports its own error,
    // and the recorder stays open when one fails.
    if (input != -1) {
        if (noRecordingDevice()) uiBridge().messageBox(MessageKind::Warning, kRecorderCaption, kNoRecordingDeviceText);
        else sendRecorderCommand("set input " + std::to_string(input), nullptr, true);
    }
    if (output != -1) sendRecorderCommand("set output " + std::to_string(output), nullptr, true);
    return true;
}

void RecorderForm::setRecorderFormat(int channels, int rate, int bits) {
    std::string command;
    // Byte rate and alignment must agree with the other values, so they are derived: one channel,
    // 44100 and 16 bits give 44100 * 1 * 16 / 8 = 88200 bytes a second and 1 * 16 / 8 = 2 bytes
    // for each sample. A refused format raises no box.
    formatString(command, static_cast<std::size_t>(-1),
                 "set channels %d samplespersec %d bitspersample %d bytespersec %d alignment %d", channels, rate, bits,
                 rate * channels * bits / 8, channels * bits / 8);
    sendRecorderCommand(command, nullptr, false);
}

bool RecorderForm::closeRecorder(bool offerSave, const RecorderSaveAsker& ask) {
    // Set once a recording has begun. It stays set just when a file was chosen, so after the close
    // it tells cancel and saveAndClose what to return.
    if (state.recorderSaved) {
        if (offerSave) {
            // The save dialog starts in, and remembers, the "Save Directory"
            // of the program's save dialogs.
            const std::optional<std::filesystem::path> path = ask ? ask(appSettings().saveDirectory) : std::nullopt;
            if (path) {
                std::string folder = path->parent_path().string();
                if (!folder.empty() && folder.back() != '/') folder += '/';
                appSettings().saveDirectory = folder;
                writeDocumentFolders();
                showBusyCursor(true);
                sendRecorderCommand("save \"" + path->string() + "\"", nullptr, true);
                showBusyCursor(false);
            } else {
                state.recorderSaved = 0;
            }
        } else {
            state.recorderSaved = 0;
        }
    }
    // The close comes last, because the recording to be saved lives in the device.
    const bool closed = sendRecorderCommand("close", nullptr, true) == 0;
    state.recorderDeviceOpen = false;
    return closed;
}

// Asks the device and rebuilds the view from the answers. The mode word picks the new state, the
// enabled buttons and whether polling goes on; position and length fill the status text and the
// scroll bar. An unknown mode counts as state 0, with the buttons off and no timer.
void RecorderForm::refreshRecorderStatus(bool scrollBarHasFocus) {
    std::string mode;
    std::string formatText = "???";
    if (state.recorderState != -1 && sendRecorderCommand("status mode", &mode, false) != 0) state.recorderState = -1;
    int newState = 0;
    std::array<bool, 6> enabled{};
    bool timer = false;
    if (state.recorderState == -1) {
        mode = "not open";
    } else if (mode == "not ready") {
        timer = true;
    } else if (mode == "paused") {
        newState = 1;
        enabled = {false, true, true, false, false, false};
    } else if (mode == "playing") {
        newState = 2;
        enabled = {false, true, true, false, false, false};
        timer = true;
    } else if (mode == "stopped") {
        newState = 3;
        enabled = {true, false, false, true, true, true};
    } else if (mode == "recording") {
        newState = 4;
        enabled = {false, true, true, false, false, false};
        timer = true;
    } else if (mode == "seeking") {
        newState = 5;
        enabled = {false, false, true, false, false, false};
        timer = true;
    }
    // Runs in the modes that the device can leave or advance in by itself; paused and stopped wait
    // for a command.
    state.recorderTimerRunning = timer;
    std::uint64_t position = 0;
    std::uint64_t length = 0;
    if (state.recorderDeviceOpen) {
        std::string text;
        if (sendRecorderCommand("status position", &text, false) == 0 && !parseUnsigned(text, position)) position = 0;
        if (sendRecorderCommand("status length", &text, false) == 0 && !parseUnsigned(text, length)) length = 0;
        if (sendRecorderCommand("status time format", &text, false) == 0) formatText = text;
    }
    view_.focusCommandBox = false;
    // Buttons and focus change only with the state, so repeated polling does not pull the focus
    // back to the command box. While the scroll bar has the focus, it stays there and further
    // scrolling by key works.
    if (newState != state.recorderState) {
        view_.focusCommandBox = !scrollBarHasFocus;
        view_.transportEnabled = enabled;
        view_.pauseText = newState == 1 ? "Resum&e" : "Paus&e";
        state.recorderState = newState;
    }
    formatString(view_.statusText, static_cast<std::size_t>(-1), "%s: %14s (%s) %s", mode.c_str(),
                 formatGroupedNumber(position).c_str(), formatGroupedNumber(length).c_str(), formatText.c_str());
    // One step of the bar is one sample up to a length of 32767; above that the position is scaled
    // with rounding: 22050 of 44100 gives thumb 16384.
    const int maximum = static_cast<int>(std::min<std::uint64_t>(length, kScrollLimit));
    if (view_.scrollMaximum != maximum) view_.scrollMaximum = maximum;
    const int thumb =
        length == 0 ? 0 : static_cast<int>((position * static_cast<std::uint64_t>(maximum) + length / 2) / length);
    if (view_.scrollThumb != thumb) view_.scrollThumb = thumb;
}

void RecorderForm::scrollPosition(int code, int thumb) {
    // The work sits in a lambda so that an early return still reaches the refresh below.
    [&] {
        if (state.recorderState == -1) return;
        std::string text;
        std::uint64_t length = 0;
        std::uint64_t position = 0;
        if (sendRecorderCommand("status length", &text, false) != 0 || !parseUnsigned(text, length) || length == 0)
            return;
        if (sendRecorderCommand("status position", &text, false) != 0 || !parseUnsigned(text, position)) return;
        // A page is a tenth of the length but at least one sample; a length of 5 would otherwise
        // give 0.
        const std::uint64_t step = std::max<std::uint64_t>(length / 10, 1);
        std::uint64_t target = position;
        switch (code) {
            // The positions are unsigned: going below 0 would wrap to a huge target, so this and
            // the page step stop at 0.
            case kScrollLineUp: target = position > 0 ? position - 1 : 0; break;
            case kScrollLineDown: target = std::min(position + 1, length); break;
            case kScrollPageUp: target = position < step + 1 ? 0 : position - step - 1; break;
            case kScrollPageDown: target = std::min(position + step, length); break;
            case kScrollThumbPosition:
            case kScrollThumbTrack:
                // The reverse of the scaling in refreshRecorderStatus: thumb 16384 of 32767 in
                // 44100 samples gives sample 22051, as one step covers more than one sample.
                target = mulDivRound(static_cast<std::uint64_t>(std::max(thumb, 0)), length,
                                     static_cast<std::uint64_t>(view_.scrollMaximum));
                break;
            case kScrollTop: target = 0; break;
            case kScrollBottom: target = length; break;
            default: return;
        }
        sendRecorderCommand("seek to " + std::to_string(target), nullptr, false);
    }();
    // 5 differs from the stopped state that a finished seek reports, so the refresh sees a change
    // and sets the buttons anew.
    state.recorderState = 5;
    refreshRecorderStatus(true);
}

void RecorderForm::fillCommandList() {
    // The box holds each template once, also after the device changed.
    commandList_ = kTemplates;
}

void RecorderForm::initialise() {
    fillCommandList();
    // Device 0 for both is the first listed device and not the mapper, which is -1. The device
    // must be open before the format can be set.
    openRecorderDevice(0, 0);
    refreshRecorderStatus();
    setRecorderFormat(1, state.recorderSampleRate, state.recorderSampleBits);
}

void RecorderForm::play() {
    std::string position;
    std::string length;
    if (sendRecorderCommand("status position", &position, true) == 0 &&
        sendRecorderCommand("status length", &length, true) == 0) {
        // At the end there would be nothing left to play, so it starts over. Both replies count
        // samples, so comparing the texts is enough.
        if (position == length) sendRecorderCommand("seek to start", nullptr, true);
        sendRecorderCommand("play", nullptr, true);
    }
    refreshRecorderStatus();
}

void RecorderForm::pauseOrResume() {
    // 1 is paused, as found by the last refresh; any other state gets a pause.
    sendRecorderCommand(state.recorderState == 1 ? "resume" : "pause", nullptr, true);
    refreshRecorderStatus();
}

void RecorderForm::stop() {
    sendRecorderCommand("stop", nullptr, true);
    refreshRecorderStatus();
}

void RecorderForm::seekStart() {
    sendRecorderCommand("seek to start", nullptr, true);
    refreshRecorderStatus();
}

void RecorderForm::seekEnd() {
    sendRecorderCommand("seek to end", nullptr, true);
    refreshRecorderStatus();
}

void RecorderForm::record() {
    // Each recording replaces the one before.
    sendRecorderCommand("delete from 0", nullptr, true);
    if (sendRecorderCommand("record insert", nullptr, true) == 0) state.recorderSaved = 1;
    refreshRecorderStatus();
}

void RecorderForm::inputChanged(int row) {
    if (row < 0) return;
    // The device is closed and opened anew, so a recording not yet saved is dropped; closeRecorder
    // asks nothing here. Row 0 gives device -1, the mapper, and row 3 gives device 2.
    stop();
    closeRecorder(false, {});
    fillCommandList();
    openRecorderDevice(row - 1, 0);
    // The new device records in the format the lists show.
    setRecorderFormat(1, state.recorderSampleRate, state.recorderSampleBits);
    refreshRecorderStatus();
}

void RecorderForm::outputChanged(int row) {
    if (row < 0) return;
    stop();
    closeRecorder(false, {});
    fillCommandList();
    openRecorderDevice(0, row - 1);
    setRecorderFormat(1, state.recorderSampleRate, state.recorderSampleBits);
    refreshRecorderStatus();
}

void RecorderForm::rateChanged(int row) {
    if (row < 0 || row > 3) return;
    // Kept in the state first, so the rate also holds for the next device opened. The whole format
    // is sent because the byte rate depends on it.
    state.recorderSampleRate = kRates[row];
    setRecorderFormat(1, state.recorderSampleRate, state.recorderSampleBits);
}

void RecorderForm::sizeChanged(int row) {
    if (row < 0 || row > 1) return;
    state.recorderSampleBits = row == 0 ? 8 : 16;
    setRecorderFormat(1, state.recorderSampleRate, state.recorderSampleBits);
}

std::string RecorderForm::sendFromCommandBox(const std::string& text) {
    std::string reply;
    // No box is raised: the error's text takes the place of the reply.
    const int error = sendRecorderCommand(cutTo(text, kCommandChars), &reply, false);
    if (error != 0) reply = audio::waveCommandErrorText(error);
    // A typed command may have changed the mode, so the state is made to differ from stopped and
    // the buttons are set again.
    state.recorderState = 5;
    refreshRecorderStatus();
    return reply;
}

int RecorderForm::cancel() {
    if (state.recorderDeviceOpen) {
        stop();
        closeRecorder(false, {});
    }
    return state.recorderSaved;
}

int RecorderForm::saveAndClose(const RecorderSaveAsker& ask) {
    if (state.recorderDeviceOpen) {
        stop();
        closeRecorder(true, ask);
    }
    return state.recorderSaved;
}

bool RecorderForm::openInProgram() {
    if (!state.recorderDeviceOpen) return false;
    sendRecorderCommand("stop", nullptr, true);
    refreshRecorderStatus();
    // An empty recording would be saved as a wave of no samples, which no
    // track can be made of: the command ends here, before a file is written.
    std::string lengthText;
    std::uint64_t length = 0;
    // Only a length that was read and is 0 ends the command; when the query fails, the save below
    // goes ahead.
    if (sendRecorderCommand("status length", &lengthText, false) == 0 && parseUnsigned(lengthText, length) &&
        length == 0) {
        uiBridge().messageBox(MessageKind::Information, kRecorderCaption, kNothingRecordedText);
        return false;
    }
    const std::filesystem::path path = makeSharedPath(kSavedFileName);
    showBusyCursor(true);
    const int error = sendRecorderCommand("save \"" + path.string() + "\"", nullptr, true);
    showBusyCursor(false);
    if (error != 0) return false;
    // Set for prepareNewInputTrack alone and cleared before its result is looked at, so a failed
    // preparation does not leave it on.
    newTrackFlowState().openingFile = true;
    const bool prepared = prepareNewInputTrack(true);
    newTrackFlowState().openingFile = false;
    if (!prepared || !openWaveFile(path)) return false;
    rerunRecognition();
    return true;
}

void RecorderForm::showBusyCursor(bool on) {
    if (on) {
        // Calls may nest: just the first on and the last off change the cursor, and a surplus off
        // is ignored, so the depth does not drop below 0.
        if (state.busyCursorDepth++ == 0) showWaitCursor();
    } else if (state.busyCursorDepth > 0 && --state.busyCursorDepth == 0) {
        showArrowCursor();
    }
}

}  // namespace cx
