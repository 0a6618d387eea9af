// A wave view without a display for the tests of the view logic: a window
// stand-in that records what the logic asks of it, and a track document of
// one analysed track whose length, bars and notes a test chooses.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/app_state.h"
#include "common/ui_clock.h"
#include "engine/analysis/block_time_base.h"
#include "playback/wave_level_envelope.h"
#include "rhythm/rhythm_state.h"
#include "score/instrument_catalogue.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/project_document.h"
#include "trackdoc/track_audio_settings.h"
#include "trackdoc/track_store.h"
#include "trackview/editor_state.h"
#include "trackview/paint_frame.h"
#include "trackview/scroll_zoom.h"
#include "trackview/view_pointer_state.h"
#include "trackview/view_input_services.h"
#include "trackview/wave_view_layout.h"
#include "trackview/wave_view_port.h"

namespace cx::test {

// Stands in for the window in both directions: the view logic reads `client`, `screen`, `barWidth`
// and `modal`, which a test may set beforehand, and its calls are written into the remaining
// fields for the test to check. Nothing here clears those records, so a test interested in one
// step compares with the values before it.
class FakeViewPort : public WaveViewPort {
public:
    ViewRect client{0, 0, 1200, 800};
    ViewRect screen{10, 60, 1210, 860};
    int barWidth = 16;
    int invalidations = 0;
    int paintsNow = 0;
    // Holds partial repaints in call order; a full `invalidate()` only raises the counter and adds
    // no entry here.
    std::vector<ViewRect> invalidatedRects;
    struct Bar {
        int maximum = 0, page = 0, position = 0;
        ViewRect place;
    };
    Bar horizontal;
    std::map<ViewPane, Bar> vertical;
    std::string caption;
    ViewCursor cursor = ViewCursor::Standard;
    bool modal = false;

    ViewRect clientRect() const override { return client; }
    ViewRect screenRect() const override { return screen; }
    int verticalScrollBarWidth() const override { return barWidth; }
    int horizontalScrollArrowWidth() const override { return barWidth; }
    void invalidate() override { ++invalidations; }
    void invalidateRect(const ViewRect& r) override { invalidatedRects.push_back(r); }
    void paintNow() override { ++paintsNow; }
    void setHorizontalScrollBar(int maximum, int page, int position) override { horizontal = {maximum, page, position, {}}; }
    void setVerticalScrollBar(ViewPane pane, int maximum, int page, int position, const ViewRect& place) override {
        // Keeps just the latest call for a pane. A pane absent from the map has had no bar set, so
        // look it up with `find`, as `operator[]` would insert a zeroed one.
        vertical[pane] = {maximum, page, position, place};
    }
    void setCaption(const std::string& text) override { caption = text; }
    void setCursorShape(ViewCursor c) override { cursor = c; }
    void toolbarStateChanged() override {}
    bool modalUiOpen() const override { return modal; }
};

// Resets every piece of state the view logic reads, before and after a test.
inline void resetViewWorld() {
    setWaveViewPort(nullptr);
    resetTrackDocument();
    resetProjectDocument();
    resetDocumentTiming();
    resetTrackAudioSettings();
    resetInputAssistantState();
    resetWaveLevelEnvelope();
    resetEditorState();
    resetWaveViewLayout();
    resetWavePaintState();
    resetWaveViewInputServices();
    resetWaveViewPointerState();
    resetRhythmState();
    setTimeCsSource(nullptr);
}

// Document, layout and clock are global, so each test starts and ends with a reset.
class ViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetViewWorld();
        // Reads `now` at each call, so a test moves time on by assigning to it.
        setTimeCsSource([this] { return now; });
    }
    void TearDown() override {
        // Must run here, while `port` and the clock's captured `this` are still alive, since the
        // globals may point at both.
        resetViewWorld();
        resetInstrumentCatalogue();
        resetAppState();
    }

    // One analysed track of `seconds` (blocks of 1/32 s) with bars of
    // `barSeconds` from 0, at time scale 32 (the analysis set-up's).
    TrackRecord& oneTrack(double seconds, double barSeconds = 0.0) {
        CXAddTrack(0, false, false);
        TrackRecord& t = trackRecord(0);
        t.blockDuration = 0.03125;
        // Rounds to the nearest block: 10 s gives 320, and 0.1 s (3.2 blocks) gives 3.
        t.blockCount = static_cast<std::uint32_t>(seconds / t.blockDuration + 0.5);
        if (barSeconds > 0.0) {
            t.firstBarTime = 0.0f;
            // Drops an incomplete last bar: 10 s in bars of 3 s gives three, ending at 3, 6 and 9.
            const auto bars = static_cast<std::uint32_t>(seconds / barSeconds);
            t.barCount = std::min<std::uint32_t>(bars, kMaxBarlines);
            for (std::uint32_t i = 0; i < t.barCount; ++i) t.barEndTimes[i] = static_cast<float>((i + 1) * barSeconds);
        }
        waveViewLayout().timeScale = 32.0f;
        return t;
    }

    // Works on the current track, so `oneTrack` comes first. Entries are stacked 4 apart: pitch 60
    // with three entries gives 60, 64 and 68. `entries` must fit the note's `chordEntries`, as it
    // is not checked.
    NoteRecord& addNote(float start, float end, int pitch, int entries = 1) {
        TrackRecord& t = currentTrackRecord();
        CXAddNote(trackDocument().currentTrack);
        NoteRecord& n = t.notes[t.noteCount - 1];
        // Discards whatever `CXAddNote` filled in, so the note depends on the arguments alone.
        n = NoteRecord{};
        n.start = n.soundStart = start;
        n.end = n.soundEnd = end;
        n.chordEntryCount = static_cast<std::uint8_t>(entries);
        for (int i = 0; i < entries; ++i) {
            n.chordEntries[i] = ChordEntry{};
            n.chordEntries[i].pitch = static_cast<std::uint8_t>(pitch + 4 * i);
            for (auto& r : n.chordEntries[i].harmonicRefs) r = -1;
        }
        return n;
    }

    // The port goes in before the updates, because `SetUp` leaves none installed.
    void showView() {
        setWaveViewPort(&port);
        updateHorzScrollRange();
        updateVertScrollBars(false);
    }

    // The build's instrument lists.
    void useCatalogue() {
        appState().dataFolder = dataDir();
        // A failed assertion leaves only this helper; the calling test runs on unless it checks
        // for a fatal failure.
        ASSERT_TRUE(loadInstrumentNameTexts());
    }

    void setInstrument(const std::u16string& name) {
        TrackRecord& t = currentTrackRecord();
        // Clears the whole array so that a shorter name keeps no tail of the former one. The name
        // must be shorter than the array to stay terminated.
        std::fill(std::begin(t.instrumentName), std::end(t.instrumentName), u'\0');
        std::copy(name.begin(), name.end(), t.instrumentName);
    }

    std::int64_t now = 1000;
    FakeViewPort port;
    RecordingUiBridge ui;
};

}  // namespace cx::test
