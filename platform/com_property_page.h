// Property pages: the interfaces through which a frame shows an object's
// settings page (a dialog of the component) and the object names its pages.
#pragma once

#include <cstdint>

#include "platform/com_dialog.h"
#include "platform/com_unknown.h"

namespace cx {

// A counted array of identifiers from the task allocator; the caller frees
// pElems with CoTaskMemFree.
struct CAUUID {
    std::uint32_t cElems = 0;
    Guid* pElems = nullptr;
};

class ISpecifyPropertyPages : public IUnknown {
public:
    static constexpr Guid kIid = makeGuid("{B196B28B-BAB4-101A-B69C-00AA00341D07}");
    virtual HRESULT GetPages(CAUUID* pages) = 0;

protected:
    ~ISpecifyPropertyPages() = default;
};

// Texts are UTF-16 blocks from the task allocator, freed by the caller.
struct PROPPAGEINFO {
    std::uint32_t cb = sizeof(PROPPAGEINFO);
    char16_t* pszTitle = nullptr;
    int width = 0, height = 0;  // pixels
    char16_t* pszDocString = nullptr;
    char16_t* pszHelpFile = nullptr;
    std::uint32_t dwHelpContext = 0;
};

constexpr std::uint32_t PROPPAGESTATUS_DIRTY = 0x1;
constexpr std::uint32_t PROPPAGESTATUS_VALIDATE = 0x2;
constexpr std::uint32_t PROPPAGESTATUS_CLEAN = 0x4;
constexpr std::uint32_t SW_HIDE = 0;
constexpr std::uint32_t SW_SHOW = 5;

class IPropertyPageSite : public IUnknown {
public:
    static constexpr Guid kIid = makeGuid("{B196B28C-BAB4-101A-B69C-00AA00341D07}");
    virtual HRESULT OnStatusChange(std::uint32_t flags) = 0;

protected:
    ~IPropertyPageSite() = default;
};

class IPropertyPage : public IUnknown {
public:
    static constexpr Guid kIid = makeGuid("{B196B28D-BAB4-101A-B69C-00AA00341D07}");
    virtual HRESULT SetPageSite(IPropertyPageSite* site) = 0;
    virtual HRESULT Activate(HWND parent, const Rect* rect, bool modal) = 0;
    virtual HRESULT Deactivate() = 0;
    virtual HRESULT GetPageInfo(PROPPAGEINFO* info) = 0;
    virtual HRESULT SetObjects(std::uint32_t count, IUnknown** objects) = 0;
    virtual HRESULT Show(std::uint32_t command) = 0;
    virtual HRESULT Move(const Rect* rect) = 0;
    virtual HRESULT IsPageDirty() = 0;
    virtual HRESULT Apply() = 0;
    virtual HRESULT Help(const char16_t* helpFolder) = 0;
    virtual HRESULT TranslateAccelerator(void* message) = 0;

protected:
    ~IPropertyPage() = default;
};

}  // namespace cx
