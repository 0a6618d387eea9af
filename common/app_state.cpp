/*
 * Holds the process's run state and carries a quit request to the listener that ends the event
 * loop.
 */
#include "common/app_state.h"

#include <mutex>

namespace cx {

namespace {
AppCoreState state;
std::mutex listenerMutex;
std::function<void()> quitListener;
}  // namespace

AppCoreState& appState() { return state; }

void resetAppState() {
    state.quitFlag = false;
    state.startupDone = false;
    state.captureEvent.reset();
    state.processorCoreCount = 1;
    state.dataFolder.clear();
    state.makerAppDataFolder.clear();
    state.exitCode = 0;
    std::lock_guard<std::mutex> lock(listenerMutex);
    quitListener = nullptr;
}

void setQuitFlag(int exitCode) {
    // Only the first request sets the exit code; later ones still call the listener.
    if (!state.quitFlag.exchange(true)) state.exitCode = exitCode;
    std::function<void()> listener;
    {
        // Copied under the lock but called outside it, so a listener may call setQuitListener()
        // without deadlock.
        std::lock_guard<std::mutex> lock(listenerMutex);
        listener = quitListener;
    }
    if (listener) listener();
}

void setQuitListener(std::function<void()> listener) {
    std::lock_guard<std::mutex> lock(listenerMutex);
    quitListener = std::move(listener);
}

}  // namespace cx
