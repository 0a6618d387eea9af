// Start-up, main loop and shutdown of the program.
#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace cx {

class MainFrame;
class ProgramDdeService;
class QtUiBridge;
class QtUiState;
class SplashWindow;
class UiBridge;
struct RenderState;

struct ProgramHooks {
    // Starts the graphics platform; false refuses the start with its message.
    std::function<bool()> startGraphics;
    // Initialises the component-object layer; false sets the quit flag.
    std::function<bool()> initComponentModel;
    // Told the name of every start-up, loop and shutdown step as it runs.
    std::function<void(std::string_view)> trace;
    // Runs on the user-interface thread once the main loop has started.
    std::function<void()> loopStarted;
    // A bridge to use in place of the program's own Qt bridge (tests).
    UiBridge* bridge = nullptr;
    // A drawing state to use in place of the program's own (tests that look
    // at what the program drew); it must outlive the program.
    RenderState* render = nullptr;
};

class Program {
public:
    explicit Program(ProgramHooks hooks = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Runs the whole program: start-up, the main loop, shutdown. Returns the
    // process exit code: 0 after an early refusal, else the quit code.
    int run(std::string_view commandLine);

    MainFrame* mainFrame() const { return mainFrame_.get(); }
    // The splash window while it is shown.
    SplashWindow* splashWindow() const;
    // The conversation server; null when it could not be registered.
    ProgramDdeService* ddeService() const { return dde_.get(); }
    // The drawing state of the program's views, handed to every part that draws.
    RenderState& render() const { return rs_; }

private:
    enum class StartResult { Continue, Refused };
    StartResult startup(std::string_view commandLine);
    void initialiseEmptyScore();
    int mainLoop();
    void shutdown();
    void step(std::string_view name);

    ProgramHooks hooks_;
    // The drawing state of every view, made once here (or the hooks' own)
    // and handed to the composition, the windows and the tools that draw.
    std::unique_ptr<RenderState> ownRender_;
    RenderState& rs_;
    std::unique_ptr<ProgramDdeService> dde_;
    std::unique_ptr<QtUiBridge> bridge_;
    std::unique_ptr<QtUiState> uiState_;
    std::unique_ptr<MainFrame> mainFrame_;
    QPointer<SplashWindow> splash_;
    bool recoverScoreBackup_ = false;
    bool recoverTrackBackup_ = false;
    bool comInitialised_ = false;
    bool shutdownDone_ = false;
};

}  // namespace cx
