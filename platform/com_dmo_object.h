// The base layer of a media object: the IMediaObject operations with their
// argument checks, the current media type of every stream, and the state of
// the streaming resources, calling the object's own hooks for everything
// that depends on what the object does.
//
// Every operation holds the object's lock (recursive) while it runs, checks
// stream indices (DMO_E_INVALIDSTREAMINDEX) and out-pointers (E_POINTER).
// The derived class supplies IUnknown and the hooks.
#pragma once

#include <mutex>
#include <vector>

#include "platform/com_dmo.h"

namespace cx {

// Splits a media object into public operations that callers use and protected hooks that a derived
// class fills in. A call enters through an override such as ProcessInput or ProcessOutput, and the
// hook of the same name after "Internal" does the object's own part. The hooks read stream state
// through accessors, since the vectors that hold it are private. One mutex guards that state, and
// a derived class can take it too through objectLock().
class MediaObjectImpl : public IMediaObject {
public:
    HRESULT GetStreamCount(std::uint32_t* inputs, std::uint32_t* outputs) override;
    HRESULT GetInputStreamInfo(std::uint32_t stream, std::uint32_t* flags) override;
    HRESULT GetOutputStreamInfo(std::uint32_t stream, std::uint32_t* flags) override;
    HRESULT GetInputType(std::uint32_t stream, std::uint32_t typeIndex, DMO_MEDIA_TYPE* type) override;
    HRESULT GetOutputType(std::uint32_t stream, std::uint32_t typeIndex, DMO_MEDIA_TYPE* type) override;
    HRESULT SetInputType(std::uint32_t stream, const DMO_MEDIA_TYPE* type, std::uint32_t flags) override;
    HRESULT SetOutputType(std::uint32_t stream, const DMO_MEDIA_TYPE* type, std::uint32_t flags) override;
    HRESULT GetInputCurrentType(std::uint32_t stream, DMO_MEDIA_TYPE* type) override;
    HRESULT GetOutputCurrentType(std::uint32_t stream, DMO_MEDIA_TYPE* type) override;
    HRESULT GetInputSizeInfo(std::uint32_t stream, std::uint32_t* size, std::uint32_t* maxLookahead,
                             std::uint32_t* alignment) override;
    HRESULT GetOutputSizeInfo(std::uint32_t stream, std::uint32_t* size, std::uint32_t* alignment) override;
    HRESULT GetInputMaxLatency(std::uint32_t stream, REFERENCE_TIME* latency) override;
    HRESULT SetInputMaxLatency(std::uint32_t stream, REFERENCE_TIME latency) override;
    HRESULT Flush() override;
    HRESULT Discontinuity(std::uint32_t stream) override;
    HRESULT AllocateStreamingResources() override;
    HRESULT FreeStreamingResources() override;
    HRESULT GetInputStatus(std::uint32_t stream, std::uint32_t* flags) override;
    HRESULT ProcessInput(std::uint32_t stream, IMediaBuffer* buffer, std::uint32_t flags, REFERENCE_TIME timestamp,
                         REFERENCE_TIME timelength) override;
    HRESULT ProcessOutput(std::uint32_t flags, std::uint32_t bufferCount, DMO_OUTPUT_DATA_BUFFER* buffers,
                          std::uint32_t* status) override;
    HRESULT Lock(bool lock) override;

protected:
    MediaObjectImpl(std::uint32_t inputs, std::uint32_t outputs);
    // Protected, so outside code cannot delete an object through this type; the derived class ends
    // the object's life from the reference counting it supplies.
    ~MediaObjectImpl();
    MediaObjectImpl(const MediaObjectImpl&) = delete;
    MediaObjectImpl& operator=(const MediaObjectImpl&) = delete;

    // Hooks.
    virtual HRESULT InternalGetInputStreamInfo(std::uint32_t stream, std::uint32_t* flags) = 0;
    // The hooks are pure virtual, so a derived class must define each of them, even one with
    // nothing to do, before it can be created.
    virtual HRESULT InternalGetOutputStreamInfo(std::uint32_t stream, std::uint32_t* flags) = 0;
    virtual HRESULT InternalGetInputType(std::uint32_t stream, std::uint32_t typeIndex, DMO_MEDIA_TYPE* type) = 0;
    virtual HRESULT InternalGetOutputType(std::uint32_t stream, std::uint32_t typeIndex, DMO_MEDIA_TYPE* type) = 0;
    // The type arrives as const: the hook judges it through its result and cannot adjust it into
    // something it would accept.
    virtual HRESULT InternalCheckInputType(std::uint32_t stream, const DMO_MEDIA_TYPE* type) = 0;
    virtual HRESULT InternalCheckOutputType(std::uint32_t stream, const DMO_MEDIA_TYPE* type) = 0;
    virtual HRESULT InternalGetInputSizeInfo(std::uint32_t stream, std::uint32_t* size, std::uint32_t* maxLookahead,
                                             std::uint32_t* alignment) = 0;
    virtual HRESULT InternalGetOutputSizeInfo(std::uint32_t stream, std::uint32_t* size, std::uint32_t* alignment) = 0;
    virtual HRESULT InternalGetInputMaxLatency(std::uint32_t stream, REFERENCE_TIME* latency) = 0;
    virtual HRESULT InternalSetInputMaxLatency(std::uint32_t stream, REFERENCE_TIME latency) = 0;
    virtual HRESULT InternalFlush() = 0;
    virtual HRESULT InternalDiscontinuity(std::uint32_t stream) = 0;
    virtual HRESULT InternalAllocateStreamingResources() = 0;
    virtual HRESULT InternalFreeStreamingResources() = 0;
    virtual HRESULT InternalProcessInput(std::uint32_t stream, IMediaBuffer* buffer, std::uint32_t flags,
                                         REFERENCE_TIME timestamp, REFERENCE_TIME timelength) = 0;
    virtual HRESULT InternalProcessOutput(std::uint32_t flags, std::uint32_t bufferCount,
                                          DMO_OUTPUT_DATA_BUFFER* buffers, std::uint32_t* status) = 0;
    virtual HRESULT InternalAcceptingInput(std::uint32_t stream) = 0;

    // State for the hooks (call under the lock).
    bool InputTypeSet(std::uint32_t stream) const;
    bool OutputTypeSet(std::uint32_t stream) const;
    const DMO_MEDIA_TYPE* InputType(std::uint32_t stream) const;   // null when not set
    const DMO_MEDIA_TYPE* OutputType(std::uint32_t stream) const;  // null when not set
    // Reads a stored flag instead of walking the streams, so it is right only if the flag was
    // recomputed after the last change to a stream's type.
    bool TypesSet() const { return typesSet_; }
    bool OutputIncomplete(std::uint32_t stream) const;

    // Lets a derived class guard its own state with the same mutex. Being recursive, it can be
    // taken again by a hook that already runs under it.
    std::recursive_mutex& objectLock() { return lock_; }

private:
    // Holds the state of one stream, input or output. The type member exists even before a type is
    // chosen, so set must be tested before type means anything.
    struct StreamState {
        DMO_MEDIA_TYPE type{};
        bool set = false;
        bool incomplete = false;
    };

    // Serves both directions: the caller passes the vector to change, and input says which
    // direction it is, since both vectors have the same C++ type.
    HRESULT setType(std::vector<StreamState>& streams, std::uint32_t stream, const DMO_MEDIA_TYPE* type,
                    std::uint32_t flags, bool input);
    void recomputeTypesSet();

    std::recursive_mutex lock_;
    // Indexed by stream number. Inputs and outputs are numbered apart, so stream 0 can name one of
    // each and an index means nothing without its direction.
    std::vector<StreamState> inputs_;
    std::vector<StreamState> outputs_;
    bool typesSet_ = false;
    // Starts true because a new object has taken no data yet.
    bool flushed_ = true;
    bool resourcesAllocated_ = false;
};

}  // namespace cx
