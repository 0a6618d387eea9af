// Connects the track document to the application core: the saved flag, the
// writers behind Save and Save As, the score export commands, the recent
// files, and the timer that writes the crash backup while the program runs.
#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/command_map.h"

class QTimer;

namespace cx {

class MainFrame;

// Environment variable that shortens the crash backup's interval (in
// milliseconds), so that a test sees a backup without waiting minutes.
constexpr const char* kBackupIntervalVariable = "CANTORIXON_BACKUP_INTERVAL_MS";

// Installs the entries and commands; returns the commands registered.
std::vector<std::pair<int, std::optional<DocumentKind>>> installTrackDocumentServices(MainFrame& frame);

// Starts the timer (owned by the frame) that offers the crash backup its
// chance each time its interval has passed (shortened by the environment).
QTimer* startCrashBackupTimer(MainFrame& frame);

}  // namespace cx
