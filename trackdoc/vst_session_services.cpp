/*
 * Keeps the installed poke handlers and decides whether a path lies inside the session folder.
 */
#include "trackdoc/vst_session_services.h"

#include <system_error>

#include "common/data_folders.h"

namespace cx {

namespace {
VstSessionServices services;
}

VstSessionServices& vstSessionServices() { return services; }
void resetVstSessionServices() { services = VstSessionServices{}; }

std::filesystem::path vstSessionFolder() { return makeSharedPath("VST"); }

bool isSessionPath(const std::filesystem::path& path) {
    if (!path.is_absolute() || !path.has_filename()) return false;
    std::error_code ec;
    const auto folder = std::filesystem::weakly_canonical(vstSessionFolder(), ec);
    if (ec) return false;
    // Both sides are resolved alike, so a linked shared folder still matches.
    const auto resolved = std::filesystem::weakly_canonical(path, ec);
    if (ec) return false;
    const auto parent = resolved.parent_path();
    auto f = folder.begin();
    auto p = parent.begin();
    for (; f != folder.end(); ++f, ++p) {
        // Compared component by component, not as text: a sibling folder "VST2" does not pass for
        // "VST".
        if (p == parent.end() || *p != *f) return false;
    }
    return resolved != folder;
}

}  // namespace cx
