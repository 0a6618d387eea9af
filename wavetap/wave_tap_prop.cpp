/*
 * Implements a COM property page that edits one integer parameter of an effect through a slider
 * and edit box. SetObjects stores the effect's interface, Activate builds the dialog, and the
 * WM_INITDIALOG handler reads the effect's current value into the slider, so SetObjects has to
 * come before Activate for the controls to be bound. Edits only mark the page dirty and notify the
 * site; the effect sees nothing until Apply sends the slider's value. Deactivate ends the dialog
 * but keeps the connection and the site.
 */
#include "wavetap/wave_tap_prop.h"

#include <cmath>
#include <new>

#include "wavetap/wave_tap_module.h"

namespace cx {

namespace {

// Returns a null-terminated copy that the receiver must release with CoTaskMemFree, or null when
// the allocation fails.
char16_t* taskText(const std::string& text) {
    // The resource texts are ASCII.
    auto* block = static_cast<char16_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(char16_t)));
    if (!block) return nullptr;
    // Going through unsigned char prevents sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
    for (std::size_t i = 0; i < text.size(); ++i) block[i] = static_cast<unsigned char>(text[i]);
    block[text.size()] = 0;
    return block;
}

// Drops the fraction, so 42.9 gives 42 and -1.5 gives 0xFFFFFFFF. NaN, infinities and values
// outside the int32 range are caught first because converting them is undefined behaviour in C++;
// they give 0x80000000.
std::uint32_t truncateToInt32(float v) {
    if (!std::isfinite(v) || v >= 2147483648.0f || v < -2147483648.0f) return 0x80000000u;
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
}

}  // namespace

CWaveTapProp* CWaveTapProp::create(IUnknown* outer) {
    auto* page = new (std::nothrow) CWaveTapProp(outer);
    if (page) page->innerUnknown()->AddRef();
    return page;
}

CWaveTapProp::CWaveTapProp(IUnknown* outer) : ComObjectRoot(outer) { waveTapModuleLock(); }

CWaveTapProp::~CWaveTapProp() {
    // The dialog's callback holds a raw this, so the dialog has to go before the page's members
    // do.
    if (dialog_) dialog_->destroy();
    // Reset by hand because members are otherwise destroyed after this body, which would release
    // these interfaces after the module lock is dropped.
    connection_.reset();
    site_.reset();
    waveTapModuleUnlock();
}

void* CWaveTapProp::findInterface(const Guid& iid) {
    return iid == IPropertyPage::kIid ? static_cast<IPropertyPage*>(this) : nullptr;
}

HRESULT CWaveTapProp::SetPageSite(IPropertyPageSite* site) {
    site_ = ComPtr<IPropertyPageSite>::share(site);
    return S_OK;
}

HRESULT CWaveTapProp::Activate(HWND parent, const Rect* rect, bool) {
    if (!parent) return E_INVALIDARG;
    if (dialog_) return E_UNEXPECTED;
    dialog_ = parent->createDialog(waveTapPropertyPageDialog(),
                                   [this](HWND dialog, std::uint32_t message, std::uintptr_t w, std::intptr_t l) {
                                       return dialogMessage(dialog, message, w, l);
                                   });
    if (!dialog_) return E_FAIL;
    if (rect) dialog_->move(*rect);
    return S_OK;
}

HRESULT CWaveTapProp::Deactivate() {
    if (!dialog_) return E_UNEXPECTED;
    dialog_->destroy();
    dialog_ = nullptr;
    // The binding's controls are gone with the dialog.
    slider_ = CTrackbarEditPair();
    return S_OK;
}

HRESULT CWaveTapProp::GetPageInfo(PROPPAGEINFO* info) {
    if (!info) return E_POINTER;
    const DialogTemplate& d = waveTapPropertyPageDialog();
    PROPPAGEINFO page;
    page.pszTitle = taskText(waveTapString(kPropertyPageTitleString));
    page.pszDocString = taskText(waveTapString(kPropertyPageDocString));
    page.pszHelpFile = taskText(waveTapString(kPropertyPageHelpString));
    // One failed copy fails the call. CoTaskMemFree accepts null, so all three can be freed
    // unconditionally, and the caller's struct stays untouched because only the local one was
    // filled.
    if (!page.pszTitle || !page.pszDocString || !page.pszHelpFile) {
        CoTaskMemFree(page.pszTitle);
        CoTaskMemFree(page.pszDocString);
        CoTaskMemFree(page.pszHelpFile);
        return E_OUTOFMEMORY;
    }
    page.width = dialogUnitsToPixelsX(d.width);
    page.height = dialogUnitsToPixelsY(d.height);
    page.dwHelpContext = 0;
    *info = page;
    return S_OK;
}

HRESULT CWaveTapProp::SetObjects(std::uint32_t count, IUnknown** objects) {
    if (count != 1) return E_UNEXPECTED;
    if (!objects || !objects[0]) return E_POINTER;
    // The old effect is let go before the query, so a failed query does not leave the page
    // applying to it.
    connection_.reset();
    return objects[0]->QueryInterface(IWaveTap::kIid, connection_.putVoid());
}

HRESULT CWaveTapProp::Show(std::uint32_t command) {
    if (!dialog_) return E_UNEXPECTED;
    dialog_->show(command != SW_HIDE);
    return S_OK;
}

HRESULT CWaveTapProp::Move(const Rect* rect) {
    if (!rect) return E_POINTER;
    if (!dialog_) return E_UNEXPECTED;
    dialog_->move(*rect);
    return S_OK;
}

HRESULT CWaveTapProp::IsPageDirty() { return dirty_ ? S_OK : S_FALSE; }

HRESULT CWaveTapProp::Apply() {
    if (!connection_) return E_UNEXPECTED;
    WaveTapParams params;
    params.value = truncateToInt32(slider_.GetValue());
    params.waveFile = 0;
    const HRESULT hr = connection_->SetAllParameters(&params);
    if (failed(hr)) return hr;
    // Clearing the flag directly still lets the next edit pass setDirty's equality test and report
    // dirty again.
    dirty_ = false;  // the site is not told
    return S_OK;
}

HRESULT CWaveTapProp::Help(const char16_t*) { return E_NOTIMPL; }

HRESULT CWaveTapProp::TranslateAccelerator(void*) { return S_FALSE; }

void CWaveTapProp::setDirty(bool dirty) {
    // The site hears about changes only: dragging the slider through ten positions sends one dirty
    // notification.
    if (dirty_ == dirty) return;
    dirty_ = dirty;
    if (site_) site_->OnStatusChange(dirty ? PROPPAGESTATUS_DIRTY : PROPPAGESTATUS_CLEAN);
}

std::intptr_t CWaveTapProp::dialogMessage(HWND dialog, std::uint32_t message, std::uintptr_t wParam,
                                          std::intptr_t lParam) {
    switch (message) {
        case WM_INITDIALOG:
            // Controls are looked up through the dialog argument, so this step does not depend on
            // dialog_ being assigned yet.
            if (connection_) {
                WaveTapParams params{0, 0};
                connection_->GetAllParameters(&params);
                slider_.Init(getDlgItem(dialog, kSliderTrackbarId), getDlgItem(dialog, kSliderEditId), 0.0f, 100.0f,
                             false);
                slider_.SetValue(static_cast<float>(params.value));
            }
            return 1;
        case WM_COMMAND:
        case WM_HSCROLL: {
            bool handled = false;
            const std::intptr_t result = slider_.HandleMessage(message, wParam, lParam, handled);
            if (handled) setDirty(true);
            return result;
        }
        default: return 0;
    }
}

}  // namespace cx
