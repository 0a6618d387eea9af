// The small windows of the score view that share one pattern: the page-image
// strip "OutImage" above the score, and the "Detail" and "RhythmError" tool
// windows that float over it. What their presses become, and what closing
// a tool window by its caption does to its shown setting.
#pragma once

#include "interface/pointer_dispatch.h"

namespace cx {

// "OutImage": a left press 1024 (256 with Alt), a double-click 4 (1 with Alt).
int outImagePressCode(bool alt, bool doubleClick);
// "Detail": a left press counts only with Ctrl held (256); a double-click
// gives 4. 0: the press goes nowhere.
int detailPressCode(bool ctrl, bool doubleClick);
// "RhythmError": a left press gives 256 and drags the window as its
// caption does; a double-click goes nowhere (0).
int rhythmErrorPressCode(bool doubleClick);
// The recording meter: a left press gives 256 (the press that opens the
// recording settings), a double-click 4.
int meterPressCode(bool doubleClick);

// The setting that says whether a tool window is shown ("View full
// detail", "View rhythm errors", "View palette"); null for other roles.
bool* toolWindowShownSetting(PointerWindowRole role);
// The close box or the end of the session: the shown setting flips; the
// new value (true: show the window without activating it).
bool toggleToolWindowShown(PointerWindowRole role);

}  // namespace cx
