// Where the General MIDI SoundFont of the software synthesizer is found.
#pragma once

#include <filesystem>
#include <string>

namespace cx::midi {

// A process setting that overrides the environment variable CX_SOUNDFONT.
// An empty path clears it.
void setSoundFontSetting(const std::filesystem::path& path);

// The SoundFont to use: the setting, else CX_SOUNDFONT, else the system's
// default General MIDI SoundFont (/usr/share/sounds/sf2/default-GM.sf2, then
// TimGM6mb.sf2 there). Empty when none exists; error then says why (a named
// file that is missing is reported, not replaced by the default).
std::filesystem::path findSoundFont(std::string* error = nullptr);

}  // namespace cx::midi
