// Reference-counted interfaces of the component-object layer.
//
// An interface is an abstract class whose first three operations are those
// of IUnknown; it names its identifier in a static member kIid. Objects are
// reached only through counted interface references: QueryInterface hands
// out a counted reference to another interface of the same object, Release
// drops one, and the object deletes itself when the last one goes. Objects
// can cross shared-library boundaries this way; nothing else about them may
// (no exceptions, no run-time type information).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "platform/com_types.h"

namespace cx {

class IUnknown {
public:
    static constexpr Guid kIid = makeGuid("{00000000-0000-0000-C000-000000000046}");
    virtual HRESULT QueryInterface(const Guid& iid, void** object) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

class IClassFactory : public IUnknown {
public:
    static constexpr Guid kIid = makeGuid("{00000001-0000-0000-C000-000000000046}");
    // Creates an object, aggregated when outer is given (then iid must be
    // IUnknown's), and hands out its interface iid.
    virtual HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** object) = 0;
    // Keeps the server loaded while locked.
    virtual HRESULT LockServer(bool lock) = 0;

protected:
    ~IClassFactory() = default;
};

// The task allocator: blocks that one module allocates and another frees.
void* CoTaskMemAlloc(std::size_t size);
void CoTaskMemFree(void* block);

// An owning reference to an interface.
template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes over a reference the caller holds (no AddRef).
    static ComPtr adopt(T* p) {
        ComPtr c;
        c.p_ = p;
        return c;
    }
    // Adds a reference of its own.
    static ComPtr share(T* p) {
        if (p) p->AddRef();
        return adopt(p);
    }
    ComPtr(const ComPtr& o) : p_(o.p_) {
        if (p_) p_->AddRef();
    }
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ComPtr& operator=(ComPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~ComPtr() { reset(); }

    void reset() {
        if (T* p = std::exchange(p_, nullptr)) p->Release();
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // The slot for an out-parameter; a held reference is dropped first.
    T** put() {
        reset();
        return &p_;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }
    T* detach() { return std::exchange(p_, nullptr); }

    template <typename U>
    HRESULT as(ComPtr<U>& out) const {
        if (!p_) return E_POINTER;
        return p_->QueryInterface(U::kIid, out.putVoid());
    }

private:
    T* p_ = nullptr;
};

// A counter of references for objects that implement IUnknown themselves.
class RefCount {
public:
    std::uint32_t add() { return ++count_; }
    std::uint32_t release() { return --count_; }
    std::uint32_t value() const { return count_; }

private:
    std::atomic<std::uint32_t> count_{0};
};

}  // namespace cx
