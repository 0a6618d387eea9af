#include "interface/file_dialog_rules.h"

namespace cx {

std::string replaceFileExtension(const std::string& name, const std::string& extension) {
    if (name.empty()) return name;
    const std::size_t slash = name.find_last_of('/');
    const std::size_t fileStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = name.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && dot >= fileStart && dot > fileStart;
    return (hasExtension ? name.substr(0, dot) : name) + extension;
}

std::string scoreSaveTypeExtension(int fileType) {
    switch (fileType - kScoreSaveTypeBase) {
        case 2: return ".mid";
        case 3: return ".xml";
        case 4: return ".nif";
        case 5: return ".wav";
        default: return ".opt";
    }
}

bool scoreMidiOptionsEnabled(int fileType) { return fileType == kScoreSaveTypeBase + 2; }

std::string imageSaveTypeExtension(int fileType) { return fileType == 2 ? ".bmp" : ".tif"; }

}  // namespace cx
