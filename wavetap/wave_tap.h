// The capture effect: an audio media object with one input and one output
// stream that processes in place. Every block of 16-bit stereo PCM that
// passes through it is appended to the host's wave file and then silenced;
// audio of any other shape passes untouched and is not written.
//
// It also carries one media parameter (0 to 100, no influence on the audio),
// saves and loads its parameter value, names its property page and can clone
// itself. The wave file is attached only by SetAllParameters: a loaded or
// cloned block never attaches one, and a saved block always stores handle 0.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/com_dmo_object.h"
#include "platform/com_object.h"
#include "platform/com_property_page.h"
#include "wavetap/media_param_manager.h"
#include "wavetap/wave_file_writer.h"
#include "wavetap/wave_tap_interface.h"

namespace cx {

class CWaveTap final : public ComObjectRoot,
                       public MediaObjectImpl,
                       public IMediaObjectInPlace,
                       public CMediaParamManager,
                       public IPersistStream,
                       public ISpecifyPropertyPages,
                       public IWaveTap,
                       public IParamUpdateSink {
public:
    // A new object (aggregated by outer when given) with one reference held
    // by the caller through innerUnknown(); null when it cannot be made.
    static CWaveTap* create(IUnknown* outer);

    // IUnknown
    HRESULT QueryInterface(const Guid& iid, void** object) override { return queryInterfaceImpl(iid, object); }
    std::uint32_t AddRef() override { return addRefImpl(); }
    std::uint32_t Release() override { return releaseImpl(); }

    // IMediaObject: a type is stored (channels and bits) only when it is set.
    HRESULT SetInputType(std::uint32_t stream, const DMO_MEDIA_TYPE* type, std::uint32_t flags) override;

    // IMediaObjectInPlace
    HRESULT Process(std::uint32_t size, std::uint8_t* data, REFERENCE_TIME start, std::uint32_t flags) override;
    HRESULT Clone(IMediaObjectInPlace** clone) override;
    HRESULT GetLatency(REFERENCE_TIME* latency) override;

    // IMediaParams: parameter 0 only.
    HRESULT SetParam(std::uint32_t param, MP_DATA value) override;

    // IPersistStream
    HRESULT GetClassID(Guid* clsid) override;
    HRESULT IsDirty() override;
    HRESULT Load(IStream* stream) override;
    HRESULT Save(IStream* stream, bool clearDirty) override;
    HRESULT GetSizeMax(std::uint64_t* size) override;

    // ISpecifyPropertyPages
    HRESULT GetPages(CAUUID* pages) override;

    // IWaveTap
    HRESULT SetAllParameters(const WaveTapParams* params) override;
    HRESULT GetAllParameters(WaveTapParams* params) override;

    // IParamUpdateSink
    HRESULT OnParamUpdate(std::uint32_t param, MP_DATA value) override;

    // For tests: the format that decides whether blocks are captured, and
    // the attached writer (null when none).
    std::uint16_t capturedChannels() const { return channels_; }
    std::uint16_t capturedBitsPerSample() const { return bitsPerSample_; }
    const WaveFileWriter* writer() const { return writer_.get(); }

protected:
    void* findInterface(const Guid& iid) override;
    void finalRelease() override;

    // Hooks of the media-object base.
    HRESULT InternalGetInputStreamInfo(std::uint32_t stream, std::uint32_t* flags) override;
    HRESULT InternalGetOutputStreamInfo(std::uint32_t stream, std::uint32_t* flags) override;
    HRESULT InternalGetInputType(std::uint32_t stream, std::uint32_t typeIndex, DMO_MEDIA_TYPE* type) override;
    HRESULT InternalGetOutputType(std::uint32_t stream, std::uint32_t typeIndex, DMO_MEDIA_TYPE* type) override;
    HRESULT InternalCheckInputType(std::uint32_t stream, const DMO_MEDIA_TYPE* type) override;
    HRESULT InternalCheckOutputType(std::uint32_t stream, const DMO_MEDIA_TYPE* type) override;
    HRESULT InternalGetInputSizeInfo(std::uint32_t stream, std::uint32_t* size, std::uint32_t* maxLookahead,
                                     std::uint32_t* alignment) override;
    HRESULT InternalGetOutputSizeInfo(std::uint32_t stream, std::uint32_t* size, std::uint32_t* alignment) override;
    HRESULT InternalGetInputMaxLatency(std::uint32_t stream, REFERENCE_TIME* latency) override;
    HRESULT InternalSetInputMaxLatency(std::uint32_t stream, REFERENCE_TIME latency) override;
    HRESULT InternalFlush() override;
    HRESULT InternalDiscontinuity(std::uint32_t stream) override;
    HRESULT InternalAllocateStreamingResources() override;
    HRESULT InternalFreeStreamingResources() override;
    HRESULT InternalProcessInput(std::uint32_t stream, IMediaBuffer* buffer, std::uint32_t flags,
                                 REFERENCE_TIME timestamp, REFERENCE_TIME timelength) override;
    HRESULT InternalProcessOutput(std::uint32_t flags, std::uint32_t bufferCount, DMO_OUTPUT_DATA_BUFFER* buffers,
                                  std::uint32_t* status) override;
    HRESULT InternalAcceptingInput(std::uint32_t stream) override;

private:
    explicit CWaveTap(IUnknown* outer);
    ~CWaveTap() override;

    HRESULT checkType(const DMO_MEDIA_TYPE* type, const DMO_MEDIA_TYPE* other) const;
    HRESULT DoProcess(std::uint8_t* output, const std::uint8_t* input, std::uint32_t frames);
    // Sets media parameter 0 from the value word; with attachWriter the
    // current writer is replaced by one on the handle word.
    HRESULT applyParameters(const WaveTapParams& params, bool attachWriter);
    std::uint16_t inputBlockAlign() const;

    bool dirty_ = true;
    bool streamingInitialised_ = false;
    std::uint16_t channels_ = 0;
    std::uint16_t bitsPerSample_ = 0;
    ComPtr<IMediaBuffer> heldBuffer_;
    std::uint8_t* readPosition_ = nullptr;
    std::uint32_t bytesRemaining_ = 0;
    REFERENCE_TIME inputTimestamp_ = 0;
    bool timestampValid_ = false;
    std::unique_ptr<WaveFileWriter> writer_;
};

}  // namespace cx
