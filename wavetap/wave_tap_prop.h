// The property page of the capture effect: one slider with the value beside
// it for media parameter 0 (0 to 100). Applying the page hands the value to
// the effect through IWaveTap::SetAllParameters with a null wave-file
// handle, which also detaches the effect from any wave file.
//
// The page's dialog is made from the library's dialog template as a child of
// the window the frame passes to Activate (the frame's user interface
// supplies the window; see platform/com_dialog.h).
#pragma once

#include "platform/com_object.h"
#include "platform/com_property_page.h"
#include "wavetap/dialog_control_bindings.h"
#include "wavetap/wave_tap_interface.h"

namespace cx {

class CWaveTapProp final : public ComObjectRoot, public IPropertyPage {
public:
    // A new page (aggregated by outer when given) with one reference held by
    // the caller through innerUnknown(); null when it cannot be made.
    static CWaveTapProp* create(IUnknown* outer);

    HRESULT QueryInterface(const Guid& iid, void** object) override { return queryInterfaceImpl(iid, object); }
    std::uint32_t AddRef() override { return addRefImpl(); }
    std::uint32_t Release() override { return releaseImpl(); }

    HRESULT SetPageSite(IPropertyPageSite* site) override;
    HRESULT Activate(HWND parent, const Rect* rect, bool modal) override;
    HRESULT Deactivate() override;
    HRESULT GetPageInfo(PROPPAGEINFO* info) override;
    HRESULT SetObjects(std::uint32_t count, IUnknown** objects) override;
    HRESULT Show(std::uint32_t command) override;
    HRESULT Move(const Rect* rect) override;
    HRESULT IsPageDirty() override;
    HRESULT Apply() override;
    HRESULT Help(const char16_t* helpFolder) override;
    HRESULT TranslateAccelerator(void* message) override;

    // The dialog's message procedure.
    std::intptr_t dialogMessage(HWND dialog, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);

protected:
    void* findInterface(const Guid& iid) override;

private:
    explicit CWaveTapProp(IUnknown* outer);
    ~CWaveTapProp() override;
    void setDirty(bool dirty);

    ComPtr<IPropertyPageSite> site_;
    ComPtr<IWaveTap> connection_;
    HWND dialog_ = nullptr;
    bool dirty_ = false;
    CTrackbarEditPair slider_;
};

}  // namespace cx
