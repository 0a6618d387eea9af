/*
 * Supplies the common part of a media object: it checks arguments, stores the stream types and
 * tracks streaming state, then hands the real work to the Internal methods. typesSet_ sums up
 * whether each stream has a type and gates processing, while resourcesAllocated_ and flushed_ keep
 * allocation and flushing from being repeated. Public calls hold lock_ while the Internal methods
 * run. Some public methods call others, so the mutex must be recursive. Data goes in through
 * ProcessInput and out through ProcessOutput, and either one allocates resources when needed.
 */
#include "platform/com_dmo_object.h"

namespace cx {

using Guard = std::lock_guard<std::recursive_mutex>;

MediaObjectImpl::MediaObjectImpl(std::uint32_t inputs, std::uint32_t outputs) : inputs_(inputs), outputs_(outputs) {
    // With no streams at all typesSet_ comes out true, as nothing is missing.
    recomputeTypesSet();
}

MediaObjectImpl::~MediaObjectImpl() {
    for (auto* streams : {&inputs_, &outputs_}) {
        for (StreamState& s : *streams) {
            // Only a stream marked set owns a format block and reference.
            if (s.set) MoFreeMediaType(&s.type);
        }
    }
}

bool MediaObjectImpl::InputTypeSet(std::uint32_t stream) const { return stream < inputs_.size() && inputs_[stream].set; }
bool MediaObjectImpl::OutputTypeSet(std::uint32_t stream) const {
    return stream < outputs_.size() && outputs_[stream].set;
}
// Lends the stored type without copying it or taking the lock. The pointer must not be freed, and
// its contents change when the type is set again or cleared.
const DMO_MEDIA_TYPE* MediaObjectImpl::InputType(std::uint32_t stream) const {
    return InputTypeSet(stream) ? &inputs_[stream].type : nullptr;
}
const DMO_MEDIA_TYPE* MediaObjectImpl::OutputType(std::uint32_t stream) const {
    return OutputTypeSet(stream) ? &outputs_[stream].type : nullptr;
}
// Reports what the last ProcessOutput round recorded; an unknown stream gives false.
bool MediaObjectImpl::OutputIncomplete(std::uint32_t stream) const {
    return stream < outputs_.size() && outputs_[stream].incomplete;
}

// Must run after each change to a set flag. One input with a type and one output without gives
// false.
void MediaObjectImpl::recomputeTypesSet() {
    typesSet_ = true;
    for (const auto* streams : {&inputs_, &outputs_}) {
        for (const StreamState& s : *streams) typesSet_ = typesSet_ && s.set;
    }
}

HRESULT MediaObjectImpl::GetStreamCount(std::uint32_t* inputs, std::uint32_t* outputs) {
    Guard g(lock_);
    if (!inputs || !outputs) return E_POINTER;
    *inputs = static_cast<std::uint32_t>(inputs_.size());
    *outputs = static_cast<std::uint32_t>(outputs_.size());
    return S_OK;
}

HRESULT MediaObjectImpl::GetInputStreamInfo(std::uint32_t stream, std::uint32_t* flags) {
    Guard g(lock_);
    // The stream index is judged before the pointer, so a call wrong in both ways reports the
    // index.
    if (stream >= inputs_.size()) return DMO_E_INVALIDSTREAMINDEX;
    if (!flags) return E_POINTER;
    return InternalGetInputStreamInfo(stream, flags);
}

HRESULT MediaObjectImpl::GetOutputStreamInfo(std::uint32_t stream, std::uint32_t* flags) {
    Guard g(lock_);
    if (stream >= outputs_.size()) return DMO_E_INVALIDSTREAMINDEX;
    if (!flags) return E_POINTER;
    return InternalGetOutputStreamInfo(stream, flags);
}

HRESULT MediaObjectImpl::GetInputType(std::uint32_t stream, std::uint32_t typeIndex, DMO_MEDIA_TYPE* type) {
    Guard g(lock_);
    if (stream >= inputs_.size()) return DMO_E_INVALIDSTREAMINDEX;
    return InternalGetInputType(stream, typeIndex, type);
}

HRESULT MediaObjectImpl::GetOutputType(std::uint32_t stream, std::uint32_t typeIndex, DMO_MEDIA_TYPE* type) {
    Guard g(lock_);
    if (stream >= outputs_.size()) return DMO_E_INVALIDSTREAMINDEX;
    return InternalGetOutputType(stream, typeIndex, type);
}

// Shared by inputs and outputs; the caller already holds the lock. A new type is checked, copied
// and only then swapped in, so a refused type or a failed copy leaves the old one in force.
HRESULT MediaObjectImpl::setType(std::vector<StreamState>& streams, std::uint32_t stream, const DMO_MEDIA_TYPE* type,
                                 std::uint32_t flags, bool input) {
    if (stream >= streams.size()) return DMO_E_INVALIDSTREAMINDEX;
    // The two bits add up to 3, so 4 and above are refused.
    if (flags > (DMO_SET_TYPEF_TEST_ONLY | DMO_SET_TYPEF_CLEAR)) return E_INVALIDARG;
    StreamState& s = streams[stream];
    // Handled before the null check because clearing needs no type.
    if (flags & DMO_SET_TYPEF_CLEAR) {
        if (s.set) MoFreeMediaType(&s.type);
        s.set = false;
        const bool wereSet = typesSet_;
        recomputeTypesSet();
        // True only for the clear that breaks a complete set. Clearing further streams after that
        // finds typesSet_ already false and skips the teardown.
        if (wereSet && !typesSet_) {
            Flush();
            FreeStreamingResources();
        }
        return S_OK;
    }
    if (!type) return E_POINTER;
    const HRESULT check = input ? InternalCheckInputType(stream, type) : InternalCheckOutputType(stream, type);
    if (failed(check)) return check;
    // The test ends here, with nothing stored.
    if (flags & DMO_SET_TYPEF_TEST_ONLY) return S_OK;
    // Copying before freeing also covers a caller that passes the pointer lent by InputType or
    // OutputType, which refers to the very type about to be freed.
    DMO_MEDIA_TYPE copy{};
    if (failed(MoCopyMediaType(&copy, type))) return E_OUTOFMEMORY;
    if (s.set) MoFreeMediaType(&s.type);
    // Hands the block and the reference over to the stream; copy has no destructor, so it must not
    // be freed here.
    s.type = copy;
    s.set = true;
    recomputeTypesSet();
    return S_OK;
}

HRESULT MediaObjectImpl::SetInputType(std::uint32_t stream, const DMO_MEDIA_TYPE* type, std::uint32_t flags) {
    Guard g(lock_);
    return setType(inputs_, stream, type, flags, true);
}

HRESULT MediaObjectImpl::SetOutputType(std::uint32_t stream, const DMO_MEDIA_TYPE* type, std::uint32_t flags) {
    Guard g(lock_);
    return setType(outputs_, stream, type, flags, false);
}

HRESULT MediaObjectImpl::GetInputCurrentType(std::uint32_t stream, DMO_MEDIA_TYPE* type) {
    Guard g(lock_);
    if (stream >= inputs_.size()) return DMO_E_INVALIDSTREAMINDEX;
    if (!type) return E_POINTER;
    if (!inputs_[stream].set) return DMO_E_TYPE_NOT_SET;
    // Overwrites the caller's struct without freeing what it held.
    return MoCopyMediaType(type, &inputs_[stream].type);
}

HRESULT MediaObjectImpl::GetOutputCurrentType(std::uint32_t stream, DMO_MEDIA_TYPE* type) {
    Guard g(lock_);
    if (stream >= outputs_.size()) return DMO_E_INVALIDSTREAMINDEX;
    if (!type) return E_POINTER;
    if (!outputs_[stream].set) return DMO_E_TYPE_NOT_SET;
    return MoCopyMediaType(type, &outputs_[stream].type);
}

HRESULT MediaObjectImpl::GetInputSizeInfo(std::uint32_t stream, std::uint32_t* size, std::uint32_t* maxLookahead,
                                          std::uint32_t* alignment) {
    Guard g(lock_);
    if (stream >= inputs_.size()) return DMO_E_INVALIDSTREAMINDEX;
    if (!size || !maxLookahead || !alignment) return E_POINTER;
    // An input's sizes need that stream's type only, whereas GetOutputSizeInfo below asks for the
    // types of all streams.
    if (!inputs_[stream].set) return DMO_E_TYPE_NOT_SET;
    return InternalGetInputSizeInfo(stream, size, maxLookahead, alignment);
}

HRESULT MediaObjectImpl::GetOutputSizeInfo(std::uint32_t stream, std::uint32_t* size, std::uint32_t* alignment) {
    Guard g(lock_);
    if (stream >= outputs_.size()) return DMO_E_INVALIDSTREAMINDEX;
    if (!size || !alignment) return E_POINTER;
    if (!typesSet_) return DMO_E_TYPE_NOT_SET;
    return InternalGetOutputSizeInfo(stream, size, alignment);
}

HRESULT MediaObjectImpl::GetInputMaxLatency(std::uint32_t stream, REFERENCE_TIME* latency) {
    Guard g(lock_);
    if (stream >= inputs_.size()) return DMO_E_INVALIDSTREAMINDEX;
    if (!latency) return E_POINTER;
    return InternalGetInputMaxLatency(stream, latency);
}

HRESULT MediaObjectImpl::SetInputMaxLatency(std::uint32_t stream, REFERENCE_TIME latency) {
    Guard g(lock_);
    if (stream >= inputs_.size()) return DMO_E_INVALIDSTREAMINDEX;
    return InternalSetInputMaxLatency(stream, latency);
}

// Does nothing while a type is missing or when no input has arrived since the last flush.
// ProcessInput clears flushed_ to arm it again.
HRESULT MediaObjectImpl::Flush() {
    Guard g(lock_);
    if (!typesSet_ || flushed_) return S_OK;
    const HRESULT hr = InternalFlush();
    // Set even if InternalFlush failed, so the failure is reported once and not retried until new
    // input comes.
    flushed_ = true;
    return hr;
}

HRESULT MediaObjectImpl::Discontinuity(std::uint32_t stream) {
    Guard g(lock_);
    if (stream >= inputs_.size()) return DMO_E_INVALIDSTREAMINDEX;
    if (!typesSet_) return DMO_E_TYPE_NOT_SET;
    // Compared with S_OK and not tested with succeeded(), since S_FALSE is a success code that
    // means the stream is not accepting.
    if (InternalAcceptingInput(stream) != S_OK) return DMO_E_NOTACCEPTING;
    return InternalDiscontinuity(stream);
}

// Can be called repeatedly: once it has succeeded, later calls return S_OK at once until the
// resources are freed.
HRESULT MediaObjectImpl::AllocateStreamingResources() {
    Guard g(lock_);
    if (!typesSet_) return DMO_E_TYPE_NOT_SET;
    if (resourcesAllocated_) return S_OK;
    const HRESULT hr = InternalAllocateStreamingResources();
    // After a failure the flag stays false, so the next call tries again.
    if (succeeded(hr)) resourcesAllocated_ = true;
    return hr;
}

HRESULT MediaObjectImpl::FreeStreamingResources() {
    Guard g(lock_);
    if (!resourcesAllocated_) return S_OK;
    resourcesAllocated_ = false;
    // Calls the internal method directly because Flush would return early once a type has been
    // cleared. Its result is dropped; the caller gets that of the freeing step.
    InternalFlush();
    return InternalFreeStreamingResources();
}

HRESULT MediaObjectImpl::GetInputStatus(std::uint32_t stream, std::uint32_t* flags) {
    Guard g(lock_);
    if (stream >= inputs_.size()) return DMO_E_INVALIDSTREAMINDEX;
    if (!flags) return E_POINTER;
    if (!typesSet_) return DMO_E_TYPE_NOT_SET;
    *flags = InternalAcceptingInput(stream) == S_OK ? DMO_INPUT_STATUSF_ACCEPT_DATA : 0;
    return S_OK;
}

HRESULT MediaObjectImpl::ProcessInput(std::uint32_t stream, IMediaBuffer* buffer, std::uint32_t flags,
                                      REFERENCE_TIME timestamp, REFERENCE_TIME timelength) {
    Guard g(lock_);
    if (stream >= inputs_.size()) return DMO_E_INVALIDSTREAMINDEX;
    // The three bits add up to 7, so 8 and above are refused.
    if (flags > (DMO_INPUT_DATA_BUFFERF_SYNCPOINT | DMO_INPUT_DATA_BUFFERF_TIME | DMO_INPUT_DATA_BUFFERF_TIMELENGTH))
        return E_INVALIDARG;
    // Allocates on first use and also returns DMO_E_TYPE_NOT_SET if any stream lacks a type, which
    // is why there is no separate check here.
    const HRESULT hr = AllocateStreamingResources();
    if (failed(hr)) return hr;
    if (InternalAcceptingInput(stream) != S_OK) return DMO_E_NOTACCEPTING;
    // Cleared before the data is handed over, so a later Flush takes effect even if processing
    // fails halfway.
    flushed_ = false;
    return InternalProcessInput(stream, buffer, flags, timestamp, timelength);
}

HRESULT MediaObjectImpl::ProcessOutput(std::uint32_t flags, std::uint32_t bufferCount, DMO_OUTPUT_DATA_BUFFER* buffers,
                                       std::uint32_t* status) {
    Guard g(lock_);
    // There must be exactly one entry per output stream. The discard flag is 1, so only 0 and 1
    // pass.
    if (bufferCount != outputs_.size() || flags > DMO_PROCESS_OUTPUT_DISCARD_WHEN_NO_BUFFER) return E_INVALIDARG;
    if (!status || (bufferCount > 0 && !buffers)) return E_POINTER;
    *status = 0;
    const HRESULT alloc = AllocateStreamingResources();
    if (failed(alloc)) return alloc;
    // Callers reuse their buffer array, and an INCOMPLETE bit left from the previous round would
    // otherwise be recorded again below.
    for (std::uint32_t i = 0; i < bufferCount; ++i) buffers[i].dwStatus = 0;
    const HRESULT hr = InternalProcessOutput(flags, bufferCount, buffers, status);
    // Recorded whether or not processing succeeded, for OutputIncomplete to report.
    for (std::uint32_t i = 0; i < bufferCount; ++i)
        outputs_[i].incomplete = (buffers[i].dwStatus & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE) != 0;
    return hr;
}

// Takes no Guard, because the hold has to outlast this call. While it lasts the owning thread can
// still use the other methods, as the mutex is recursive, and other threads wait. Each lock needs
// its own unlock.
HRESULT MediaObjectImpl::Lock(bool lock) {
    if (lock) lock_.lock();
    else lock_.unlock();
    return S_OK;
}

}  // namespace cx
