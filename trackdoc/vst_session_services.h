// The handlers of the plug-in session's pokes: the Input Assistant's
// connection and disconnection and the session's start, audio, end and
// notes hand-over. Their owners install them; a poke whose handler is not
// installed, or whose handler refuses it, is not processed.
//
// Paths that a peer sends are accepted only inside the session's own folder
// (the shared folder's "VST" folder): isSessionPath checks them before any
// handler sees them.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "trackdoc/vst_dde_packet.h"

namespace cx {

struct VstSessionServices {
    // Each answers whether it took the poke; a refused poke changed nothing.
    std::function<bool()> trayVstConnect;
    std::function<bool(const VstNewSessionPayload&)> beginVstSession;
    std::function<bool(const VstAudioDataPayload&)> vstAudioDataWritten;
    std::function<bool()> endVstSession;
    std::function<bool(const std::filesystem::path& notesFile)> finishVstNotes;
    std::function<bool()> trayVstDisconnect;
};

VstSessionServices& vstSessionServices();
void resetVstSessionServices();

// The session's folder: "VST" in the shared folder.
std::filesystem::path vstSessionFolder();
// True when the path names a file inside the session's folder (after
// resolving "." and ".." and symbolic links of the existing part).
bool isSessionPath(const std::filesystem::path& path);

}  // namespace cx
