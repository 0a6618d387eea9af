// The capture-effect library as the renderer uses it: loaded by file name
// from the program's library folder and registered for the time of one
// render, unregistered and freed afterwards.
#pragma once

#include <filesystem>
#include <string>

#include "platform/com_types.h"
#include "platform/shared_library.h"

namespace cx::M2W {

constexpr const char* kWaveTapLibraryName = "libwavetap.so";

class WaveTapDMO {
public:
    // Loads folder/libwavetap.so and registers it; throws M2WError when the
    // library cannot be loaded or registered.
    explicit WaveTapDMO(const std::filesystem::path& folder);
    // Unregisters and frees the library; failures there are swallowed (the
    // library then stays loaded).
    ~WaveTapDMO();
    WaveTapDMO(const WaveTapDMO&) = delete;
    WaveTapDMO& operator=(const WaveTapDMO&) = delete;

    const Guid& effectClassId() const { return effectClassId_; }
    const Guid& interfaceId() const { return interfaceId_; }
    const std::u16string& effectName() const { return effectName_; }
    bool loaded() const { return loaded_; }
    bool registered() const { return registered_; }

private:
    SharedLibrary module_;
    Guid effectClassId_;
    Guid interfaceId_;
    std::u16string effectName_;
    bool registered_ = false;
    bool loaded_ = false;
};

}  // namespace cx::M2W
