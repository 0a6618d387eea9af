/*
 * Sends debug text to standard error while a process-wide switch is on. The switch takes its first
 * value from the environment when it is first used, and can be changed afterwards. UTF-16 text is
 * converted and handed to the narrow overload, which does the writing.
 */
#include "common/debug_stream.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Unicode/Utils/text_codec.h"

namespace cx {

namespace {
std::atomic<bool>& debugSwitch() {
    static std::atomic<bool> enabled{[] {
        const char* v = std::getenv("CX_DEBUG");
        return v && std::strcmp(v, "1") == 0;
    }()};
    return enabled;
}
std::mutex outputMutex;
}  // namespace

bool debugOutputEnabled() { return debugSwitch().load(std::memory_order_relaxed); }

void setDebugOutputEnabled(bool enabled) { debugSwitch().store(enabled, std::memory_order_relaxed); }

void outputDebugString(std::string_view text) {
    if (!debugOutputEnabled() || text.empty()) return;
    // Holding the lock over write and flush keeps texts from different threads apart.
    std::lock_guard<std::mutex> lock(outputMutex);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void outputDebugString(std::u16string_view text) {
    if (debugOutputEnabled()) outputDebugString(std::string_view(utf16ToUtf8(text)));
}

dostream& debugStream() {
    static dostream stream;
    return stream;
}

}  // namespace cx
