// Media objects: components with input and output streams that process
// buffers of media data, with the media types that describe the streams,
// the media buffers that carry the data, processing in place, and media
// parameters that may follow curves over time.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/com_stream.h"
#include "platform/com_unknown.h"

namespace cx {

using REFERENCE_TIME = std::int64_t;  // 100-nanosecond units
// One millisecond is therefore 10,000 units.
constexpr REFERENCE_TIME kReferenceTimeUnitsPerSecond = 10000000;

// Media types and formats.
constexpr Guid MEDIATYPE_Audio = makeGuid("{73647561-0000-0010-8000-00AA00389B71}");
// The first field of the two subtypes equals the wave format tag, 1 for PCM and 3 for float,
// matching WAVE_FORMAT_PCM and WAVE_FORMAT_IEEE_FLOAT below.
constexpr Guid MEDIASUBTYPE_PCM = makeGuid("{00000001-0000-0010-8000-00AA00389B71}");
constexpr Guid MEDIASUBTYPE_IEEE_FLOAT = makeGuid("{00000003-0000-0010-8000-00AA00389B71}");
constexpr Guid FORMAT_WaveFormatEx = makeGuid("{05589F81-C356-11CE-BF01-00AA0055595A}");
constexpr Guid FORMAT_None = makeGuid("{0F6417D6-C318-11D0-A43F-00A0C9223196}");
constexpr Guid DMOCATEGORY_AUDIO_EFFECT = makeGuid("{F3602B3F-0592-48DF-A4CD-674721E7EBEB}");
constexpr Guid GUID_TIME_REFERENCE = makeGuid("{93AD712B-DAA0-4FFE-BC81-B0CE500FCDD9}");

// Result codes of media objects.
constexpr HRESULT DMO_E_INVALIDSTREAMINDEX = makeResult(0x80040201);
constexpr HRESULT DMO_E_INVALIDTYPE = makeResult(0x80040202);
constexpr HRESULT DMO_E_TYPE_NOT_ACCEPTED = makeResult(0x80040202);
// The base layer returns this from calls that need a stream's type, or the types of all streams,
// before they have been set.
constexpr HRESULT DMO_E_TYPE_NOT_SET = makeResult(0x80040203);
// Tells the caller to fetch output before offering more input.
constexpr HRESULT DMO_E_NOTACCEPTING = makeResult(0x80040204);
constexpr HRESULT DMO_E_NO_MORE_ITEMS = makeResult(0x80040206);
// The parameter manager without a parameter table.
constexpr HRESULT DMUS_E_NOT_INIT = makeResult(0x88781162);

// Flags.
constexpr std::uint32_t DMO_INPUT_STREAMF_WHOLE_SAMPLES = 0x1;
constexpr std::uint32_t DMO_INPUT_STREAMF_FIXED_SAMPLE_SIZE = 0x4;
constexpr std::uint32_t DMO_OUTPUT_STREAMF_WHOLE_SAMPLES = 0x1;
constexpr std::uint32_t DMO_OUTPUT_STREAMF_FIXED_SAMPLE_SIZE = 0x4;
// Runs the type check without storing the type.
constexpr std::uint32_t DMO_SET_TYPEF_TEST_ONLY = 0x1;
// Drops the stored type. The base layer looks at this bit first, so it wins when both bits are
// given.
constexpr std::uint32_t DMO_SET_TYPEF_CLEAR = 0x2;
constexpr std::uint32_t DMO_INPUT_DATA_BUFFERF_SYNCPOINT = 0x1;
// The two time bits say whether the timestamp and the time length passed with the buffer carry a
// value.
constexpr std::uint32_t DMO_INPUT_DATA_BUFFERF_TIME = 0x2;
constexpr std::uint32_t DMO_INPUT_DATA_BUFFERF_TIMELENGTH = 0x4;
constexpr std::uint32_t DMO_INPUT_STATUSF_ACCEPT_DATA = 0x1;
constexpr std::uint32_t DMO_PROCESS_OUTPUT_DISCARD_WHEN_NO_BUFFER = 0x1;
constexpr std::uint32_t DMO_OUTPUT_DATA_BUFFERF_SYNCPOINT = 0x1;
constexpr std::uint32_t DMO_OUTPUT_DATA_BUFFERF_TIME = 0x2;
constexpr std::uint32_t DMO_OUTPUT_DATA_BUFFERF_TIMELENGTH = 0x4;
// More output is waiting for this stream, so ProcessOutput should be called again before new input
// is supplied.
constexpr std::uint32_t DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE = 0x01000000;

// A plain struct without a destructor: assigning it copies the pointers only. Use MoCopyMediaType
// for an independent copy and MoFreeMediaType to end one, or blocks leak or are freed twice.
struct DMO_MEDIA_TYPE {
    Guid majortype;
    Guid subtype;
    bool bFixedSizeSamples = false;
    bool bTemporalCompression = false;
    std::uint32_t lSampleSize = 0;
    Guid formattype;
    // A counted reference when not null; MoCopyMediaType adds one and MoFreeMediaType releases it.
    IUnknown* pUnk = nullptr;
    // Length of pbFormat in bytes, 0 when there is no block.
    std::uint32_t cbFormat = 0;
    std::uint8_t* pbFormat = nullptr;  // from the task allocator
};

// Gives the type a zero-filled format block of that size (and no format
// type); E_OUTOFMEMORY when it cannot be had.
HRESULT MoInitMediaType(DMO_MEDIA_TYPE* type, std::uint32_t formatSize);
// Frees the format block and the reference of a type (not the type itself).
HRESULT MoFreeMediaType(DMO_MEDIA_TYPE* type);
// A deep copy into an uninitialised destination.
HRESULT MoCopyMediaType(DMO_MEDIA_TYPE* destination, const DMO_MEDIA_TYPE* source);

// The 18-byte wave format block (WAVEFORMATEX), little-endian.
struct WaveFormatEx {
    // The fields add up to 2+2+4+4+2+2+2 = 18 bytes. sizeof would usually give 20 because of
    // padding, so use kSize for the stored block.
    static constexpr std::uint32_t kSize = 18;
    std::uint16_t formatTag = 0;
    std::uint16_t channels = 0;
    std::uint32_t samplesPerSecond = 0;
    // For PCM this is samplesPerSecond times blockAlign, such as 44100 * 4 = 176400.
    std::uint32_t averageBytesPerSecond = 0;
    // For PCM this is channels times bitsPerSample / 8, such as 2 * 16 / 8 = 4.
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
    // Counts bytes that follow the 18-byte block. write() stores the number but none of those
    // bytes.
    std::uint16_t extraSize = 0;

    // From the first 18 bytes of a block (the caller checks the length).
    static WaveFormatEx read(const std::uint8_t* bytes);
    // The target must have room for kSize bytes.
    void write(std::uint8_t* bytes) const;
    std::vector<std::uint8_t> bytes() const;
};
constexpr std::uint16_t WAVE_FORMAT_PCM = 1;
constexpr std::uint16_t WAVE_FORMAT_IEEE_FLOAT = 3;

// A PCM audio type (FORMAT_WaveFormatEx) for the format.
HRESULT makeAudioMediaType(DMO_MEDIA_TYPE* type, const WaveFormatEx& format);

// Keeps two sizes apart: the fixed capacity and the length of valid data, which whoever fills the
// buffer must set with SetLength.
class IMediaBuffer : public IUnknown {
public:
    static constexpr Guid kIid = makeGuid("{59EFF8B9-938C-4A26-82F2-95CB84CDC837}");
    virtual HRESULT SetLength(std::uint32_t length) = 0;
    virtual HRESULT GetMaxLength(std::uint32_t* maxLength) = 0;
    // Lends a pointer into the buffer, so the caller must hold a reference while using it and must
    // not free it.
    virtual HRESULT GetBufferAndLength(std::uint8_t** buffer, std::uint32_t* length) = 0;

protected:
    // Protected and not virtual, so code holding the interface cannot delete it and has to call
    // Release.
    ~IMediaBuffer() = default;
};

// A media buffer of a fixed capacity in memory.
ComPtr<IMediaBuffer> createMediaBuffer(std::uint32_t maxLength);

// The caller passes an array of these to ProcessOutput, one per output stream in stream order. The
// base layer zeroes dwStatus before each round.
struct DMO_OUTPUT_DATA_BUFFER {
    IMediaBuffer* pBuffer = nullptr;
    std::uint32_t dwStatus = 0;
    REFERENCE_TIME rtTimestamp = 0;
    REFERENCE_TIME rtTimelength = 0;
};

// A stream processor driven in a fixed order: set a type on each stream, then alternate
// ProcessInput and ProcessOutput. Resources may be allocated ahead of time; the base layer
// otherwise does it on the first processing call.
class IMediaObject : public IUnknown {
public:
    static constexpr Guid kIid = makeGuid("{D8AD0F58-5494-4102-97C5-EC798E59BCF4}");
    virtual HRESULT GetStreamCount(std::uint32_t* inputs, std::uint32_t* outputs) = 0;
    virtual HRESULT GetInputStreamInfo(std::uint32_t stream, std::uint32_t* flags) = 0;
    virtual HRESULT GetOutputStreamInfo(std::uint32_t stream, std::uint32_t* flags) = 0;
    // Types are listed by asking for index 0, 1, 2 and so on until DMO_E_NO_MORE_ITEMS comes back.
    virtual HRESULT GetInputType(std::uint32_t stream, std::uint32_t typeIndex, DMO_MEDIA_TYPE* type) = 0;
    virtual HRESULT GetOutputType(std::uint32_t stream, std::uint32_t typeIndex, DMO_MEDIA_TYPE* type) = 0;
    virtual HRESULT SetInputType(std::uint32_t stream, const DMO_MEDIA_TYPE* type, std::uint32_t flags) = 0;
    virtual HRESULT SetOutputType(std::uint32_t stream, const DMO_MEDIA_TYPE* type, std::uint32_t flags) = 0;
    // Fills in a deep copy, which the caller must end with MoFreeMediaType.
    virtual HRESULT GetInputCurrentType(std::uint32_t stream, DMO_MEDIA_TYPE* type) = 0;
    virtual HRESULT GetOutputCurrentType(std::uint32_t stream, DMO_MEDIA_TYPE* type) = 0;
    virtual HRESULT GetInputSizeInfo(std::uint32_t stream, std::uint32_t* size, std::uint32_t* maxLookahead,
                                     std::uint32_t* alignment) = 0;
    virtual HRESULT GetOutputSizeInfo(std::uint32_t stream, std::uint32_t* size, std::uint32_t* alignment) = 0;
    virtual HRESULT GetInputMaxLatency(std::uint32_t stream, REFERENCE_TIME* latency) = 0;
    virtual HRESULT SetInputMaxLatency(std::uint32_t stream, REFERENCE_TIME latency) = 0;
    virtual HRESULT Flush() = 0;
    virtual HRESULT Discontinuity(std::uint32_t stream) = 0;
    virtual HRESULT AllocateStreamingResources() = 0;
    virtual HRESULT FreeStreamingResources() = 0;
    virtual HRESULT GetInputStatus(std::uint32_t stream, std::uint32_t* flags) = 0;
    // May be refused with DMO_E_NOTACCEPTING, and the same buffer can then be offered again after
    // output has been taken.
    virtual HRESULT ProcessInput(std::uint32_t stream, IMediaBuffer* buffer, std::uint32_t flags,
                                 REFERENCE_TIME timestamp, REFERENCE_TIME timelength) = 0;
    virtual HRESULT ProcessOutput(std::uint32_t flags, std::uint32_t bufferCount, DMO_OUTPUT_DATA_BUFFER* buffers,
                                  std::uint32_t* status) = 0;
    // Pairs true with a later false. The base layer uses a mutex, so both calls must come from the
    // same thread.
    virtual HRESULT Lock(bool lock) = 0;

protected:
    ~IMediaObject() = default;
};

// The alternative to separate input and output buffers: Process overwrites the data it is given
// with the result.
class IMediaObjectInPlace : public IUnknown {
public:
    static constexpr Guid kIid = makeGuid("{651B9AD0-0FC7-4AA9-9538-D89931010741}");
    // size is in bytes and start is the time of the first sample.
    virtual HRESULT Process(std::uint32_t size, std::uint8_t* data, REFERENCE_TIME start, std::uint32_t flags) = 0;
    virtual HRESULT Clone(IMediaObjectInPlace** clone) = 0;
    virtual HRESULT GetLatency(REFERENCE_TIME* latency) = 0;

protected:
    ~IMediaObjectInPlace() = default;
};

// Media parameters.
using MP_DATA = float;
using MP_TIMEDATA = std::uint32_t;
// Values of each type travel as MP_DATA, a float, so integers are exact only up to 16,777,216 (2
// to the power 24).
enum MP_TYPE : std::int32_t { MPT_INT = 0, MPT_FLOAT = 1, MPT_BOOL = 2, MPT_ENUM = 3, MPT_MAX = 4 };
using MP_CAPS = std::uint32_t;
using MP_CURVE_TYPE = std::int32_t;
using MP_FLAGS = std::uint32_t;
// Curves are single bits, so a parameter's capabilities can combine them: jump and linear together
// are 3.
constexpr MP_CURVE_TYPE MP_CURVE_JUMP = 0x1;
constexpr MP_CURVE_TYPE MP_CURVE_LINEAR = 0x2;
constexpr MP_CURVE_TYPE MP_CURVE_SQUARE = 0x4;
constexpr MP_CURVE_TYPE MP_CURVE_INVSQUARE = 0x8;
constexpr MP_CURVE_TYPE MP_CURVE_SINE = 0x10;
constexpr MP_FLAGS MPF_ENVLP_STANDARD = 0x0;
// The start value comes from the parameter's current or neutral value in place of valStart,
// depending on which of these two flags is set.
constexpr MP_FLAGS MPF_ENVLP_BEGIN_CURRENTVAL = 0x1;
constexpr MP_FLAGS MPF_ENVLP_BEGIN_NEUTRALVAL = 0x2;
// These share the curve bits, so a segment's iCurve can be tested against mopCaps with a plain
// AND.
constexpr MP_CAPS MP_CAPS_CURVE_JUMP = MP_CURVE_JUMP;
constexpr MP_CAPS MP_CAPS_CURVE_LINEAR = MP_CURVE_LINEAR;
constexpr MP_CAPS MP_CAPS_CURVE_SQUARE = MP_CURVE_SQUARE;
constexpr MP_CAPS MP_CAPS_CURVE_INVSQUARE = MP_CURVE_INVSQUARE;
constexpr MP_CAPS MP_CAPS_CURVE_SINE = MP_CURVE_SINE;

struct MP_PARAMINFO {
    MP_TYPE mpType = MPT_INT;
    MP_CAPS mopCaps = 0;
    MP_DATA mpdMinValue = 0;
    MP_DATA mpdMaxValue = 0;
    MP_DATA mpdNeutralValue = 0;
    // With its terminating zero a text has room for 31 UTF-16 units.
    char16_t szUnitText[32] = {};
    char16_t szLabel[32] = {};
};

// One piece of a curve, running from valStart at rtStart to valEnd at rtEnd. A segment covering
// the first two seconds ends at 20,000,000.
struct MP_ENVELOPE_SEGMENT {
    REFERENCE_TIME rtStart = 0;
    REFERENCE_TIME rtEnd = 0;
    MP_DATA valStart = 0;
    MP_DATA valEnd = 0;
    MP_CURVE_TYPE iCurve = 0;
    MP_FLAGS flags = 0;
};

class IMediaParams : public IUnknown {
public:
    static constexpr Guid kIid = makeGuid("{6D6CBB61-A223-44AA-842F-A2F06750BE6E}");
    virtual HRESULT GetParam(std::uint32_t param, MP_DATA* value) = 0;
    virtual HRESULT SetParam(std::uint32_t param, MP_DATA value) = 0;
    // segments points to count consecutive entries.
    virtual HRESULT AddEnvelope(std::uint32_t param, std::uint32_t count, const MP_ENVELOPE_SEGMENT* segments) = 0;
    virtual HRESULT FlushEnvelope(std::uint32_t param, REFERENCE_TIME start, REFERENCE_TIME end) = 0;
    virtual HRESULT SetTimeFormat(const Guid& format, MP_TIMEDATA timeData) = 0;

protected:
    ~IMediaParams() = default;
};

class IMediaParamInfo : public IUnknown {
public:
    // Differs from the identifier of IMediaParams only in the last digit of the first group and
    // the last digit of the whole; take care not to swap them.
    static constexpr Guid kIid = makeGuid("{6D6CBB60-A223-44AA-842F-A2F06750BE6D}");
    virtual HRESULT GetParamCount(std::uint32_t* count) = 0;
    virtual HRESULT GetParamInfo(std::uint32_t param, MP_PARAMINFO* info) = 0;
    // The text block comes from the task allocator; the caller frees it.
    virtual HRESULT GetParamText(std::uint32_t param, char16_t** text) = 0;
    virtual HRESULT GetNumTimeFormats(std::uint32_t* count) = 0;
    // index runs from 0 to one less than the count from GetNumTimeFormats.
    virtual HRESULT GetSupportedTimeFormat(std::uint32_t index, Guid* format) = 0;
    virtual HRESULT GetCurrentTimeFormat(Guid* format, MP_TIMEDATA* timeData) = 0;

protected:
    ~IMediaParamInfo() = default;
};

// Saving and loading an object's state.
class IPersistStream : public IUnknown {
public:
    static constexpr Guid kIid = makeGuid("{00000109-0000-0000-C000-000000000046}");
    virtual HRESULT GetClassID(Guid* clsid) = 0;
    // By COM convention S_OK means changed and S_FALSE unchanged. Both are success codes, so
    // compare with S_OK.
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT Load(IStream* stream) = 0;
    // Pass false for clearDirty when saving a copy, so the object still counts as changed.
    virtual HRESULT Save(IStream* stream, bool clearDirty) = 0;
    // An upper bound in bytes for what Save writes, for reserving space beforehand.
    virtual HRESULT GetSizeMax(std::uint64_t* size) = 0;

protected:
    ~IPersistStream() = default;
};

}  // namespace cx
