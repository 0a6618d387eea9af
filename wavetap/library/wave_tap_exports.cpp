// The four entry points of the capture-effect library, the only symbols it
// exports.
#include "platform/com_types.h"
#include "wavetap/wave_tap_module.h"

#define CX_EXPORT extern "C" __attribute__((visibility("default")))

CX_EXPORT cx::HRESULT DllCanUnloadNow() { return cx::waveTapCanUnloadNow(); }

CX_EXPORT cx::HRESULT DllGetClassObject(const cx::Guid& clsid, const cx::Guid& iid, void** object) {
    return cx::waveTapGetClassObject(clsid, iid, object);
}

CX_EXPORT cx::HRESULT DllRegisterServer() { return cx::waveTapRegisterServer(); }

CX_EXPORT cx::HRESULT DllUnregisterServer() { return cx::waveTapUnregisterServer(); }
