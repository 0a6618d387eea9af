/*
 * Lets a host find, create and register the effect and its property page. A class request is
 * looked up in one table, which leads to a factory, and the factory calls the create function
 * stored for that class. Registration walks the same table to run each class's script. A shared
 * lock count, raised by the effect objects and by LockServer, decides whether the library may be
 * unloaded. The rest supplies the strings, scripts and dialog layout by id.
 */
#include "wavetap/wave_tap_module.h"

#include <dlfcn.h>

#include <atomic>
#include <map>

#include "platform/com_dmo.h"
#include "platform/com_dmo_registry.h"
#include "platform/com_registrar.h"
#include "platform/com_unknown.h"
#include "wavetap/wave_tap.h"
#include "wavetap/wave_tap_interface.h"
#include "wavetap/wave_tap_prop.h"

namespace cx {

namespace {

// Atomic because objects may be made and released on different threads at once.
std::atomic<std::int32_t> lockCount{0};

// Registration of the effect's class (script 104).
constexpr const char* kWaveTapScriptText = R"(HKCR
{
    DMO.WaveTap.1 = s 'CWaveTap Class'
    {
        CLSID = s '{29020fe0-3833-4be2-a7f0-42841d4b45f0}'
    }
    DMO.WaveTap = s 'CWaveTap Class'
    {
        CLSID = s '{29020fe0-3833-4be2-a7f0-42841d4b45f0}'
        CurVer = s 'DMO.WaveTap.1'
    }
    NoRemove CLSID
    {
        ForceRemove {29020fe0-3833-4be2-a7f0-42841d4b45f0} = s 'CWaveTap Class'
        {
            ProgID = s 'DMO.WaveTap.1'
            VersionIndependentProgID = s 'DMO.WaveTap'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
            }
        }
    }
}
)";

// Registration of the property page's class (script 105).
constexpr const char* kWaveTapPropScriptText = R"(HKCR
{
    DMO.WaveTapProp.1 = s 'CWaveTapProp Class'
    {
        CLSID = s '{d5ab8976-a067-4d86-a934-5d1860e1d271}'
    }
    DMO.WaveTapProp = s 'CWaveTapProp Class'
    {
        CLSID = s '{d5ab8976-a067-4d86-a934-5d1860e1d271}'
        CurVer = s 'DMO.WaveTapProp.1'
    }
    NoRemove CLSID
    {
        ForceRemove {d5ab8976-a067-4d86-a934-5d1860e1d271} = s 'CWaveTapProp Class'
        {
            ProgID = s 'DMO.WaveTapProp.1'
            VersionIndependentProgID = s 'DMO.WaveTapProp'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
            }
        }
    }
}
)";

using CreateFn = HRESULT (*)(IUnknown* outer, const Guid& iid, void** object);

// Makes one object of class T and returns the requested interface. T::create hands over one
// reference and a successful query adds the caller's, so dropping the first leaves exactly the
// caller's. The inner unknown is used so that these steps act on the object itself even when it is
// aggregated.
template <typename T>
HRESULT createObject(IUnknown* outer, const Guid& iid, void** object) {
    T* created = T::create(outer);
    if (!created) return E_OUTOFMEMORY;
    IUnknown* inner = created->innerUnknown();
    const HRESULT hr = inner->QueryInterface(iid, object);
    inner->Release();  // the object goes when the query failed
    return hr;
}

// A class factory of the module: made on first request and kept until the
// library is unloaded. Its references do not keep the library loaded; its
// locks do.
class ClassFactory final : public IClassFactory {
public:
    explicit ClassFactory(CreateFn create) : create_(create) {}

    HRESULT QueryInterface(const Guid& iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid == IUnknown::kIid || iid == IClassFactory::kIid) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The count is kept only for its return value: the factories are static objects, so reaching
    // zero deletes nothing.
    std::uint32_t AddRef() override { return refs_.add(); }
    std::uint32_t Release() override { return refs_.release(); }

    HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        // COM lets an aggregating outer object ask only for IUnknown at creation, because it needs
        // the inner unknown to control the object's lifetime.
        if (outer && !(iid == IUnknown::kIid)) return CLASS_E_NOAGGREGATION;
        return create_(outer, iid, object);
    }
    HRESULT LockServer(bool lock) override {
        if (lock) waveTapModuleLock();
        else waveTapModuleUnlock();
        return S_OK;
    }

private:
    // Points to the createObject instance for this factory's class, which lets one factory type
    // serve both classes.
    CreateFn create_;
    RefCount refs_;
};

// Ties a class identifier to its create function and to the id of its registration script.
struct ObjectEntry {
    Guid clsid;
    CreateFn create;
    int script;
};

// The module's object table, in registration order.
const ObjectEntry kObjects[] = {
    {CLSID_WaveTap, &createObject<CWaveTap>, kWaveTapScript},
    {CLSID_WaveTapProp, &createObject<CWaveTapProp>, kWaveTapPropScript},
};

// Each factory is built on the first call, and C++ makes that initialisation thread-safe. The
// index follows the order of kObjects. Every index other than 0 gives the page factory, so a new
// table row also needs a factory of its own here.
ClassFactory& factoryFor(std::size_t index) {
    static ClassFactory effectFactory(kObjects[0].create);
    static ClassFactory pageFactory(kObjects[1].create);
    return index == 0 ? effectFactory : pageFactory;
}

HRESULT runScripts(RegistrarMode mode) {
    // Fills the %MODULE% mark in the scripts, so each class is registered with the path of the
    // file that is loaded now.
    const std::map<std::string, std::string> replacements = {{"MODULE", waveTapModulePath().string()}};
    for (const ObjectEntry& e : kObjects) {
        const HRESULT hr = runRegistryScript(waveTapRegistryScript(e.script), mode, replacements);
        // Stops at the first script that fails; scripts that ran before it are not undone.
        if (failed(hr)) return hr;
    }
    return S_OK;
}

}  // namespace

void waveTapModuleLock() { ++lockCount; }
void waveTapModuleUnlock() { --lockCount; }
std::int32_t waveTapLockCount() { return lockCount.load(); }

std::filesystem::path waveTapModulePath() {
    Dl_info info{};
    // dladdr finds the loaded file that contains the address of this very function, which is the
    // library and not the host program. If it finds none, the path is empty.
    if (::dladdr(reinterpret_cast<void*>(&waveTapModulePath), &info) == 0 || !info.dli_fname) return {};
    std::error_code ec;
    // The loader may report a relative name, which is resolved against the current directory. If
    // that fails, the name is returned as reported.
    std::filesystem::path path = std::filesystem::absolute(info.dli_fname, ec);
    return ec ? std::filesystem::path(info.dli_fname) : path;
}

HRESULT waveTapRegisterServer() {
    // Only PCM is announced in the registration, for input and output alike, although the effect's
    // own type check also takes float.
    const std::vector<DMO_PARTIAL_MEDIATYPE> pcm = {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}};
    DMORegister(waveTapString(kWaveTapNameString), CLSID_WaveTap, DMOCATEGORY_AUDIO_EFFECT, 0, pcm, pcm);
    return runScripts(RegistrarMode::Register);
}

HRESULT waveTapUnregisterServer() {
    // Mirrors registration: the effect leaves the audio-effect category first, then the scripts
    // run in unregister mode.
    DMOUnregister(CLSID_WaveTap, DMOCATEGORY_AUDIO_EFFECT);
    return runScripts(RegistrarMode::Unregister);
}

HRESULT waveTapGetClassObject(const Guid& clsid, const Guid& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    for (std::size_t i = 0; i < std::size(kObjects); ++i) {
        // The factory's QueryInterface adds the caller's reference, or clears the result when the
        // interface is not one it supports.
        if (kObjects[i].clsid == clsid) return factoryFor(i).QueryInterface(iid, object);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

// Factory references are not counted, so a host that only holds a factory must call
// LockServer(true) to keep the library loaded.
HRESULT waveTapCanUnloadNow() { return lockCount.load() == 0 ? S_OK : S_FALSE; }

std::string waveTapString(int id) {
    switch (id) {
        case kWaveTapNameString: return "WaveTap";
        case kPropertyPageTitleString: return "WaveTap";
        case kPropertyPageDocString: return "WaveTap Property Page";
        case kPropertyPageHelpString: return "WaveTap Property Page";
        default: return {};
    }
}

std::string waveTapRegistryScript(int id) {
    if (id == kWaveTapScript) return kWaveTapScriptText;
    if (id == kWaveTapPropScript) return kWaveTapPropScriptText;
    return {};
}

const DialogTemplate& waveTapPropertyPageDialog() {
    // Built once on the first call and kept, so the returned reference stays valid while the
    // library is loaded.
    static const DialogTemplate dialog = [] {
        DialogTemplate d;
        d.id = kPropertyPageDialog;
        d.style = WS_CHILD | DS_SETFONT;
        d.width = 271;
        d.height = 105;
        d.fontName = "MS Shell Dlg";
        d.fontPointSize = 8;
        // The last four numbers of a control are its left, top, width and height. The slider's
        // label ends at 4 + 63 = 67, where the trackbar starts; the trackbar ends at 67 + 102 =
        // 169, just before the edit box at 172. The two labels share the id -1, so they cannot be
        // told apart by id.
        d.controls = {
            {kSliderTrackbarId, ControlClass::Trackbar, "Slider1", WS_CHILD | WS_VISIBLE | WS_TABSTOP | TBS_BOTH | TBS_NOTICKS,
             67, 18, 102, 15},
            {-1, ControlClass::Static, "Slider1", WS_CHILD | WS_VISIBLE | WS_GROUP | SS_RIGHT, 4, 21, 63, 10},
            {kSliderEditId, ControlClass::Edit, "", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_READONLY, 172, 19, 26, 11},
            {-1, ControlClass::Static, "Add your property page controls here:", WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT,
             8, 5, 119, 8},
        };
        return d;
    }();
    return dialog;
}

}  // namespace cx
