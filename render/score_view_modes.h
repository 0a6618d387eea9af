// The score view's modes as the editor's plain logic reads them, without the
// window services they come from (score_view_services.h).
#pragma once

namespace cx {

// The score view shows the full-screen performance view.
bool servicePerformanceMode();

}  // namespace cx
