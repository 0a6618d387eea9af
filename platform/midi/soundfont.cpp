/*
 * Chooses the SoundFont path anew on each call from the process setting, the environment or two
 * fixed candidates; nothing but the setting is remembered, so a file installed later is found by
 * the next call.
 */
#include "platform/midi/soundfont.h"

#include <cstdlib>
#include <mutex>

namespace cx::midi {

namespace {

std::mutex& settingMutex() {
    static std::mutex mutex;
    return mutex;
}

std::filesystem::path& soundFontSetting() {
    static std::filesystem::path path;
    return path;
}

}  // namespace

void setSoundFontSetting(const std::filesystem::path& path) {
    std::lock_guard<std::mutex> lock(settingMutex());
    soundFontSetting() = path;
}

std::filesystem::path findSoundFont(std::string* error) {
    std::filesystem::path named;
    {
        // The path is copied out so that the file checks below run without the lock.
        std::lock_guard<std::mutex> lock(settingMutex());
        named = soundFontSetting();
    }
    if (named.empty()) {
        const char* env = std::getenv("CX_SOUNDFONT");
        if (env && *env) named = env;
    }
    std::error_code ec;
    if (!named.empty()) {
        // With an error code, a path that cannot be examined counts as missing instead of
        // throwing.
        if (std::filesystem::is_regular_file(named, ec)) return named;
        if (error) *error = "The SoundFont " + named.string() + " does not exist.";
        return {};
    }
    for (const char* candidate : {"/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2"})
        if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    if (error) *error = "No General MIDI SoundFont is installed.";
    return {};
}

}  // namespace cx::midi
