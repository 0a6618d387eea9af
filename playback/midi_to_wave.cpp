/*
 * Turns the current score into a wave file by way of a temporary MIDI file. exportScoreAsWave
 * writes that file and runs MidiToWave, whose InitAudio builds the capture first and then the
 * synthesizer half that plays into it. Render loads the sequence, pushes the synthesized frames
 * into the capture's stream, stops the port and closes the capture. Failures travel up as
 * M2WError, and exportScoreAsWave turns them into one message for the user and the error fields of
 * the shared WaveExportState.
 */
#include "playback/midi_to_wave.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "Unicode/Utils/text_codec.h"
#include "common/data_folders.h"
#include "common/file_helpers.h"
#include "common/message_boxes.h"
#include "common/save_failure_message.h"
#include "common/string_table.h"
#include "common/ui_state.h"
#include "platform/com_server.h"
#include "platform/disk_space.h"
#include "platform/mmio/multimedia_file.h"
#include "platform/midi/midi_render.h"
#include "platform/midi/midi_sequence.h"
#include "platform/midi/soundfont.h"
#include "platform/midi/synth_port.h"
#include "platform/ui_bridge.h"
#include "playback/score_midi_writer.h"
#include "score/score_model.h"

namespace fs = std::filesystem;

namespace cx {

namespace {
// String table ids. The first two captions are joined around the length in whole seconds.
constexpr int kSavingWaveCaption = 10420;
constexpr int kSecondsCaption = 10421;
constexpr int kWaveNotSavedMessage = 10422;
constexpr int kNoRoomMessage = 10482;
constexpr const char* kTemporaryMidiName = "MIDI_WAV";
// The performance's master volume: +3.5 dB (350 hundredths of a decibel).
constexpr double kMasterVolumeHundredthsDb = 350;
}  // namespace

WaveExportState& waveExportState() {
    static WaveExportState state;
    return state;
}

// This also drops the window title callback and the library folder, so both must be set again
// afterwards.
void resetWaveExportState() { waveExportState() = WaveExportState(); }

namespace M2W {

// ---- Port

Port::Port() {
    std::string why;
    format_.soundFont = midi::findSoundFont(&why);
    if (format_.soundFont.empty())
        throw M2WError(0, "No available port meeting requirements.", "Port::Port No available port meeting requirements.");
    // Only waveFormat is filled in here; sampleRate keeps its default of 44100. The capture buffer
    // is made from the former and the render runs at the latter, so the two have to agree.
    format_.waveFormat = renderWaveFormat();
    trace("Port::Port Default port opened.\n");
}

void Port::SetDirectSound(audio::OutputStream* stream) {
    if (!stream)
        throw M2WError(0, "Unable to configure the audio output.", "Port::SetDirectSound Invalid argument(s) passed.");
    // The port does not own the stream, so the capture buffer it belongs to must outlive the
    // port's use of it.
    output_ = stream;
}

void Port::Activate(bool active) {
    // Without an output nothing happens and active_ stays false, so SetDirectSound has to come
    // first.
    if (!output_) return;
    if (active) {
        const audio::AudioStatus status = output_->start();
        if (audio::failed(status))
            throw M2WError(audio::code(status), "Unable to configure the audio output.", "Port::Activate Activate() failed.");
    } else {
        output_->stop();
    }
    // Reached only when start() has succeeded; after a failed start the port still counts as
    // inactive and is not stopped later.
    active_ = active;
}

// ---- AudioControl

struct AudioControl::Segment {
    // Filled by loadMidiFile and read by beginCapture.
    midi::MidiSequence sequence;
};

AudioControl::AudioControl(const fs::path& midiPath, std::shared_ptr<audio::OutputStream> directSound)
    : midiPath_(midiPath), directSound_(std::move(directSound)) {
    // Tests the member, because the parameter has already been moved from.
    if (midiPath_.empty() || !directSound_)
        throw M2WError(0, "Unable to initialise audio.", "AudioControl::AudioControl Invalid argument(s) passed.");
}

AudioControl::~AudioControl() {
    // The port is still active here when CaptureMidi threw before its own Activate(false), or was
    // never called.
    if (port_ && port_->active()) port_->Activate(false);
}

bool AudioControl::InitAudio(CaptureControl* capture) {
    if (!capture)
        throw M2WError(lastResult_, "Unable to initialise the FluidSynth synthesizer.", "AudioControl::InitAudio Invalid parameter passed.");
    // Hundredths of a decibel become an amplitude factor: 10^(350 / 2000) is about 1.5 times the
    // default gain.
    masterGain_ = midi::kDefaultSynthGain * std::pow(10.0, kMasterVolumeHundredthsDb / 2000.0);
    port_ = std::make_unique<Port>();
    trace("AudioControl::InitAudio Port created");
    // The port must exist by now, as its format shapes the buffer. The effect goes in before
    // addPort starts the stream, so that it is in place for the first frames.
    capture->createBuffer(port_->format().waveFormat);
    trace("AudioControl::InitAudio Buffer created");
    capture->AddDMOToBuffer(port_->format().waveFormat);
    trace("AudioControl::InitAudio DMO added to buffer");
    return addPort(capture->buffer()) == S_OK;
}

HRESULT AudioControl::addPort(CaptureBuffer* buffer) {
    if (!buffer || !port_)
        throw M2WError(lastResult_, "Unable to configure the audio output.", "AudioControl::addPort Invalid parameter passed.");
    port_->SetDirectSound(&buffer->stream());
    trace("AudioControl::addPort SetDirectSound()");
    port_->Activate(true);
    trace("AudioControl::addPort Activate()");
    return S_OK;
}

HRESULT AudioControl::loadMidiFile() {
    // Read into a local segment first, so a failed read leaves segment_ as it was.
    auto segment = std::make_unique<Segment>();
    std::string error;
    const midi::MidiStatus status = midi::readStandardMidiFile(midiPath_, segment->sequence, &error);
    if (midi::failed(status)) {
        lastResult_ = static_cast<HRESULT>(status);
        throw M2WError(lastResult_, "Unable to load Midi file.", "AudioControl::loadMidiFile LoadObjectFromFile() failed. " + error);
    }
    segment_ = std::move(segment);
    return S_OK;
}

int AudioControl::beginCapture() {
    // Needs the port from InitAudio and the segment from loadMidiFile; neither is checked here.
    audio::OutputStream& output = *port_->output();
    const std::uint32_t rate = port_->format().sampleRate;
    // Start and end of the segment in milliseconds.
    const std::uint64_t start = 0;
    // A negative length counts as 0. 12.5 seconds give 12500, and the caption then shows 12.
    const std::uint64_t end = static_cast<std::uint64_t>(std::max(0.0, segment_->sequence.lengthSeconds) * 1000.0);

    showWaitCursor();
    std::string caption = loadResString(kSavingWaveCaption);
    caption += std::to_string((end - start) / 1000);
    caption += loadResString(kSecondsCaption);
    // Escape cuts the render short.
    uiBridge().showProgress(caption, "", true);

    midi::MidiRenderOptions options;
    options.sampleRate = rate;
    options.gain = masterGain_;
    options.soundFont = port_->format().soundFont;
    std::uint64_t rendered = 0;
    // No percentage equals -1, so the first block updates the window even at 0.
    int shown = -1;
    const midi::MidiRenderResult result =
        midi::renderMidiToPcm(segment_->sequence, options, [&](const int16_t* frames, size_t count) {
            output.write(frames, count);
            // count is in stereo frames, not single samples, so dividing by the rate gives time:
            // 220500 frames at 44100 are 5000 ms, or 40 percent of a 12500 ms segment.
            rendered += count;
            const std::uint64_t now = rendered * 1000 / rate;
            // A segment of no length counts as done.
            const std::uint64_t percent = end > start ? static_cast<std::uint32_t>((now - start) * 100 / (end - start)) : 100;
            // Audio running past the segment's length would give more than 100, hence the cap.
            const int bar = static_cast<int>(std::min<std::uint64_t>(percent, 100));
            // Blocks can arrive far more often than the percentage changes, so the window is
            // touched only for a new value.
            if (bar != shown) {
                shown = bar;
                uiBridge().updateProgress(bar);
            }
            return !isEscapePressed();
        });
    // The cursor and progress window are put back before the status is looked at, so the throw
    // below does not leave them behind.
    showArrowCursor();
    uiBridge().closeProgress();
    if (midi::failed(result.status)) {
        lastResult_ = static_cast<HRESULT>(result.status);
        throw M2WError(lastResult_, "Unable to play Midi file.", "AudioControl::beginCapture " + result.error);
    }
    return 0;
}

bool AudioControl::CaptureMidi(CaptureControl* capture) {
    trace("AudioControl::CaptureMidi Begin capture.\n");
    if (!capture)
        throw M2WError(lastResult_, "Unable to capture MIDI.", "AudioControl::CaptureMidi Invalid parameter passed.");
    // Loading comes first, so an unreadable MIDI file throws before any audio is rendered. Errors
    // from the steps here come as exceptions, not as a false result.
    loadMidiFile();
    trace("AudioControl::CaptureMidi loadMidiFile()");
    beginCapture();
    trace("AudioControl::CaptureMidi beginCapture()");
    // The synthesizer has stopped; the capture takes the effect off before
    // it closes the file.
    port_->Activate(false);
    capture->close();
    trace("AudioControl::CaptureMidi Capture completed.");
    return true;
}

// ---- MidiToWave

MidiToWave::MidiToWave(fs::path midiPath, fs::path wavePath)
    : midiPath_(std::move(midiPath)), wavePath_(std::move(wavePath)) {
    if (midiPath_.empty() || wavePath_.empty())
        throw M2WError(0, "Invalid destination and or source file", "MidiToWave::MidiToWave Invalid arguments supplied.");
}

MidiToWave::~MidiToWave() {
    try {
        // The synthesizer half goes first: its destructor may still stop the stream, which belongs
        // to the capture.
        audio_.reset();
        capture_.reset();
    } catch (...) {
    }
}

bool MidiToWave::InitAudio() {
    const WaveExportState& state = waveExportState();
    const fs::path folder = state.libraryFolder.empty() ? programLibraryFolder() : state.libraryFolder;
    // The capture has to exist before the AudioControl, which takes its stream in the constructor.
    capture_ = std::make_unique<CaptureControl>(wavePath_, folder);
    audio_ = std::make_unique<AudioControl>(midiPath_, capture_->directSound());
    const bool ok = audio_->InitAudio(capture_.get());
    trace("MidiToWave::InitAudio Audio and synthesizer initialised.\n");
    return ok;
}

bool MidiToWave::Render() {
    // audio_ is empty until InitAudio has run.
    if (!audio_)
        throw M2WError(0, "Unable to capture MIDI.", "AudioControl::CaptureMidi Invalid parameter passed.");
    return audio_->CaptureMidi(capture_.get());
}

}  // namespace M2W

namespace {
// The wave file could not be made because its folder takes no file (and no
// read-only file stood in its way): the folder is named as the reason.
bool folderRefusedFile(const fs::path& destination, std::int32_t errorCode) {
    // Any other error code says nothing about the folder, so the general message is used instead.
    if (errorCode != static_cast<std::int32_t>(MMIOERR_ACCESSDENIED)) return false;
    std::error_code ec;
    // A bare file name has no parent path and means the current folder.
    const fs::path folder = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, ec)) return false;
    // symlink_status does not follow links, so a link at the destination is neither absent nor a
    // regular file and gives false. So does a file without owner write permission, since the file
    // itself then explains the refusal.
    const fs::file_status target = fs::symlink_status(destination, ec);
    return !fs::exists(target) ||
           (fs::is_regular_file(target) && (target.permissions() & fs::perms::owner_write) != fs::perms::none);
}
}  // namespace

bool exportScoreAsWave(const fs::path& destination) {
    WaveExportState& state = waveExportState();
    const fs::path midiPath = makeSharedPath(kTemporaryMidiName);
    // Removes a leftover of an earlier export, so the render cannot pick up an old score.
    if (fileExists(midiPath)) fileDelete(midiPath);
    if (!writeScoreMidiFile(scoreModel(), midiPath, nullptr, nullptr, nullptr, true)) return false;
    uiBridge().requestRepaint(RepaintTarget::ScoreView);

    bool ok = false;
    std::uint64_t written = 0;
    // Cleared before the attempt, so a success leaves no error from an earlier run.
    state.lastErrorCode = 0;
    state.lastErrorLog.clear();
    try {
        // The object lives only inside the try block, so its audio and capture are released before
        // the MIDI file is deleted and the failure checks run.
        M2W::MidiToWave render(midiPath, destination);
        ok = render.InitAudio();
        if (ok) ok = render.Render();
    } catch (const M2W::M2WError& e) {
        // Only this error type carries a code and a byte count. After other exceptions both stay
        // 0, so the folder is blamed only if 0 is the access-denied code.
        state.lastErrorCode = e.code();
        state.lastErrorLog = e.logText();
        written = e.bytesWritten();
        ok = false;
    } catch (const std::exception& e) {
        state.lastErrorLog = e.what();
        ok = false;
    } catch (...) {
        ok = false;
    }
    // The temporary MIDI file has served its render.
    if (fileExists(midiPath)) fileDelete(midiPath);
    if (!ok) {
        // A disc that ran out of room is named as the reason; the file was
        // never the problem.
        const std::uint64_t needed = std::max<std::uint64_t>(written + (1u << 20), 1u << 20);
        const fs::path folder = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
        // The room asked for is what was written plus 1 MiB, and the message shows it in whole
        // MiB: 10 MiB written gives 11. The outer max keeps it at 1 MiB or more even if the sum
        // wraps.
        if (lacksRoomFor(folder, needed))
            showInfoMessage(kNoRoomMessage, static_cast<int>(std::max<std::uint64_t>(1, needed >> 20)));
        else if (folderRefusedFile(destination, state.lastErrorCode))
            showCannotSaveFile(destination);
        else
            showInfoMessage(kWaveNotSavedMessage);
        return false;
    }
    // Set only on success, so a failed export keeps the path and title of the last good one.
    state.wavePath = destination;
    // Only the last extension goes: "song.mix.wav" gives "song.mix".
    state.waveTitle = utf8ToUtf16(destination.stem().string());
    if (state.setScoreWindowTitle) state.setScoreWindowTitle(state.waveTitle);
    return true;
}

}  // namespace cx
