// The events of the track and score documents reach the parts of the running
// program that hear them: its start-up registers their observers.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/render_under_test.h"
#include "app/program.h"
#include "common/app_settings.h"
#include "common/app_state.h"
#include "platform/disk_space.h"
#include "playback/playback_state.h"
#include "playback/score_playback.h"
#include "score/score_document_observer.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/track_document_observer.h"
#include "trackdoc/track_store.h"
#include "trackview/editor_state.h"
#include "trackview/wave_view_layout.h"

namespace cx {
namespace {

// Runs the program's own start-up (offscreen) and calls body once its main
// loop runs.
void inTheRunningProgram(const std::function<void()>& body) {
    // This state is reached through free functions and outlives any one Program, so it is put back
    // before start-up; otherwise what an earlier test left would take part in this run.
    resetAppState();
    resetInputAssistantState();
    // The free space is always given as 1 << 33 bytes, 8 GiB, so the run does not depend on the
    // disk of the machine.
    setFreeSpaceQuery([](const std::filesystem::path&) { return std::optional<std::uint64_t>(1ull << 33); });
    test::TempHome home;
    test::RecordingUiBridge bridge;
    ProgramHooks hooks;
    hooks.bridge = &bridge;
    // The quit flag is raised right after body returns. Without it the main loop would go on and
    // run() would not come back.
    hooks.loopStarted = [&] {
        body();
        setQuitFlag(0);
    };
    {
        // The inner block ends the Program before the query is taken away and the state is reset.
        // The bridge, the hooks and the home are declared outside it and so outlive the Program
        // that uses them.
        hooks.render = &renderUnderTest();
        Program program(hooks);
        program.run("");
    }
    setFreeSpaceQuery(nullptr);
    resetAppState();
}

bool listedAsRecent(const std::filesystem::path& path) {
    // Entries are compared as whole strings, so another spelling of the same path does not count.
    for (const std::string& entry : appSettings().recentFiles)
        if (entry == path.string()) return true;
    return false;
}

TEST(DocumentObservers, EveryEventOfTheDocumentsReachesThePartThatHearsIt) {
    struct Case {
        const char* name;
        std::function<void()> before;
        std::function<void()> event;
        std::function<bool()> heard;
    };
    const std::vector<Case> cases = {
        {"a project file used goes to the recent files", [] {},
         [] { trackDocumentObservers().notify(&TrackDocumentObserver::fileUsed, std::filesystem::path("/songs/a.qcx")); },
         [] { return listedAsRecent("/songs/a.qcx"); }},
        {"a score file used goes to the recent files", [] {},
         [] { scoreDocumentObservers().notify(&ScoreDocumentObserver::fileUsed, std::filesystem::path("/songs/b.opt")); },
         [] { return listedAsRecent("/songs/b.opt"); }},
        {"the chosen view mode is the wave view's", [] {},
         [] { trackDocumentObservers().notify(&TrackDocumentObserver::viewModeChosen, static_cast<int>(kViewModeVivisonic)); },
         [] { return viewModeValue() == kViewModeVivisonic; }},
        {"the selection follows the current track's reordered notes",
         [] { editorState().noteSelection = {{2, 0}}; },
         [] {
             // The order {1, {2, 1}} makes notes 1 and 2 change places, so the entry {2, 0}
             // selected beforehand must come out as {1, 0}.
             trackDocumentObservers().notify(&TrackDocumentObserver::notesReordered, trackDocument().currentTrack,
                                             NoteOrder{1, {2, 1}});
         },
         [] { return editorState().noteSelection == std::vector<NoteSelectionEntry>{{1, 0}}; }},
        {"closing the tracks stops their playback", [] { playbackState().wavePausedPosition = 4.0f; },
         [] { trackDocumentObservers().notify(&TrackDocumentObserver::closing); },
         [] { return !isPlaybackActive(true); }},
        {"emptying the score stops its playback", [] { scorePlaybackState().scorePausedPosition = 2.0f; },
         [] { scoreDocumentObservers().notify(&ScoreDocumentObserver::closing); },
         [] { return !isScorePlaying(true); }},
    };
    // All cases share one run, and what a case changes stays for the next. EXPECT lets the later
    // cases run after a failure, and the name tells which one failed.
    inTheRunningProgram([&] {
        for (const Case& c : cases) {
            c.before();
            c.event();
            EXPECT_TRUE(c.heard()) << c.name;
        }
    });
}

}  // namespace
}  // namespace cx
