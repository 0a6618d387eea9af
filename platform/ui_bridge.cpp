/*
 * Gives callers the installed bridge through an atomic pointer, or a console bridge built on first
 * use. The console bridge runs functions directly on the caller's thread, and one recursive mutex
 * keeps its output and those functions from overlapping between threads.
 */
#include "platform/ui_bridge.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace cx {

namespace {
ConsoleUiBridge& consoleBridge() {
    static ConsoleUiBridge bridge;
    return bridge;
}
std::atomic<UiBridge*> installed{nullptr};
std::recursive_mutex consoleMutex;  // posted functions may show boxes
}  // namespace

UiBridge& uiBridge() {
    UiBridge* b = installed.load(std::memory_order_acquire);
    return b ? *b : consoleBridge();
}

// The release store pairs with the acquire load in uiBridge(), so a thread that sees the pointer
// also sees the bridge's construction.
void setUiBridge(UiBridge* bridge) { installed.store(bridge, std::memory_order_release); }

int ConsoleUiBridge::messageBox(MessageKind kind, const std::string& caption, const std::string& text) {
    if (!quiet_) {
        std::lock_guard<std::recursive_mutex> lock(consoleMutex);
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    }
    // Quiet mode drops only the text; the answer stays the same.
    return kind == MessageKind::Question || kind == MessageKind::SaveQuestion ? answer_ : kAnswerYes;
}

void ConsoleUiBridge::showProgress(const std::string& text, const std::string& secondLine, bool) {
    if (quiet_) return;
    std::lock_guard<std::recursive_mutex> lock(consoleMutex);
    std::fprintf(stderr, "%s%s%s\n", text.c_str(), secondLine.empty() ? "" : " - ", secondLine.c_str());
}

void ConsoleUiBridge::updateProgress(int) {}
void ConsoleUiBridge::closeProgress() {}

void ConsoleUiBridge::post(std::function<void()> fn) {
    std::lock_guard<std::recursive_mutex> lock(consoleMutex);
    if (fn) fn();
}

void ConsoleUiBridge::runAndWait(const std::function<void()>& fn) {
    std::lock_guard<std::recursive_mutex> lock(consoleMutex);
    if (fn) fn();
}

}  // namespace cx
