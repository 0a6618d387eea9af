// The opener of Standard MIDI Files that the open dispatcher hands to the
// track document (through the installed MIDI file reader). Until a reader is
// installed, opening such a file tells the user that it cannot be opened yet
// and changes nothing.
#pragma once

#include <filesystem>
#include <functional>

namespace cx {

// The Standard MIDI File reader: 1 when the file was read, 0 otherwise (the
// reader has told the user why).
using MidiFileReader = std::function<int(const std::filesystem::path& path)>;
void installMidiFileReader(MidiFileReader reader);
int openMidiFile(const std::filesystem::path& path);

}  // namespace cx
