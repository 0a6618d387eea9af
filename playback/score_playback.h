// Playing the score: the score is written as the temporary MIDI file
// "Temp0001.dat" in the shared folder (from the current page, or from the
// bar of the selected symbols) and played by the segment player; the score
// window follows the bar being played through the bar-time table the writer
// fills, turning pages and redrawing the rows of the playing bar. Toggling
// pauses and resumes at the bar holding the paused time. Runs on the
// user-interface thread.
//
// Systems and bars of a stream position count, from a page's start, every
// system break (0x80) as the start of the next system with bar 0 and every
// barline (a kind-0 byte below 0x80) as the end of a bar, the way the MIDI
// writer's bar table and the score view's bar highlight count them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "playback/play_buttons.h"
#include "score/staff_streams.h"

namespace cx {

// Key codes of the score view's own commands that turn the performance-mode
// view to its next and previous region.
constexpr int kScoreKeyNextRegion = 10414;
constexpr int kScoreKeyPreviousRegion = 10415;

struct ScorePlayStart {
    int page = 1;  // 1 for the first page
    int system = 0;
    int bar = 0;
};

struct ScoreBarPosition {
    int system = -1;
    int bar = -1;
    bool operator==(const ScoreBarPosition&) const = default;
};

struct ScorePlaybackState {
    // Seconds since the playback start; -1 when not paused.
    float scorePausedPosition = -1.0f;
    // getTimeCs() when the score's file began to play.
    std::int64_t scorePlayStartClock = 0;
    ScorePlayStart scorePlayStart;
    // The system and bar being played (-1 when none); the renderer marks it.
    ScoreBarPosition scorePlayPosition;
    // Per staff: non-zero when the file holds it.
    std::array<std::uint8_t, kStaffSlots> staffPlayMask{};
};
ScorePlaybackState& scorePlaybackState();
void resetScorePlaybackState();

// A symbol that sets where a playback starts: its index in the page's drawn
// symbols, its staff and its offset in the staff's stream.
struct ScorePlaySymbol {
    int drawnIndex = 0;
    int staff = 0;
    int offset = 0;
};

// A drawn symbol of the current page as the follow reads it.
struct DrawnSymbolPlace {
    int staff = 0;
    int offset = 0;
    int row = -1;  // staff row counter of the page; -1 none
};

// What score playback asks of the score window and the score editor. Their
// owners install the entries; an empty entry answers as noted.
struct ScorePlaybackServices {
    std::function<bool()> scoreWindowExists;  // empty: no window
    std::function<bool()> performanceMode;    // empty: off
    // The symbols a playback starts from: in performance mode those of the
    // region shown, else the selection, else the caret symbol; empty: none.
    std::function<std::vector<ScorePlaySymbol>()> playStartSymbols;
    // First and last system of the region shown in performance mode.
    std::function<std::pair<int, int>()> performanceRegionSystems;
    // The score view's key command (kScoreKeyNextRegion, kScoreKeyPreviousRegion).
    std::function<void(int code)> scoreKeyCommand;
    // Makes a page current and refreshes the view (view state, page-changed
    // markers, time signature before the page, scroll home, hover, split and
    // zoom). Empty: the page becomes current and a repaint is requested.
    std::function<void(int page)> showScorePage;
    // Empty: a repaint request through the user-interface bridge.
    // The page's drawn symbols in drawing order, its row count, and the
    // repaint of a staff row's band; recomputing the split pane's height.
    std::function<std::vector<DrawnSymbolPlace>()> drawnSymbols;
    std::function<int()> pageRowCount;
    std::function<void(int row)> invalidateStaffRow;
    std::function<void()> refreshSplitPaneHeight;
    // The score view's button strip; empty: none.
    std::function<std::span<ViewBarButton>()> buttons;
};
ScorePlaybackServices& scorePlaybackServices();
void resetScorePlaybackServices();

// True while the score's file plays, or (includePaused) a pause holds.
bool isScorePlaying(bool includePaused);
// Play, pause or resume the score (command 42028 in the score window).
void toggleScorePlayback();
// Stops the score and forgets a pause (command 42244 outside the wave view).
void stopScorePlayback();
// The score window's 10 ms poll; true when it changed the view.
bool scoreFollowTimer();
// The system and bar, counted from the start of page pageIndex (0 for the
// first page), of the record at offset of the staff; every barline counts.
bool barNumberAtPosition(int pageIndex, int staff, int offset, int& bars, int& systems);
// Gives the play buttons of the score view's strip the look; a change
// repaints the score window.
void setScorePlayImages(int look);
// Repaints the staff rows of the playing bar in the system.
void invalidatePlayBarRows(int system);

// The system and bar reached at record offset upTo, walking from offset from.
std::pair<int, int> scoreSystemAndBarAt(std::span<const std::uint8_t> stream, int version, int from, int upTo);
// The offset just after the last kind-0 record passed before bar of system
// is reached, walking from offset from (from itself for system 0, bar 0).
int scoreOffsetOfSystemBar(std::span<const std::uint8_t> stream, int version, int from, int system, int bar);

}  // namespace cx
