/*
 * Holds a byte vector behind the IStream interface. Reads advance a cursor from the front while
 * writes append at the back, so written bytes become readable once the cursor reaches them. One
 * mutex guards both vector and cursor. memoryStreamBytes gets from a bare IStream back to the
 * concrete class by querying for that class's own identifier.
 */
#include "platform/com_stream.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace cx {

namespace {

class MemoryStream final : public IStream {
public:
    static constexpr Guid kClass = makeGuid("{5B2F3C4E-1D7A-4C1E-9E60-6A0C8A3B9D21}");

    MemoryStream(std::vector<std::uint8_t> bytes, std::size_t capacity)
        : bytes_(std::move(bytes)), capacity_(capacity) {}

    HRESULT QueryInterface(const Guid& iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid == IUnknown::kIid || iid == IStream::kIid || iid == kClass) {
            *object = static_cast<IStream*>(this);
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
        return n;
    }

    HRESULT Read(void* destination, std::uint32_t count, std::uint32_t* read) override {
        if (!destination && count > 0) return E_POINTER;
        std::lock_guard<std::mutex> lock(mutex_);
        // The cursor moves only by n and bytes are only ever appended, so it cannot pass the end
        // and the subtraction cannot wrap. With 10 bytes held and the cursor at 8, a request for 5
        // copies 2 and returns S_FALSE.
        const std::size_t n = std::min<std::size_t>(count, bytes_.size() - position_);
        if (n > 0) std::memcpy(destination, bytes_.data() + position_, n);
        position_ += n;
        if (read) *read = static_cast<std::uint32_t>(n);
        return n == count ? S_OK : S_FALSE;
    }

    HRESULT Write(const void* data, std::uint32_t count, std::uint32_t* written) override {
        if (!data && count > 0) return E_POINTER;
        std::lock_guard<std::mutex> lock(mutex_);
        // The initial bytes may already exceed the capacity, hence the guard against wrapping.
        // With capacity 10 and 8 held, writing 5 appends 2, reports 2 and returns E_FAIL.
        const std::size_t room = capacity_ > bytes_.size() ? capacity_ - bytes_.size() : 0;
        const std::size_t n = std::min<std::size_t>(count, room);
        const auto* p = static_cast<const std::uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + n);
        if (written) *written = static_cast<std::uint32_t>(n);
        return n == count ? S_OK : E_FAIL;
    }

    std::vector<std::uint8_t> bytes() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return bytes_;
    }

private:
    ~MemoryStream() = default;

    RefCount refs_;
    mutable std::mutex mutex_;
    std::vector<std::uint8_t> bytes_;
    std::size_t position_ = 0;
    std::size_t capacity_;
};

}  // namespace

ComPtr<IStream> createMemoryStream(std::vector<std::uint8_t> initial, std::size_t capacity) {
    // A new object counts zero references; share raises that to one, whereas adopt would make the
    // first Release wrap instead of deleting.
    return ComPtr<IStream>::share(new MemoryStream(std::move(initial), capacity));
}

std::vector<std::uint8_t> memoryStreamBytes(IStream* stream) {
    if (!stream) return {};
    void* p = nullptr;
    if (failed(stream->QueryInterface(MemoryStream::kClass, &p)) || !p) return {};
    // QueryInterface stored an IStream pointer in the void pointer, so the cast must go back
    // through IStream. The reference it added is released after the copy.
    auto* memory = static_cast<MemoryStream*>(static_cast<IStream*>(p));
    std::vector<std::uint8_t> bytes = memory->bytes();
    memory->Release();
    return bytes;
}

}  // namespace cx
