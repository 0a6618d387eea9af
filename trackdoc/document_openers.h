// The openers of the documents that the open dispatcher hands to the track
// document: a wave file (prepared as a new input track, then opened through
// the installed wave input steps) and a Standard MIDI File (through the
// installed MIDI file reader). Until an opener is installed, opening such a
// file tells the user that it cannot be opened yet and changes nothing.
#pragma once

#include <filesystem>
#include <functional>

namespace cx {

// Opens a wave file as a new track of the document: the import range is
// reset, a new input track is prepared and, when that succeeds, the file is
// opened (both through installWaveInputSteps).
void openWaveDocument(const std::filesystem::path& path);

// The Standard MIDI File reader: 1 when the file was read, 0 otherwise (the
// reader has told the user why).
using MidiFileReader = std::function<int(const std::filesystem::path& path)>;
void installMidiFileReader(MidiFileReader reader);
int openMidiFile(const std::filesystem::path& path);

}  // namespace cx
