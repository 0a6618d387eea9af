/*
 * Implements the ownership rules of media types, the byte form of the wave format block and a
 * media buffer in plain memory. MoInitMediaType and MoCopyMediaType take format blocks from the
 * task allocator and MoFreeMediaType gives them back, so a filled type needs one matching free.
 * makeAudioMediaType builds on these by reserving a block and writing a WaveFormatEx into it. The
 * buffers are counted objects that delete themselves on their last Release.
 */
#include "platform/com_dmo.h"

#include <cstring>
#include <new>

namespace cx {

HRESULT MoInitMediaType(DMO_MEDIA_TYPE* type, std::uint32_t formatSize) {
    if (!type) return E_POINTER;
    *type = DMO_MEDIA_TYPE{};
    if (formatSize > 0) {
        type->pbFormat = static_cast<std::uint8_t*>(CoTaskMemAlloc(formatSize));
        if (!type->pbFormat) return E_OUTOFMEMORY;
        std::memset(type->pbFormat, 0, formatSize);
        // Set only once the block exists, so a failed allocation leaves a null block with length
        // 0.
        type->cbFormat = formatSize;
    }
    return S_OK;
}

HRESULT MoFreeMediaType(DMO_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    if (type->pUnk) {
        type->pUnk->Release();
        type->pUnk = nullptr;
    }
    CoTaskMemFree(type->pbFormat);
    // Clearing the pointers and the length lets a second call on the same type do nothing.
    type->pbFormat = nullptr;
    type->cbFormat = 0;
    return S_OK;
}

HRESULT MoCopyMediaType(DMO_MEDIA_TYPE* destination, const DMO_MEDIA_TYPE* source) {
    if (!destination || !source) return E_POINTER;
    *destination = *source;
    // The assignment above copied the source's pointer; dropping it here keeps two types from
    // freeing the same block.
    destination->pbFormat = nullptr;
    destination->cbFormat = 0;
    if (source->cbFormat > 0 && source->pbFormat) {
        destination->pbFormat = static_cast<std::uint8_t*>(CoTaskMemAlloc(source->cbFormat));
        if (!destination->pbFormat) {
            // No reference has been taken yet, so the pointer must go, or a later MoFreeMediaType
            // would release one that belongs to the source.
            destination->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(destination->pbFormat, source->pbFormat, source->cbFormat);
        destination->cbFormat = source->cbFormat;
    }
    if (destination->pUnk) destination->pUnk->AddRef();
    return S_OK;
}

WaveFormatEx WaveFormatEx::read(const std::uint8_t* b) {
    // Bytes are joined by shifts, which works at any alignment and host byte order: 44 AC (hex)
    // gives 0xAC44, or 44100.
    auto u16 = [&](int at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); };
    auto u32 = [&](int at) {
        return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
               (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
    };
    WaveFormatEx f;
    f.formatTag = u16(0);
    f.channels = u16(2);
    f.samplesPerSecond = u32(4);
    f.averageBytesPerSecond = u32(8);
    f.blockAlign = u16(12);
    f.bitsPerSample = u16(14);
    f.extraSize = u16(16);
    return f;
}

void WaveFormatEx::write(std::uint8_t* b) const {
    auto put16 = [&](int at, std::uint16_t v) {
        b[at] = static_cast<std::uint8_t>(v);
        b[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    auto put32 = [&](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put16(0, formatTag);
    put16(2, channels);
    put32(4, samplesPerSecond);
    put32(8, averageBytesPerSecond);
    put16(12, blockAlign);
    put16(14, bitsPerSample);
    put16(16, extraSize);
}

std::vector<std::uint8_t> WaveFormatEx::bytes() const {
    std::vector<std::uint8_t> b(kSize);
    write(b.data());
    return b;
}

HRESULT makeAudioMediaType(DMO_MEDIA_TYPE* type, const WaveFormatEx& format) {
    const HRESULT hr = MoInitMediaType(type, WaveFormatEx::kSize);
    if (failed(hr)) return hr;
    type->majortype = MEDIATYPE_Audio;
    // Only the float tag is singled out; any other tag is labelled PCM.
    type->subtype = format.formatTag == WAVE_FORMAT_IEEE_FLOAT ? MEDIASUBTYPE_IEEE_FLOAT : MEDIASUBTYPE_PCM;
    type->bFixedSizeSamples = true;
    // One sample here is a whole frame over all channels, 4 bytes for 16-bit stereo.
    type->lSampleSize = format.blockAlign;
    type->formattype = FORMAT_WaveFormatEx;
    format.write(type->pbFormat);
    return S_OK;
}

namespace {

// The capacity is fixed at construction, so the data pointer handed out stays valid as long as the
// buffer lives. The private destructor leaves Release as the way to end it.
class MemoryMediaBuffer final : public IMediaBuffer {
public:
    explicit MemoryMediaBuffer(std::uint32_t maxLength) : data_(maxLength) {}

    HRESULT QueryInterface(const Guid& iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid == IUnknown::kIid || iid == IMediaBuffer::kIid) {
            *object = static_cast<IMediaBuffer*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    std::uint32_t AddRef() override { return refs_.add(); }
    std::uint32_t Release() override {
        const std::uint32_t n = refs_.release();
        if (n == 0) delete this;
        // Returns the local count because the object may already be deleted.
        return n;
    }
    HRESULT SetLength(std::uint32_t length) override {
        // A length beyond the capacity is refused and the old length stays.
        if (length > data_.size()) return E_INVALIDARG;
        length_ = length;
        return S_OK;
    }
    HRESULT GetMaxLength(std::uint32_t* maxLength) override {
        if (!maxLength) return E_POINTER;
        *maxLength = static_cast<std::uint32_t>(data_.size());
        return S_OK;
    }
    HRESULT GetBufferAndLength(std::uint8_t** buffer, std::uint32_t* length) override {
        // Either result may be left out, but not both.
        if (!buffer && !length) return E_POINTER;
        if (buffer) *buffer = data_.data();
        if (length) *length = length_;
        return S_OK;
    }

private:
    ~MemoryMediaBuffer() = default;
    RefCount refs_;
    std::vector<std::uint8_t> data_;
    std::uint32_t length_ = 0;
};

}  // namespace

ComPtr<IMediaBuffer> createMediaBuffer(std::uint32_t maxLength) {
    return ComPtr<IMediaBuffer>::share(new MemoryMediaBuffer(maxLength));
}

}  // namespace cx
