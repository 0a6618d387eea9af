// The wave view in the program: its document window in the main frame
// (made when a track document gets its first track, when a file or project
// is opened and when a track is created), the frame's commands on it (view
// mode and layout, the zoom commands) and everything the other parts of the
// program ask of the view (its editing state, scrolling, zoom, repaints).
#pragma once

namespace cx {

class MainFrame;
class WaveViewWindow;
struct RenderState;

// Fills the slots the wave view answers and registers its commands. Runs in
// the window stage of the start-up composition; the window draws with rs.
void installWaveViewServices(MainFrame& frame, RenderState& rs);

// The wave view's note filter for the parts that walk notes without a
// window (rhythm, score generation, the MIDI export and the recognition's
// measures of a note's group): a note the view hides takes part in none of
// them. Runs in the road stage of the start-up composition.
void installNoteFilterServices();

// Makes the wave view window (drawing with rs), or brings the existing one
// forward: 1 when made, 0 otherwise.
int createWaveViewWindows(RenderState& rs);
// The open wave view window (not one that is closing); null when none.
WaveViewWindow* waveViewWindow();

}  // namespace cx
