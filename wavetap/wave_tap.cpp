/*
 * Implements an audio effect that writes 16-bit stereo blocks to an attached wave file and mutes
 * them, while other formats pass through unchanged. Audio arrives either through Process, which
 * works in place, or through InternalProcessInput followed by InternalProcessOutput, which copies
 * from a held buffer; both paths end in DoProcess. What DoProcess does depends on the format
 * stored by SetInputType and on the writer attached by SetAllParameters. Setting types, swapping
 * the writer and in-place processing share the object lock. The remaining code negotiates media
 * types, keeps one parameter, saves and loads it, and builds clones.
 */
#include "wavetap/wave_tap.h"

#include <cmath>
#include <cstring>
#include <new>

#include "wavetap/wave_tap_module.h"

namespace cx {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

constexpr std::uint32_t kStreamFlags = DMO_INPUT_STREAMF_WHOLE_SAMPLES | DMO_INPUT_STREAMF_FIXED_SAMPLE_SIZE;
// REFERENCE_TIME counts units of 100 nanoseconds, so 5 is half a microsecond and the 30 below is 3
// microseconds.
constexpr REFERENCE_TIME kLatency = 5;
constexpr REFERENCE_TIME kInputMaxLatency = 30;
constexpr std::uint32_t kSampleRates[] = {96000, 48000, 44100, 32000, 22050, 16000, 11025, 8000};

// Describes the single parameter for the constructor's table: an integer from 0 to 100 with
// neutral value 0 that may follow the five listed curve shapes.
ParamRecord parameterRow() {
    ParamRecord r;
    r.number = 0;
    r.info.mpType = MPT_INT;
    r.info.mopCaps = MP_CAPS_CURVE_JUMP | MP_CAPS_CURVE_LINEAR | MP_CAPS_CURVE_SQUARE | MP_CAPS_CURVE_INVSQUARE |
                     MP_CAPS_CURVE_SINE;
    r.info.mpdMinValue = 0.0f;
    r.info.mpdMaxValue = 100.0f;
    r.info.mpdNeutralValue = 0.0f;
    const char16_t unit[] = u"units";
    const char16_t label[] = u"Param1";
    // sizeof counts the terminating zero too, so the copied text is terminated: "units" takes 12
    // bytes and "Param1" takes 14.
    std::memcpy(r.info.szUnitText, unit, sizeof unit);
    std::memcpy(r.info.szLabel, label, sizeof label);
    r.enumText = u"Param1";
    return r;
}

// Truncates toward zero to 64 bits and keeps the low 32 bits; a value
// outside the 64-bit range gives the processor's "indefinite" integer, whose
// low 32 bits are 0.
std::uint32_t lowWordOfTruncation(float v) {
    // The comparison is negated so that NaN, for which it is false, also gives 0. Within range,
    // 42.9 gives 42 and -1.0 gives 0xFFFFFFFF.
    if (!(std::fabs(v) < 9.2233720368547758e18f)) return 0;
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(v)));
}

}  // namespace

CWaveTap* CWaveTap::create(IUnknown* outer) {
    auto* tap = new (std::nothrow) CWaveTap(outer);
    // This is the caller's reference. It is taken on the inner unknown, so an aggregated object
    // counts it itself and not on its outer object.
    if (tap) tap->innerUnknown()->AddRef();
    return tap;
}

// Takes one module lock for the object's whole life; the destructor gives it back. The parameter
// table must be filled here because SetParam, Load and Clone all work on parameter 0.
CWaveTap::CWaveTap(IUnknown* outer) : ComObjectRoot(outer), MediaObjectImpl(1, 1) {
    waveTapModuleLock();
    const ParamRecord row = parameterRow();
    InitParamTable(1, &GUID_TIME_REFERENCE, 0, 0, 1, &row);
}

CWaveTap::~CWaveTap() {
    // The writer and the held buffer are let go before the module lock, so their clean-up runs
    // while this object still counts against unloading the library.
    writer_.reset();
    heldBuffer_.reset();
    waveTapModuleUnlock();
}

void CWaveTap::finalRelease() { FreeStreamingResources(); }

// Each cast picks the base that belongs to the identifier. With several interface bases these
// pointers can differ, so a plain this turned into void* would hand out the wrong method table.
void* CWaveTap::findInterface(const Guid& iid) {
    if (iid == IMediaObject::kIid) return static_cast<IMediaObject*>(this);
    if (iid == IMediaObjectInPlace::kIid) return static_cast<IMediaObjectInPlace*>(this);
    if (iid == IMediaParams::kIid) return static_cast<IMediaParams*>(this);
    if (iid == IMediaParamInfo::kIid) return static_cast<IMediaParamInfo*>(this);
    if (iid == IPersistStream::kIid) return static_cast<IPersistStream*>(this);
    if (iid == ISpecifyPropertyPages::kIid) return static_cast<ISpecifyPropertyPages*>(this);
    if (iid == IWaveTap::kIid) return static_cast<IWaveTap*>(this);
    return nullptr;
}

// ---- Media types

HRESULT CWaveTap::InternalGetInputStreamInfo(std::uint32_t, std::uint32_t* flags) {
    *flags = kStreamFlags;
    return S_OK;
}

HRESULT CWaveTap::InternalGetOutputStreamInfo(std::uint32_t, std::uint32_t* flags) {
    *flags = kStreamFlags;
    return S_OK;
}

namespace {
// Lists the types for one stream: index 0 is PCM, index 1 is float, and higher indexes end the
// list. A null type only asks whether the index exists. Once the opposite stream has a type, both
// indexes return a copy of that type, since input and output must agree.
HRESULT offerType(std::uint32_t typeIndex, DMO_MEDIA_TYPE* type, const DMO_MEDIA_TYPE* other) {
    if (typeIndex > 1) return DMO_E_NO_MORE_ITEMS;
    if (!type) return S_OK;
    if (other) return MoCopyMediaType(type, other);
    // Allocates a format block of the wave-format size. It must succeed before the fields are set,
    // and the caller then owns the block.
    const HRESULT hr = MoInitMediaType(type, WaveFormatEx::kSize);
    if (failed(hr)) return hr;
    type->majortype = MEDIATYPE_Audio;
    type->subtype = typeIndex == 0 ? MEDIASUBTYPE_PCM : MEDIASUBTYPE_IEEE_FLOAT;
    type->formattype = FORMAT_None;
    return S_OK;
}
}  // namespace

HRESULT CWaveTap::InternalGetInputType(std::uint32_t, std::uint32_t typeIndex, DMO_MEDIA_TYPE* type) {
    return offerType(typeIndex, type, OutputType(0));
}

HRESULT CWaveTap::InternalGetOutputType(std::uint32_t, std::uint32_t typeIndex, DMO_MEDIA_TYPE* type) {
    return offerType(typeIndex, type, InputType(0));
}

// Decides whether a stream may take a type. The identifiers and the presence of a large enough
// format block come first, because the later steps read kSize bytes from pbFormat.
HRESULT CWaveTap::checkType(const DMO_MEDIA_TYPE* type, const DMO_MEDIA_TYPE* other) const {
    if (!(type->majortype == MEDIATYPE_Audio) ||
        !(type->subtype == MEDIASUBTYPE_PCM || type->subtype == MEDIASUBTYPE_IEEE_FLOAT) ||
        !(type->formattype == FORMAT_WaveFormatEx || type->formattype == FORMAT_None) || !type->pbFormat ||
        type->cbFormat < WaveFormatEx::kSize)
        return DMO_E_TYPE_NOT_ACCEPTED;
    if (other) {
        // The effect does not convert audio, so once the opposite stream has a type the wave
        // format must be the same byte for byte.
        return std::memcmp(type->pbFormat, other->pbFormat, WaveFormatEx::kSize) == 0 ? S_OK : DMO_E_TYPE_NOT_ACCEPTED;
    }
    const WaveFormatEx f = WaveFormatEx::read(type->pbFormat);
    if (f.formatTag != WAVE_FORMAT_PCM && f.formatTag != WAVE_FORMAT_IEEE_FLOAT) return DMO_E_TYPE_NOT_ACCEPTED;
    if (f.bitsPerSample != 32 && f.bitsPerSample != 16 && f.bitsPerSample != 8) return DMO_E_TYPE_NOT_ACCEPTED;
    if (f.channels != 1 && f.channels != 2) return DMO_E_TYPE_NOT_ACCEPTED;
    bool rateOk = false;
    for (std::uint32_t r : kSampleRates) rateOk = rateOk || f.samplesPerSecond == r;
    if (!rateOk) return DMO_E_TYPE_NOT_ACCEPTED;
    // The derived fields must agree with the basic ones: 2 channels of 16 bits need a block of 2 *
    // 16 / 8 = 4 bytes, and at 44100 Hz an average of 4 * 44100 = 176400 bytes per second.
    // Processing relies on both numbers to count frames and to advance time.
    if (f.blockAlign != f.channels * f.bitsPerSample / 8) return DMO_E_TYPE_NOT_ACCEPTED;
    if (f.averageBytesPerSecond != static_cast<std::uint32_t>(f.blockAlign) * f.samplesPerSecond)
        return DMO_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CWaveTap::InternalCheckInputType(std::uint32_t, const DMO_MEDIA_TYPE* type) {
    return checkType(type, OutputType(0));
}

HRESULT CWaveTap::InternalCheckOutputType(std::uint32_t, const DMO_MEDIA_TYPE* type) {
    return checkType(type, InputType(0));
}

HRESULT CWaveTap::SetInputType(std::uint32_t stream, const DMO_MEDIA_TYPE* type, std::uint32_t flags) {
    // Held over both the base call and the copy below, so Process cannot see a new stream type
    // together with the old channel and bit counts. The mutex is recursive, so the same thread may
    // lock it again.
    Guard g(objectLock());
    const HRESULT hr = MediaObjectImpl::SetInputType(stream, type, flags);
    // Only a type that is now the stream's type decides what is captured; a
    // test-only query or a refused type leaves the stored format alone.
    if (succeeded(hr) && !(flags & (DMO_SET_TYPEF_TEST_ONLY | DMO_SET_TYPEF_CLEAR))) {
        const WaveFormatEx f = WaveFormatEx::read(InputType(0)->pbFormat);
        channels_ = f.channels;
        bitsPerSample_ = f.bitsPerSample;
    }
    return hr;
}

HRESULT CWaveTap::InternalGetInputSizeInfo(std::uint32_t, std::uint32_t* size, std::uint32_t* maxLookahead,
                                           std::uint32_t* alignment) {
    // The input type must be set by now. The reported size is one frame, for example 4 bytes for
    // 16-bit stereo.
    const WaveFormatEx f = WaveFormatEx::read(InputType(0)->pbFormat);
    *size = f.channels * f.bitsPerSample / 8u;
    *maxLookahead = 0;
    *alignment = 1;
    return S_OK;
}

HRESULT CWaveTap::InternalGetOutputSizeInfo(std::uint32_t, std::uint32_t* size, std::uint32_t* alignment) {
    const WaveFormatEx f = WaveFormatEx::read(OutputType(0)->pbFormat);
    *size = f.channels * f.bitsPerSample / 8u;
    *alignment = 1;
    return S_OK;
}

HRESULT CWaveTap::InternalGetInputMaxLatency(std::uint32_t, REFERENCE_TIME* latency) {
    *latency = kInputMaxLatency;
    return S_OK;
}

HRESULT CWaveTap::InternalSetInputMaxLatency(std::uint32_t, REFERENCE_TIME) { return E_NOTIMPL; }

// Drops input that has not been delivered yet, after which InternalAcceptingInput takes a buffer
// again. The writer stays attached.
HRESULT CWaveTap::InternalFlush() {
    heldBuffer_.reset();
    readPosition_ = nullptr;
    bytesRemaining_ = 0;
    return S_OK;
}

HRESULT CWaveTap::InternalDiscontinuity(std::uint32_t) { return S_OK; }

HRESULT CWaveTap::InternalAllocateStreamingResources() {
    // Process tests this flag so that it allocates only when streaming has not been set up yet.
    streamingInitialised_ = true;
    return S_OK;
}

HRESULT CWaveTap::InternalFreeStreamingResources() { return S_OK; }

// One input buffer is held at a time; S_FALSE asks the host to fetch output until that buffer is
// used up.
HRESULT CWaveTap::InternalAcceptingInput(std::uint32_t) { return heldBuffer_ ? S_FALSE : S_OK; }

// ---- Processing

std::uint16_t CWaveTap::inputBlockAlign() const {
    // Gives 0 when no type is set. Callers test for 0 before they divide by the result.
    const DMO_MEDIA_TYPE* t = InputType(0);
    return t ? WaveFormatEx::read(t->pbFormat).blockAlign : 0;
}

HRESULT CWaveTap::DoProcess(std::uint8_t* output, const std::uint8_t* input, std::uint32_t frames) {
    // Uses the values stored by SetInputType. They start at 0, so nothing is captured before an
    // input type has been set.
    if (channels_ != 2 || bitsPerSample_ != 16) return S_OK;
    const std::uint64_t n = static_cast<std::uint64_t>(frames) * inputBlockAlign();
    if (n == 0) return S_OK;
    // Without a writer nothing captures the block: it passes as it is.
    if (!writer_) return S_OK;
    // Writing has to come before muting: Process passes the same memory as input and output, and
    // the reverse order would store silence.
    writer_->Write(input, static_cast<std::int32_t>(n));
    WaveFileWriter::Mute(output, static_cast<std::int32_t>(n));
    return S_OK;
}

HRESULT CWaveTap::Process(std::uint32_t size, std::uint8_t* data, REFERENCE_TIME start, std::uint32_t) {
    Guard g(objectLock());
    // The checks run in this order: a type must be set, streaming is then prepared on first use,
    // and a null pointer is accepted only with a size of 0.
    if (!InputTypeSet(0)) return DMO_E_TYPE_NOT_SET;
    if (!streamingInitialised_) {
        const HRESULT hr = AllocateStreamingResources();
        if (failed(hr)) return hr;
    }
    if (!data && size > 0) return E_POINTER;
    // Brings the parameter up to the block's start time and passes this object as the sink whose
    // OnParamUpdate can be told of changes.
    ApplyEnvelopes(start, this);
    const std::uint16_t align = inputBlockAlign();
    if (align == 0) return S_OK;
    // Only whole frames are handled: 1766 bytes with a 4-byte block give 441 frames, and the last
    // 2 bytes stay as they are.
    return DoProcess(data, data, size / align);
}

HRESULT CWaveTap::InternalProcessInput(std::uint32_t, IMediaBuffer* buffer, std::uint32_t flags,
                                       REFERENCE_TIME timestamp, REFERENCE_TIME) {
    if (!buffer) return E_POINTER;
    std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    const HRESULT hr = buffer->GetBufferAndLength(&data, &length);
    if (failed(hr)) return hr;
    // Set only after the buffer has answered, so a failed call leaves the earlier state alone.
    // readPosition_ points into the buffer's own memory, which is why heldBuffer_ must be kept for
    // as long as the position is used.
    readPosition_ = data;
    bytesRemaining_ = length;
    heldBuffer_ = ComPtr<IMediaBuffer>::share(buffer);
    timestampValid_ = (flags & DMO_INPUT_DATA_BUFFERF_TIME) != 0;
    if (timestampValid_) inputTimestamp_ = timestamp;
    return S_OK;
}

// Moves as much held input as fits into the host's buffer. With 1000 bytes held, 600 free and
// 4-byte frames, the first call delivers 150 frames and reports more to come; the second delivers
// the other 400 bytes and lets the input go.
HRESULT CWaveTap::InternalProcessOutput(std::uint32_t, std::uint32_t, DMO_OUTPUT_DATA_BUFFER* buffers,
                                        std::uint32_t*) {
    if (!heldBuffer_ || !buffers[0].pBuffer) return S_FALSE;
    IMediaBuffer* out = buffers[0].pBuffer;
    std::uint8_t* outData = nullptr;
    std::uint32_t current = 0, maxLength = 0;
    HRESULT hr = out->GetBufferAndLength(&outData, &current);
    if (failed(hr)) return hr;
    if (failed(hr = out->GetMaxLength(&maxLength))) return hr;
    // Output is appended after what the buffer already contains. A buffer that is already full
    // gives 0 here, where a plain unsigned subtraction could wrap to a huge number.
    const std::uint32_t free = maxLength > current ? maxLength - current : 0;
    std::uint32_t n = bytesRemaining_;
    bool usedUp = true;
    if (bytesRemaining_ > free) {
        n = free;
        usedUp = false;
    }
    const std::uint16_t align = inputBlockAlign();
    const std::uint32_t frames = align ? n / align : 0;
    const std::uint32_t bytes = frames * align;
    // The output starts as a copy of the input, so that audio the effect does
    // not capture passes through; captured audio is then silenced in it.
    if (bytes > 0) std::memmove(outData + current, readPosition_, bytes);
    hr = DoProcess(outData + current, readPosition_, frames);
    if (failed(hr)) return hr;

    // The length grows only after processing has succeeded, and the read position moves later
    // still, so a failure above leaves the held input where it was.
    out->SetLength(current + bytes);
    if (timestampValid_) {
        // The output gets the time of its first byte; the stored time then moves on for the next
        // part. At 176400 bytes per second, 17640 bytes advance it by a tenth of a second.
        // Multiplying before dividing keeps the fraction that integer division would lose.
        buffers[0].rtTimestamp = inputTimestamp_;
        buffers[0].dwStatus |= DMO_OUTPUT_DATA_BUFFERF_TIME;
        const DMO_MEDIA_TYPE* t = InputType(0);
        const std::uint32_t rate = t ? WaveFormatEx::read(t->pbFormat).averageBytesPerSecond : 0;
        if (rate > 0) inputTimestamp_ += static_cast<REFERENCE_TIME>(bytes) * kReferenceTimeUnitsPerSecond / rate;
    }
    readPosition_ += bytes;
    bytesRemaining_ -= bytes;
    // A trailing incomplete frame is dropped with the buffer.
    if (usedUp || bytesRemaining_ < align || align == 0) {
        heldBuffer_.reset();
        readPosition_ = nullptr;
        bytesRemaining_ = 0;
    } else {
        buffers[0].dwStatus |= DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE;
    }
    return S_OK;
}

HRESULT CWaveTap::GetLatency(REFERENCE_TIME* latency) {
    if (!latency) return E_POINTER;
    *latency = kLatency;
    return S_OK;
}

// ---- Parameters

HRESULT CWaveTap::SetParam(std::uint32_t param, MP_DATA value) {
    if (param != 0) return E_INVALIDARG;
    return CMediaParamManager::SetParam(param, value);
}

// Accepts changes to parameter 0 without acting on them, because its value does not influence the
// audio.
HRESULT CWaveTap::OnParamUpdate(std::uint32_t param, MP_DATA) { return param == 0 ? S_OK : E_INVALIDARG; }

HRESULT CWaveTap::applyParameters(const WaveTapParams& params, bool attachWriter) {
    const HRESULT hr = SetParam(0, static_cast<MP_DATA>(params.value));
    if (attachWriter) {
        Guard g(objectLock());  // never while a block is being processed
        // The old writer is destroyed before the new one is built, so two writers never exist
        // together, even on the same handle. If the allocation fails, writer_ stays null and audio
        // passes without being captured or muted.
        writer_.reset();
        writer_.reset(new (std::nothrow) WaveFileWriter(params.waveFile));
    }
    return hr;
}

HRESULT CWaveTap::SetAllParameters(const WaveTapParams* params) {
    HRESULT hr = E_POINTER;
    if (params) hr = applyParameters(*params, true);
    dirty_ = true;
    return hr;
}

HRESULT CWaveTap::GetAllParameters(WaveTapParams* params) {
    if (!params) return E_POINTER;
    MP_DATA v = 0;
    const HRESULT hr = GetParam(0, &v);
    if (failed(hr)) return hr;
    // The parameter is kept as a float while the block stores an integer, so a value of 42.9 set
    // directly comes back as 42.
    params->value = lowWordOfTruncation(v);
    return hr;
}

// ---- Persistence

HRESULT CWaveTap::GetClassID(Guid* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = CLSID_WaveTap;
    return S_OK;
}

HRESULT CWaveTap::IsDirty() { return dirty_ ? S_OK : S_FALSE; }

HRESULT CWaveTap::Load(IStream* stream) {
    if (!stream) return E_POINTER;
    std::uint8_t bytes[WaveTapParams::kSize] = {};
    std::uint32_t read = 0;
    // A short read counts as a failure, and it is found before any parameter changes.
    if (stream->Read(bytes, WaveTapParams::kSize, &read) != S_OK || read != WaveTapParams::kSize) return E_FAIL;
    // The stored handle word is not a file of this process: only the value
    // is taken, and the wave file stays as it was.
    const HRESULT hr = applyParameters(WaveTapParams::fromBytes(bytes), false);
    dirty_ = false;
    return hr;
}

HRESULT CWaveTap::Save(IStream* stream, bool clearDirty) {
    if (!stream) return E_POINTER;
    WaveTapParams params;  // the handle word is always stored as 0
    const HRESULT hr = GetAllParameters(&params);
    if (failed(hr)) return hr;
    params.waveFile = 0;
    std::uint8_t bytes[WaveTapParams::kSize];
    params.toBytes(bytes);
    std::uint32_t written = 0;
    if (stream->Write(bytes, WaveTapParams::kSize, &written) != S_OK || written != WaveTapParams::kSize)
        return E_FAIL;
    // The changed mark is cleared only after all 8 bytes are written, so a failed save still
    // leaves the object marked.
    if (clearDirty) dirty_ = false;
    return S_OK;
}

HRESULT CWaveTap::GetSizeMax(std::uint64_t* size) {
    if (!size) return E_POINTER;
    *size = WaveTapParams::kSize;
    return S_OK;
}

HRESULT CWaveTap::GetPages(CAUUID* pages) {
    if (!pages) return E_POINTER;
    // The caller frees this array with CoTaskMemFree, so it has to come from the matching COM
    // allocator. The result is filled in only once the allocation has succeeded.
    auto* elements = static_cast<Guid*>(CoTaskMemAlloc(sizeof(Guid)));
    if (!elements) return E_OUTOFMEMORY;
    elements[0] = CLSID_WaveTapProp;
    pages->cElems = 1;
    pages->pElems = elements;
    return S_OK;
}

// ---- Cloning

HRESULT CWaveTap::Clone(IMediaObjectInPlace** clone) {
    if (!clone) return E_POINTER;
    *clone = nullptr;
    CWaveTap* copy = create(nullptr);
    if (!copy) return E_OUTOFMEMORY;
    // The working reference: releasing it destroys the copy on any failure.
    ComPtr<IMediaObject> working;
    HRESULT hr = copy->innerUnknown()->QueryInterface(IMediaObject::kIid, working.putVoid());
    // Gives back the reference from create, which leaves working as the only owner. If the query
    // failed, this was the last reference and the copy is destroyed here.
    copy->innerUnknown()->Release();
    if (failed(hr)) return hr;

    if (failed(hr = copy->CopyFrom(*this))) return hr;
    WaveTapParams params;
    if (failed(hr = GetAllParameters(&params))) return hr;
    // A clone is never attached to this object's wave file.
    if (failed(hr = copy->applyParameters(params, false))) return hr;

    std::uint32_t inputs = 0, outputs = 0;
    if (failed(hr = GetStreamCount(&inputs, &outputs))) return hr;
    // Types are set through the copy's SetInputType, so its stored channel and bit counts are
    // filled as well. Inputs come before outputs, and each output type is then checked against the
    // input type already set.
    for (std::uint32_t i = 0; i < inputs; ++i) {
        DMO_MEDIA_TYPE type{};
        hr = GetInputCurrentType(i, &type);
        if (hr == DMO_E_TYPE_NOT_SET) continue;
        if (failed(hr)) return hr;
        hr = working->SetInputType(i, &type, 0);
        // The type returned above owns an allocated format block, so it is freed before the result
        // is tested.
        MoFreeMediaType(&type);
        if (failed(hr)) return hr;
    }
    for (std::uint32_t i = 0; i < outputs; ++i) {
        DMO_MEDIA_TYPE type{};
        hr = GetOutputCurrentType(i, &type);
        if (hr == DMO_E_TYPE_NOT_SET) continue;
        if (failed(hr)) return hr;
        hr = working->SetOutputType(i, &type, 0);
        MoFreeMediaType(&type);
        if (failed(hr)) return hr;
    }
    // A successful query gives the caller its own reference, and working drops its reference on
    // return.
    return working->QueryInterface(IMediaObjectInPlace::kIid, reinterpret_cast<void**>(clone));
}

}  // namespace cx
