/*
 * Loads the capture-effect library, has it register itself, and undoes both steps in reverse order
 * when the object goes. The constructor reports a failed step by throwing M2WError, while the
 * destructor logs it instead. The two flags record how far the library got, and the destructor
 * goes by them.
 */
#include "playback/wave_tap_library.h"

#include <cerrno>
#include <system_error>

#include "platform/com_server.h"
#include "playback/m2w_error.h"
#include "wavetap/wave_tap_interface.h"

namespace fs = std::filesystem;

namespace cx::M2W {

WaveTapDMO::WaveTapDMO(const fs::path& folder) {
    const fs::path path = folder / kWaveTapLibraryName;
    // Cleared so that a value left by an earlier call is not taken for the reason of this load's
    // failure.
    errno = 0;
    if (!module_.load(path.string())) {
        std::error_code ec;
        // A missing file is reported as such first; otherwise errno is used if the load set it,
        // and EINVAL if it did not.
        const int error = !fs::exists(path, ec) ? ENOENT : errno != 0 ? errno : EINVAL;
        throw M2WError(error, "Error loading file WaveTap.dll.",
                       "WaveTapDMO::WaveTapDMO LoadLibrary() failed. " + module_.errorText());
    }
    loaded_ = true;
    trace("WaveTapDMO::WaveTapDMO WaveTap.dll loaded successfully");
    const auto registerServer = module_.function<DllRegisterServerFn>("DllRegisterServer");
    if (!registerServer)
        throw M2WError(0, "Error loading file WaveTap.dll.", "WaveTapDMO::WaveTapDMO Unable to retrieve procedure address.");
    if (failed(registerServer()))
        throw M2WError(0, "Error registering file WaveTap.dll.", "WaveTapDMO::WaveTapDMO Unable to register WaveTap.");
    registered_ = true;
    trace("WaveTapDMO::WaveTapDMO WaveTap.dll registered successfully");
    effectClassId_ = CLSID_WaveTap;
    interfaceId_ = IWaveTap::kIid;
    effectName_ = u"WaveTap";
}

WaveTapDMO::~WaveTapDMO() {
    if (!loaded_) return;
    // An exception that left a destructor would end the program, so a failure is caught and logged
    // here. It also skips the unload, because the unregister function lives in the library and has
    // to succeed first.
    try {
        if (registered_) {
            const auto unregisterServer = module_.function<DllUnregisterServerFn>("DllUnregisterServer");
            if (!unregisterServer)
                throw M2WError(0, "Error loading file WaveTap.dll.",
                               "WaveTapDMO::~WaveTapDMO Unable to retrieve procedure address.");
            if (failed(unregisterServer()))
                throw M2WError(0, "Error unregistering file WaveTap.dll.",
                               "WaveTapDMO::~WaveTapDMO Unable to unregister WaveTap.");
            registered_ = false;
        }
        module_.unload();
        loaded_ = false;
        // Objects made through the registration are gone by now: let the
        // process's server list unload its reference too.
        CoFreeUnusedLibraries();
    } catch (const M2WError& e) {
        trace(e.logText(), 1);
    }
}

}  // namespace cx::M2W
