// In-process servers: shared libraries that serve classes through the four
// entry points DllGetClassObject, DllCanUnloadNow, DllRegisterServer and
// DllUnregisterServer (extern "C"), loaded by file name.
//
// Objects are created by class identifier: the class's entry in the classes
// root of the registry store (CLSID\{...}\InprocServer32) names the library,
// which is loaded once and kept in the process's server list until
// CoFreeUnusedLibraries finds that it can unload (DllCanUnloadNow).
#pragma once

#include <filesystem>
#include <string>

#include "platform/com_unknown.h"
#include "platform/shared_library.h"

namespace cx {

using DllGetClassObjectFn = HRESULT (*)(const Guid& clsid, const Guid& iid, void** object);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();

// The folder the program's own shared libraries are installed in: lib/ beside
// the executable's bin/ folder (the same in a build tree).
std::filesystem::path programLibraryFolder();

// Finds the class's server in the registry store, loads it when it is not
// loaded yet and asks it for the class factory. REGDB_E_CLASSNOTREG when the
// class is not registered, CLASS_E_CLASSNOTAVAILABLE when its library cannot
// be loaded or does not serve it.
HRESULT CoGetClassObject(const Guid& clsid, const Guid& iid, void** object);
// Creates an object of the class through its factory.
HRESULT CoCreateInstance(const Guid& clsid, IUnknown* outer, const Guid& iid, void** object);
// Unloads every server loaded by the two calls above whose DllCanUnloadNow
// answers S_OK.
void CoFreeUnusedLibraries();
// Whether a server of that path is in the process's server list.
bool isServerLoaded(const std::filesystem::path& library);

}  // namespace cx
