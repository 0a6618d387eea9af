/*
 * Lets a synthesizer play into an output stream whose effect slot passes the audio to a capture
 * effect, which fills a wave file. The constructor opens the output, the effect library and the
 * file; after that createBuffer, AddDMOToBuffer and close have to be called in this order. The
 * effect runs code from the library and writes to the file, so it is always released before either
 * of them. Failures are thrown as M2WError.
 */
#include "playback/capture_control.h"

#include "common/message_boxes.h"
#include "platform/com_server.h"
#include "playback/m2w_error.h"
#include "wavetap/wave_tap_interface.h"

namespace cx::M2W {

namespace {
constexpr int kNoSoundSystemMessage = 10361;
// Shared by the wave format and the output stream, because CaptureBuffer refuses a format whose
// rate differs from the stream's.
constexpr std::uint32_t kRenderRate = 44100;
}  // namespace

// The derived fields follow from the others: 2 channels of 16 bits make a blockAlign of 4 bytes,
// and 4 * 44100 gives 176400 bytes a second.
WaveFormatEx renderWaveFormat() {
    WaveFormatEx f;
    f.formatTag = WAVE_FORMAT_PCM;
    f.channels = 2;
    f.samplesPerSecond = kRenderRate;
    f.bitsPerSample = 16;
    f.blockAlign = static_cast<std::uint16_t>(f.channels * f.bitsPerSample / 8);
    f.averageBytesPerSecond = f.blockAlign * f.samplesPerSecond;
    f.extraSize = 0;
    return f;
}

// ---- CaptureBuffer

CaptureBuffer::CaptureBuffer(std::shared_ptr<audio::OutputStream> stream, const WaveFormatEx* format)
    : stream_(std::move(stream)) {
    // Both are dereferenced right after this, so null has to be caught first.
    if (!stream_ || !format)
        throw M2WError(0, "Unable to create the audio output buffer.", "CaptureBuffer::CaptureBuffer Invalid argument(s) passed.");
    format_ = *format;
    if (format_.formatTag != WAVE_FORMAT_PCM || format_.channels != 2 || format_.bitsPerSample != 16 ||
        format_.samplesPerSecond != stream_->sampleRate()) {
        lastResult_ = E_INVALIDARG;
        throw M2WError(lastResult_, "Unable to create the audio output buffer.",
                       "CaptureBuffer::CaptureBuffer CreateSoundBuffer() failed." + describeDirectXResult(lastResult_));
    }
}

// The stream is shared and may outlive this buffer, so the effect must not stay behind in its
// slot.
CaptureBuffer::~CaptureBuffer() { removeEffect(); }

// Stops the output before emptying the slot, and drops this object's own reference last. It may
// run twice, from close() and again from the destructor; the second run finds the effect already
// gone.
void CaptureBuffer::removeEffect() {
    stream_->stop();
    stream_->setEffect(nullptr);
    effect_.reset();
}

bool CaptureBuffer::AddDMO(const WaveTapDMO* library, HMMIO file) {
    if (!library || !library->loaded() || file == 0)
        throw M2WError(lastResult_, "Unable to add the WaveTap audio effect.", "CaptureBuffer::AddDMO Invalid parameter(s).");
    trace("Adding effect to buffer...");
    // Records the result and throws, so the steps that use it need no return after the call.
    auto setFxFailed = [this](HRESULT hr) {
        lastResult_ = hr;
        throw M2WError(hr, "Unable to add the WaveTap audio effect.",
                       "CaptureBuffer::AddDMO SetFX() failed." + describeDirectXResult(hr));
    };
    // The buffer creates the effect by its class and gives it its format.
    ComPtr<IMediaObject> object;
    HRESULT hr = CoCreateInstance(library->effectClassId(), nullptr, IMediaObject::kIid, object.putVoid());
    if (failed(hr)) setFxFailed(hr);
    DMO_MEDIA_TYPE type{};
    if (failed(hr = makeAudioMediaType(&type, format_))) setFxFailed(hr);
    // The effect works in place, so input and output get the same type.
    hr = object->SetInputType(0, &type, 0);
    if (succeeded(hr)) hr = object->SetOutputType(0, &type, 0);
    // Freed before the result is tested, so that the failing path releases it as well.
    MoFreeMediaType(&type);
    if (failed(hr)) setFxFailed(hr);
    ComPtr<IMediaObjectInPlace> inPlace;
    if (failed(hr = object.as(inPlace))) setFxFailed(hr);
    effect_ = std::make_shared<DmoOutputEffect>(inPlace, stream_->sampleRate());
    // If a step below throws, the effect is still in the slot; removeEffect takes it out, at the
    // latest from the destructor.
    stream_->setEffect(effect_);
    trace("CaptureBuffer::AddDMO SetFX() successful");

    // The effect's custom interface, as the buffer's path offers it.
    ComPtr<IWaveTap> tap;
    if (failed(hr = object->QueryInterface(library->interfaceId(), tap.putVoid()))) {
        lastResult_ = hr;
        throw M2WError(hr, "Unable to retrieve the WaveTap audio effect.",
                       "CaptureBuffer::AddDMO GetObjectInPath() failed." + describeDirectXResult(hr));
    }
    WaveTapParams params;
    params.value = 0;
    params.waveFile = file;
    if (failed(hr = tap->SetAllParameters(&params))) {
        lastResult_ = hr;
        throw M2WError(hr, "Unable to configure WaveTap DMO.",
                       "CaptureBuffer::AddDMO SetAllParameters() failed." + describeDirectXResult(hr));
    }
    return true;
}

// ---- CaptureControl

CaptureControl::CaptureControl(const std::filesystem::path& destination, const std::filesystem::path& libraryFolder) {
    if (destination.empty())
        throw M2WError(0, "Invalid destination file.", "CaptureControl::CaptureControl Invalid argument(s) passed.");
    audio::OutputStreamOptions options;
    options.sampleRate = kRenderRate;
    options.device = audio::OutputDeviceChoice::Null;
    options.nullPacing = audio::Pacing::Immediate;
    audio::AudioStatus status = audio::AudioStatus::Ok;
    stream_ = audio::OutputStream::open(options, &status);
    // The user sees a message here in addition to the exception, which carries the stream's status
    // as its code.
    if (!stream_) {
        showInfoMessage(kNoSoundSystemMessage);
        throw M2WError(static_cast<std::int32_t>(status), "Unable to initialise the PortAudio output.",
                       "CaptureControl::CaptureControl Unable to open the PortAudio output.");
    }
    effectLibrary_ = std::make_unique<WaveTapDMO>(libraryFolder);
    file_ = std::make_unique<WaveFile>(destination);
}

CaptureControl::~CaptureControl() {
    // The effect goes first: it writes to the file and its code lives in
    // the library.
    buffer_.reset();
    file_.reset();
    effectLibrary_.reset();
    stream_.reset();
}

bool CaptureControl::createBuffer(const WaveFormatEx& format) {
    // Replacing an existing buffer destroys the old one, which stops the shared stream and empties
    // its slot. The effect therefore has to be added after this call, not before.
    buffer_ = std::make_unique<CaptureBuffer>(stream_, &format);
    return true;
}

bool CaptureControl::AddDMOToBuffer(const WaveFormatEx& format) {
    if (!buffer_) throw M2WError(0, "Unable to add the WaveTap audio effect.", "CaptureBuffer::AddDMO Invalid parameter(s).");
    // The headers go in before the effect receives the handle, so the captured samples come after
    // them.
    file_->SetChunkInfo(format);
    buffer_->AddDMO(effectLibrary_.get(), file_->handle());
    trace("CaptureControl::AddDMOToBuffer AddDMO ");
    return true;
}

bool CaptureControl::close() {
    if (buffer_) buffer_->removeEffect();
    return file_->Close();
}

}  // namespace cx::M2W
