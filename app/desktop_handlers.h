// The desktop's application for a kind of file (a MIME type such as
// "application/pdf"), found the way the desktop's own opener finds it: the
// default and added associations of the mimeapps.list files, then the
// applications that declare the type (mimeinfo.cache, or the desktop entries
// themselves), in the order of the XDG folders. An application counts only
// when its program is installed. Reading a few small files, it answers at
// once, where starting the desktop's opener to learn that nothing can show a
// file takes seconds on some desktops.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace cx {

struct DesktopApplication {
    std::string id;                  // "org.gnome.Evince.desktop"
    std::filesystem::path entry;     // the desktop entry file
};

// The application that opens files of the MIME type; nothing when the
// desktop has none installed. Reads the XDG variables of the environment.
std::optional<DesktopApplication> findDesktopApplication(const std::string& mimeType);

}  // namespace cx
