// The key routing of the program's panes: the child windows of the main
// frame hand each translated key to one routine, which passes it on to the
// pane the key belongs to.
#pragma once

namespace cx {

struct RenderState;

enum class KeyTarget { ScoreView, WaveView, PageNumberField, Other };

// True when the pane used the key.
bool dispatchKeyToFocusedPane(RenderState& rs, KeyTarget target, int code);

}  // namespace cx
