// The frame of the wave view's paint: which of the two panes an update
// touches, the per-paint values every drawing step uses (the pitch axis,
// the time axis, the visible time and block range), the order of the
// drawing steps, and the work after the copy (completing the display
// change-overs, stepping the scroll that follows a change of the current
// track). The drawing itself is done by the window (ui/trackview) into one
// back buffer per pane, from the track store as it is.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "trackview/staff_lines.h"
#include "trackview/wave_view_geometry.h"
#include "trackview/wave_view_port.h"

namespace cx {

struct TrackDocumentState;
struct TrackRecord;

// The view's constant colours (0xRRGGBB).
namespace wave_view_colours {
constexpr std::uint32_t kHighlightBlue = 0x3C6EFF;
constexpr std::uint32_t kFrameBlue = 0x085597;
constexpr std::uint32_t kFrameLineNavy = 0x000040;
constexpr std::uint32_t kSelectionColour = 0x9292AE;
constexpr std::uint32_t kPaneBackground = 0xFFFFFF;
constexpr std::uint32_t kGreyLines = 0x808080;
constexpr std::uint32_t kDarkLines = 0x202020;
constexpr std::uint32_t kRubberBand = 0x000080;
constexpr std::uint32_t kKeyboardIvory = 0xF8F5ED;
constexpr std::uint32_t kPressedNewNote = 0xA0C0C0;
constexpr std::uint32_t kPressedSounding = 0x408080;
constexpr std::uint32_t kBlackKeyLine = 0x80C0C0;
constexpr std::uint32_t kTrackPaneBackground = 0xC8CDF5;
constexpr std::uint32_t kCurrentRow = 0xE1E6FC;
constexpr std::uint32_t kTrackPaneSelection = 0x8888C2;
constexpr std::uint32_t kOtherRows = 0x808080;
constexpr std::uint32_t kLevelEnvelope = 0x00D080;
}  // namespace wave_view_colours

// The scroll that follows a change of the current track: start and target
// of the horizontal and the track-row positions.
struct TrackChangeScroll {
    int startX = 0, targetX = 0;
    int startY = 0, targetY = 0;
};

// What the paint keeps from one paint to the next.
struct WavePaintState {
    bool measureOnlyPaint = false;
    bool instrumentNamesStale = true;
    std::array<std::u16string, 32> cachedInstrumentNames;
    // Per track: the semitones added to a sounding pitch to place it on the
    // pitch pane's staff (the plain clef of the instrument), and on the
    // staves of its notation row (its clefs with their octave marks, as
    // score generation places them).
    std::array<std::int8_t, 32> trackSpellingOffsets{};
    std::array<std::int8_t, 32> trackNotationOffsets{};
    std::array<std::uint8_t, 32> trackClefKinds{};
    std::array<bool, 32> trackInstrumentFound{};
    int spellingOffset = 0;  // k of the current track
    int chromaticSemitoneHeight = 0;
    ViewRect lastScreenRect{-1, -1, -1, -1};
    int lastTrackPaneHeight = -1;
    float viewStartTime = 0.0f;
    float viewEndTime = 0.0f;
    StaffLineRecord staffLines;
    // The change of the current track.
    std::uint32_t referenceChangeCounter = 0;
    int referenceChangeSteps = 8;
    int previousReferenceTrack = 0;
    TrackChangeScroll trackChangeScroll;
    std::int64_t lastTrackChangeStep = 0;
    int keyboardNoteIndex = -1;
    // The loudest chord entry in view, measured before anything is drawn;
    // it scales the opacity of the pitch traces and the candidate dots.
    double songLevelMax = 0.0;
    // The end of the track (seconds) when the view was last asked to repaint.
    double repaintedTrackEnd = 0.0;
};
WavePaintState& wavePaintState();
// Held by a paint of the view; a paint that finds it taken is put off.
std::mutex& waveViewPaintMutex();
// Back to the start-up values (tests); also what a new document resets.
void resetWavePaintState();

// The steps of the pitch pane, in the order they draw.
enum class PitchPaneStep {
    Background,
    RecordingTail,
    TimeSelection,
    DiatonicStaffPositions,
    BarAndBeatLines,
    ChromaticLines,
    DiatonicStaffLines,
    TimeCursorOrEdges,
    HarmonicCandidates,
    Notes,
    RubberBand,
    HeaderColumns,
    KeyboardOrStaffHeader,
    TrackName,
    BeyondTimeAxis,
    PlayCursor,
    WaveLevelStrip,
    BannerOrFilterSlider,
    Frame,
    ViewStrip,
    TrackNumber,
};
const std::vector<PitchPaneStep>& pitchPaneOrder();

// The values of one paint.
struct PaintFrame {
    // The document the paint draws and its current track, looked up once
    // when the paint begins; every drawing step takes them from here.
    const TrackDocumentState* document = nullptr;
    const TrackRecord* track = nullptr;
    ViewRect client;
    ViewRect update;
    int boundaryY = 0;  // top of the track pane
    bool pitchPaneNeeded = false;
    bool trackPaneNeeded = false;
    bool measureOnly = false;
    // The pane buffers in client coordinates.
    ViewRect pitchBuffer;
    ViewRect trackBuffer;

    PitchAxis axis;
    int axisTop = 0;  // top margin + wave strip
    int k = 0;
    int key = 0;
    int clef = kClefTreble;
    double songSeconds = 0.0;
    int axisWidth = 0;
    int contentWidth = 0;
    int timeX0 = 0;
    int horzScroll = 0;
    int pitchScroll = 0;
    double visStart = 0.0;
    double visEnd = 0.0;
    std::uint32_t firstBlock = 0;
    std::uint32_t endBlock = 0;
    int lineHeight = 3;
    std::array<std::uint8_t, 128> pitchTable{};
    bool highlightTaken = false;

    // Content x of a time (truncated).
    int x(double seconds) const;
    // Buffer coordinates of content points of the pitch pane.
    int pitchBufferX(int contentX) const { return contentX - horzScroll - update.left; }
    int pitchBufferY(int contentY) const { return contentY - pitchScroll - update.top; }
};

// The start of a paint of the inner view: the panes the update touches and
// every per-paint value, in the order the view computes them (it may refit
// the zoom when the pitch row height changed, and it looks instruments and
// keys up again when names changed).
PaintFrame beginWaveViewPaint(const ViewRect& update);
// A measuring paint: only the track pane, the whole
// song visible, nothing copied.
PaintFrame beginMeasurePaint();

// A repaint asked for from outside the view (the analysis threads through
// the user-interface bridge). While audio comes in, notes change only near
// the end of the input, so unless the zoom follows the window only the view
// from a little before the end shown last is invalidated; otherwise all.
void invalidateWaveViewForRepaint();

// After the copy. Completes the change-overs that are due (true when one
// completed: the view repaints, its caption is rebuilt and playback
// resumes) and takes one step of a track-change scroll. Returns the
// hundredths of a second after which another paint is needed to go on, -1
// when none.
std::int64_t finishWaveViewPaint(const PaintFrame& frame, std::int64_t now);

}  // namespace cx
