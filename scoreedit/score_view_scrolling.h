// Which score window's view the shared view helpers scroll
// (interface/view_windows.h): the score window registers itself while it
// exists. Other hosts of the score view's operations (the performance
// window) scroll in their own way.
#pragma once

namespace cx {

class ScoreWindowHost;

void setSharedScrollingScoreHost(const ScoreWindowHost* host);
bool scoreHostScrollsShared(const ScoreWindowHost* host);

}  // namespace cx
