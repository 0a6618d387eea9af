// The wave view's layout values: the strips and margins of its two panes, the
// time axis (time scale, zoom, scroll positions) and the frequency range of
// the pitch axis, with the small computations every drawing step and every
// scroll shares. One process-wide record on the user-interface thread.
//
// The values the project file keeps (zoom, horizontal and track-row scroll
// positions, view mode, pitch layout, note style, note filter, finest note
// value) live in ProjectViewState (trackdoc/project_document.h); the
// accessors below read and write them there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cx {

// View modes and pitch layouts (bit sets: both bits while a change-over runs).
constexpr std::uint32_t kViewModeTranscription = 4;
constexpr std::uint32_t kViewModeVivisonic = 8;
constexpr std::uint32_t kLayoutDiatonic = 16;
constexpr std::uint32_t kLayoutChromatic = 32;

// The zoom limits: 43.5 % (the single-precision value nearest 40/23) and 1000 %.
constexpr float kMinHorizontalZoom = 1.7391305f;
constexpr float kMaxHorizontalZoom = 40.0f;
// Zoom 4.0 shows 100 %.
constexpr float kZoomOfHundredPercent = 4.0f;

// The height of the view's own toolbar above the inner view.
constexpr int kWaveViewToolbarHeight = 26;

struct WaveViewLayout {
    // Pitch pane.
    int pitchRowHeight = 12;
    int waveStripHeight = 32;  // the wave-level strip, while it counts
    int pitchPaneTopMargin = 4;
    int bottomStripHeight = 28;  // the status strip at the bottom
    int trackPaneHeight = 384;
    // The frequency range asked for, Hz.
    int displayLowHz = 30;
    int displayHighHz = 4434;
    // The second range of the analysis set-up, kept for the spectrum view.
    float spectrumLowHz = 21.0f;
    float spectrumHighHz = 4186.0f;
    float diatonicStepScale = 3.0f;

    // Time axis.
    bool zoomToFit = false;
    float timeScale = 1.0f;  // pixels per second at zoom 1
    int maxHorzScroll = 0;
    int contentWidth = 0;  // of the horizontal range
    int timeAxisLeftMargin = 4;
    int rightMargin = 4;
    // The widest instrument name of the tracks in pixels, and the names it
    // was measured from (track by track).
    int widestInstrumentNameWidth = 0;
    std::vector<std::u16string> measuredInstrumentNames;
    bool instrumentNamesMeasured = false;

    // Vertical panes.
    int pitchScrollPos = 0;
    int pitchContentHeight = 0;
    int trackPaneHeaderHeight = 5;
    int trackPaneBottomMargin = 4;
    int trackRowHeight = 120;
    int trackRowsContentHeight = 0;
    int lastTrackRowCount = -1;
    bool noteFilterSliderShown = false;
    // The client height the panes were last laid out for (0 before the
    // first layout), the track pane's height then, and its share of that
    // height, which a resize keeps.
    int panesClientHeight = 0;
    int panesTrackPaneHeight = 0;
    double trackPaneShare = 0.0;

    // Window procedure.
    bool mouseOutsideClient = false;
    bool modifierHeldAtKeyDown = false;
    bool notePlayedDuringDrag = false;
    // The last mouse position recorded in the inner view (client pixels).
    int mouseX = 0;
    int mouseY = 0;
};

WaveViewLayout& waveViewLayout();
// Back to the start-up values (tests).
void resetWaveViewLayout();

// The values kept with the project.
float horizontalZoom();
void storeHorizontalZoom(float zoom);
int horzScrollPos();
void storeHorzScrollPos(int position);
int trackRowsScrollPos();
void storeTrackRowsScrollPos(int position);
std::uint32_t viewModeValue();
std::uint32_t pitchLayoutValue();
std::uint32_t noteDisplayStyleValue();

// The wave-level strip's height while it counts (the level envelope has
// entries and no audio input runs), else 0.
int waveStripOffset();

// The harmonic groups of the first track are shown for selection: the group
// display is on (the first track is current and the group engine is chosen)
// and that engine has traced groups in the song.
bool harmonicGroupDisplayShown();
// The left panels (the track-header column and the keyboard) give their room
// to the time axis while the harmonic groups are shown.
bool leftPanelsShown();
// The header columns: widest name + 48 + 22, and 8 + 2 x pitch row height;
// both 0 while the left panels are hidden.
int instrumentColumnWidth();
int pitchLabelColumnWidth();
// Measures the tracks' instrument names (through the track editor's
// measuring hook; without one nothing changes): the widest sets the width
// of the track-name column.
void measureInstrumentNames();
// The same only when the names are not the ones measured last: a track was
// added, removed or renamed, or the document was read again (a project, the
// crash backup, an undo step). True when the width changed.
bool measureInstrumentNamesIfChanged();
int leftHeaderWidth();
// Content x where the time axis starts.
int timeAxisStart();
// The block under a column of the view (client x), -1 left of the time axis
// or beyond the track; and the column of a block.
std::int32_t blockAtViewX(std::int32_t x);
std::int32_t blockToViewX(std::int32_t block);

// T: the current track's blocks in seconds (0 without blocks).
double trackLengthSeconds();
// W = trunc(zoom x T x time scale) at the present zoom, or at another.
int axisWidth();
int axisWidthAt(float zoom);
// Content x of a time: time axis start + t x W / T (the start for T = 0).
double timeToContentX(double seconds);
// The inverse: the time at a content x (0 for W = 0).
double contentXToTime(double x);

}  // namespace cx
