// The drawing state a test program draws with: the program makes one at
// start-up and hands it to its composition and windows; the tests make this
// one, hand it the same way, and start each test from a fresh one.
#pragma once

#include <memory>
#include <mutex>

#include "render/performance_mode_state.h"
#include "render/render_state.h"

namespace cx {

// The program's score (score/score_model.h, which some tests cannot include
// beside their own headers).
struct ScoreModel;
ScoreModel& scoreModel();

// One per test program, with the page drawing's services answered from the
// program's score.
inline RenderState& renderUnderTest() {
    static const std::unique_ptr<RenderState> state = [] {
        auto made = std::make_unique<RenderState>();
        installPageDrawingServices(*made, scoreModel());
        return made;
    }();
    return *state;
}

// Back to the state before start-up. The drawing mutex lives on (windows
// and threads of the test may still hold it); a music font registered for
// the run stays registered with the font database.
inline void resetRenderUnderTest() {
    RenderState& s = renderUnderTest();
    std::recursive_mutex* mutex = s.drawing.paintMutex;
    const MusicFontInstall font = s.musicFont;
    s = RenderState{};
    // The page drawing reads the performance mode's flag: it is off again too.
    performanceModeState().performanceMode = false;
    installPageDrawingServices(s, scoreModel());
    s.drawing.paintMutex = mutex;
    if (font.applicationFontId >= 0) s.musicFont.applicationFontId = font.applicationFontId;
}

}  // namespace cx
