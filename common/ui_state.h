// Keyboard state, the cursor shape, the beep and the status-bar text, as the
// helpers below the user interface ask for them. The user interface installs
// a provider that answers from its windows; until then keys read as up and
// the other calls only keep their state here.
#pragma once

#include <string>

namespace cx {

// Virtual key codes the helpers are asked about.
constexpr int kKeyShift = 0x10;
constexpr int kKeyControl = 0x11;
constexpr int kKeyAlt = 0x12;
constexpr int kKeyEscape = 0x1B;

enum class CursorShape { Arrow, Wait };

class UiStateProvider {
public:
    virtual ~UiStateProvider() = default;
    // True while the key is down as the program's input queue sees it.
    virtual bool isKeyDown(int virtualKey) = 0;
    // True when a window of the program has the keyboard focus and Escape is
    // down right now.
    virtual bool isEscapePressed() = 0;
    virtual void setCursor(CursorShape shape) = 0;
    virtual void beep() = 0;
    virtual void setStatusBarText(const std::string& text) = 0;
    // The status bar's first part, which shows a time.
    virtual void setStatusBarTimeText(const std::string&) {}
};

// Installs the provider (not owned); nullptr removes it.
void setUiStateProvider(UiStateProvider* provider);

bool isKeyDown(int virtualKey);
bool isEscapePressed();
void showWaitCursor();
void showArrowCursor();
void beep();

// Shows the text of a string id (none for 0) in the status bar and keeps a
// copy; statusText gives the copy.
void setStatusText(int stringId);
// The same for a text of its own.
void setStatusText(const std::string& text);
std::string statusText();
// The status bar's time part (its first), with a copy kept likewise.
void setStatusTimeText(const std::string& text);
std::string statusTimeText();

}  // namespace cx
