// The identity and reference count of an object that implements its
// interfaces itself and can be created on its own or aggregated by an outer
// object.
//
// The object derives from ComObjectRoot and its interfaces, answers
// findInterface for every interface but IUnknown, and forwards its IUnknown
// operations to queryInterfaceImpl, addRefImpl and releaseImpl. On its own it
// counts its references itself; aggregated, those operations go to the outer
// object, and the outer object holds the inner unknown (innerUnknown), which
// counts the references and answers the object's interfaces.
#pragma once

#include "platform/com_unknown.h"

namespace cx {

class ComObjectRoot {
public:
    ComObjectRoot(const ComObjectRoot&) = delete;
    ComObjectRoot& operator=(const ComObjectRoot&) = delete;

    // The unknown that owns the object's life (the object itself when it is
    // not aggregated). Not counted.
    IUnknown* innerUnknown() { return &inner_; }
    bool isAggregated() const { return outer_ != nullptr; }

protected:
    explicit ComObjectRoot(IUnknown* outer) : inner_(*this), outer_(outer) {}
    virtual ~ComObjectRoot() = default;

    // The interface iid of this object (not counted), or null.
    virtual void* findInterface(const Guid& iid) = 0;
    // Runs once when the last reference goes, before the object is deleted.
    virtual void finalRelease() {}

    HRESULT queryInterfaceImpl(const Guid& iid, void** object) {
        return outer_ ? outer_->QueryInterface(iid, object) : inner_.QueryInterface(iid, object);
    }
    std::uint32_t addRefImpl() { return outer_ ? outer_->AddRef() : inner_.AddRef(); }
    std::uint32_t releaseImpl() { return outer_ ? outer_->Release() : inner_.Release(); }

private:
    class Inner final : public IUnknown {
    public:
        explicit Inner(ComObjectRoot& owner) : owner_(owner) {}
        HRESULT QueryInterface(const Guid& iid, void** object) override {
            if (!object) return E_POINTER;
            void* p = iid == IUnknown::kIid ? static_cast<IUnknown*>(this) : nullptr;
            if (!p) p = owner_.findInterface(iid);
            *object = p;
            if (!p) return E_NOINTERFACE;
            // Every interface of the object reaches AddRef through the same
            // count, whichever unknown it came from.
            if (p == static_cast<IUnknown*>(this)) AddRef();
            else static_cast<IUnknown*>(p)->AddRef();
            return S_OK;
        }
        std::uint32_t AddRef() override { return refs_.add(); }
        std::uint32_t Release() override {
            const std::uint32_t n = refs_.release();
            if (n == 0) {
                owner_.finalRelease();
                delete &owner_;
            }
            return n;
        }

    private:
        ComObjectRoot& owner_;
        RefCount refs_;
    };

    Inner inner_;
    IUnknown* outer_;
};

}  // namespace cx
