// The rules of the save dialogs: when the user picks another file type, the
// name in the dialog's name box takes that type's extension, and the score's
// MIDI options are offered only for a MIDI file.
#pragma once

#include <string>

namespace cx {

// The name with its extension (from the last "." of its file name on)
// replaced, or the extension added when it has none; folder and name stay.
// An empty name stays empty.
std::string replaceFileExtension(const std::string& name, const std::string& extension);

// The score's Save As list: 1 score file, 2 and 3 older score files, 4 MIDI,
// 5 MusicXML, 6 NIFF, 7 wave. The type before the MIDI entry is the base.
constexpr int kScoreSaveTypeBase = 2;
// The extension of a score file type: base + 2 ".mid", base + 3 ".xml",
// base + 4 ".nif", base + 5 ".wav", any other ".opt".
std::string scoreSaveTypeExtension(int fileType);
// "&Optimize for playback" and "&Create a track for each voice" are on only
// for the MIDI type.
bool scoreMidiOptionsEnabled(int fileType);
// Controls of the score's save dialog.
constexpr int kOptimizeForPlaybackBox = 1144;
constexpr int kTrackPerVoiceBox = 1145;

// The page image's Save As list: 1 TIFF ".tif", 2 Windows bitmap ".bmp".
std::string imageSaveTypeExtension(int fileType);

}  // namespace cx
