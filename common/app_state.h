// Process-wide run state of the application core.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/sync.h"

namespace cx {

struct AppCoreState {
    // Set to end the program; only ever goes from clear to set.
    std::atomic<bool> quitFlag{false};
    // False until the queued documents are about to be opened at the end of
    // start-up; the DDE server opens requests at once only after it is set.
    std::atomic<bool> startupDone{false};
    // Auto-reset, unnamed; signalled by the capture device, waited on by the
    // main loop. Null outside the program's run.
    std::shared_ptr<AutoResetEvent> captureEvent;
    int processorCoreCount = 1;
    // The resource folder (ends with a separator) and the user's maker folder.
    std::filesystem::path dataFolder;
    std::filesystem::path makerAppDataFolder;
    // Exit code of the main loop (the code passed with the quit request).
    int exitCode = 0;
};

AppCoreState& appState();
// Back to the state before start-up (tests).
void resetAppState();

// Sets quitFlag and tells the installed listener, so that a running event
// loop ends. Safe from any thread.
void setQuitFlag(int exitCode = 0);
void setQuitListener(std::function<void()> listener);

}  // namespace cx
