// The capture-effect library as a self-registering in-process server: its
// lock count, its two classes (the effect and its property page) with their
// class factories and registration scripts, its resources, and the work of
// its four entry points (exported by the shared library).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/com_dialog.h"
#include "platform/com_types.h"

namespace cx {

// Every live object and every LockServer(true) holds one count.
void waveTapModuleLock();
void waveTapModuleUnlock();
std::int32_t waveTapLockCount();

HRESULT waveTapRegisterServer();
HRESULT waveTapUnregisterServer();
HRESULT waveTapGetClassObject(const Guid& clsid, const Guid& iid, void** object);
HRESULT waveTapCanUnloadNow();

// The library's full path (of the file this code was loaded from).
std::filesystem::path waveTapModulePath();

// Resources.
constexpr int kWaveTapNameString = 100;
constexpr int kPropertyPageTitleString = 101;
constexpr int kPropertyPageDocString = 102;
constexpr int kPropertyPageHelpString = 103;
constexpr int kWaveTapScript = 104;
constexpr int kWaveTapPropScript = 105;
constexpr int kPropertyPageDialog = 106;
constexpr int kSliderTrackbarId = 202;
constexpr int kSliderEditId = 203;

// The text of a string resource (empty for another id).
std::string waveTapString(int id);
// The registry script of a class (104 or 105; empty for another id).
std::string waveTapRegistryScript(int id);
const DialogTemplate& waveTapPropertyPageDialog();

}  // namespace cx
