// The user interface's answers to the helpers below it: key state, the
// cursor shape, the beep and the status-bar text.
#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "common/ui_state.h"

struct xcb_connection_t;

namespace cx {

class QtUiState : public QObject, public UiStateProvider {
    Q_OBJECT
public:
    // Watches the application's key events and installs itself as the
    // provider; removes itself when destroyed.
    QtUiState();
    ~QtUiState() override;

    // Where status texts go (on the user-interface thread).
    void setStatusSink(std::function<void(const std::string&)> sink) { statusSink_ = std::move(sink); }
    // Where the texts of the status bar's time part go.
    void setStatusTimeSink(std::function<void(const std::string&)> sink) { timeSink_ = std::move(sink); }

    bool isKeyDown(int virtualKey) override;
    bool isEscapePressed() override;
    void setCursor(CursorShape shape) override;
    void beep() override;
    void setStatusBarText(const std::string& text) override;
    void setStatusBarTimeText(const std::string& text) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void runOnUiThread(std::function<void()> fn);
    // Whether the X server holds Escape down now (false off X).
    bool escapeHeldOnDisplay() const;

    std::atomic<bool> shift_{false}, control_{false}, alt_{false}, escape_{false};
    std::atomic<bool> focused_{false};
    bool waitCursor_ = false;
    // The X server's connection and its Escape key (null and 0 off X).
    xcb_connection_t* display_ = nullptr;
    std::uint8_t escapeKeycode_ = 0;
    std::function<void(const std::string&)> statusSink_;
    std::function<void(const std::string&)> timeSink_;
};

}  // namespace cx
