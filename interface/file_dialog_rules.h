// The rules of the save dialogs: when the user picks another file type, the
// name in the dialog's name box takes that type's extension, and the score's
// MIDI options are offered only for a MIDI file.
#pragma once

#include <functional>
#include <string>

namespace cx {

// The name with its extension (from the last "." of its file name on)
// replaced, or the extension added when it has none; folder and name stay.
// An empty name stays empty.
std::string replaceFileExtension(const std::string& name, const std::string& extension);

// What a save dialog's answer writes: the file and its type (counted from 1).
struct SaveTarget {
    std::string path;
    int fileType = 1;
};
// Makes the chosen name and the chosen type agree, so that no file's
// contents differ from what its extension says. A name without an extension
// takes the type's; a name whose extension is that of another type of the
// list (types 1 to typeCount, the first such type) is saved as that type; a
// name with any other extension keeps it and has the type's added.
// Extensions compare without case.
SaveTarget settleSaveTarget(const std::string& path, int fileType, int typeCount,
                            const std::function<std::string(int fileType)>& extensionOf);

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
