/*
 * Passes keyboard, cursor, beep and status-bar requests to the installed provider through one
 * atomic pointer. The status setters first store a copy under statusMutex and then forward the
 * text, so statusText and statusTimeText work without a provider.
 */
#include "common/ui_state.h"

#include <atomic>
#include <mutex>

#include "common/string_table.h"

namespace cx {

namespace {
std::atomic<UiStateProvider*> installed{nullptr};
std::mutex statusMutex;
std::string status;
std::string statusTime;
}  // namespace

// Release here pairs with the acquire loads, so a thread that sees the pointer also sees the
// provider's construction. A call that has already loaded the old pointer may still be using it
// after this returns, so the old provider must outlive such calls.
void setUiStateProvider(UiStateProvider* provider) { installed.store(provider, std::memory_order_release); }

bool isKeyDown(int virtualKey) {
    UiStateProvider* p = installed.load(std::memory_order_acquire);
    return p && p->isKeyDown(virtualKey);
}

bool isEscapePressed() {
    UiStateProvider* p = installed.load(std::memory_order_acquire);
    return p && p->isEscapePressed();
}

void showWaitCursor() {
    if (UiStateProvider* p = installed.load(std::memory_order_acquire)) p->setCursor(CursorShape::Wait);
}

void showArrowCursor() {
    if (UiStateProvider* p = installed.load(std::memory_order_acquire)) p->setCursor(CursorShape::Arrow);
}

void beep() {
    if (UiStateProvider* p = installed.load(std::memory_order_acquire)) p->beep();
}

// An id missing from the string table clears the status text, just as 0 does.
void setStatusText(int stringId) { setStatusText(stringId != 0 ? loadResString(stringId) : std::string()); }

void setStatusText(const std::string& text) {
    {
        // The lock ends with this block, before the provider is called, so the provider may itself
        // call statusText without deadlocking.
        std::lock_guard<std::mutex> lock(statusMutex);
        status = text;
    }
    if (UiStateProvider* p = installed.load(std::memory_order_acquire)) p->setStatusBarText(text);
}

std::string statusText() {
    std::lock_guard<std::mutex> lock(statusMutex);
    return status;
}

void setStatusTimeText(const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(statusMutex);
        statusTime = text;
    }
    if (UiStateProvider* p = installed.load(std::memory_order_acquire)) p->setStatusBarTimeText(text);
}

std::string statusTimeText() {
    std::lock_guard<std::mutex> lock(statusMutex);
    return statusTime;
}

}  // namespace cx
