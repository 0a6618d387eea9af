#include "interface/file_dialog_rules.h"

#include <algorithm>
#include <cctype>

namespace cx {

namespace {
// The extension of a path's file name with its dot, in lower case; empty
// when the name has none (a leading dot starts a name, not an extension).
std::string lowerExtension(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t fileStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || dot <= fileStart) return {};
    std::string extension = path.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}
}  // namespace

SaveTarget settleSaveTarget(const std::string& path, int fileType, int typeCount,
                            const std::function<std::string(int fileType)>& extensionOf) {
    const std::string typeExtension = extensionOf(fileType);
    const std::string extension = lowerExtension(path);
    if (extension.empty()) return {path + typeExtension, fileType};
    // A name that ends in a dot takes the type's extension after its name.
    if (extension == ".") return {path.substr(0, path.size() - 1) + typeExtension, fileType};
    if (extension == typeExtension) return {path, fileType};
    for (int other = 1; other <= typeCount; ++other) {
        if (extensionOf(other) == extension) return {path, other};
    }
    return {path + typeExtension, fileType};
}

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
