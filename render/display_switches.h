// The score display switches of the settings as the drawing reads them:
// "Show voice numbers", "Show attachment", "Show bad timing" and "Shade
// unhighlighted music". A printed page shows none of them: the print drawing
// clears them for its duration (PrintedSwitchesCleared) and they come back
// afterwards.
#pragma once

namespace cx {

struct RenderState;

struct DisplaySwitchState {
    // Set while a page is drawn onto a printer.
    bool cleared = false;
};

bool showVoiceNumbers(const RenderState& rs);
bool showAttachment(const RenderState& rs);
bool showBadTiming(const RenderState& rs);
// "Shade unhighlighted music"; also what serviceShadeUnhighlighted answers.
bool shadeUnhighlightedMusic(const RenderState& rs);

class PrintedSwitchesCleared {
public:
    explicit PrintedSwitchesCleared(DisplaySwitchState& switches);
    ~PrintedSwitchesCleared();
    PrintedSwitchesCleared(const PrintedSwitchesCleared&) = delete;
    PrintedSwitchesCleared& operator=(const PrintedSwitchesCleared&) = delete;

private:
    DisplaySwitchState& switches_;
    bool previous_;
};

}  // namespace cx
