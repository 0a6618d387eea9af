// How the launcher tells the user of a failure: on the standard error stream
// always, and in a message box whenever someone can answer one. The launcher
// starts its window system only for such a box, so that a launch that goes
// well needs no display.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/ui_bridge.h"

class QApplication;

namespace cx {

// Whether a box can be shown and answered: a window system is configured
// (an X or Wayland display) and the platform is not one without a screen
// ("offscreen", "minimal").
bool spawnerCanShowBoxes(std::string_view qpaPlatform, std::string_view display, std::string_view waylandDisplay);
// The same from the process's environment.
bool spawnerCanShowBoxes();

class SpawnerUiBridge : public ConsoleUiBridge {
public:
    enum class Boxes { FromEnvironment, Always, Never };
    // argc and argv live as long as the bridge: the application made for the
    // first box takes them.
    SpawnerUiBridge(int& argc, char** argv, Boxes boxes = Boxes::FromEnvironment);
    ~SpawnerUiBridge() override;

    int messageBox(MessageKind kind, const std::string& caption, const std::string& text) override;

private:
    int& argc_;
    char** argv_;
    bool boxes_;
    std::unique_ptr<QApplication> application_;
};

}  // namespace cx
