// A small track document for the track editor's commands, on the program's
// own composition: two tracks of 8 s at 32 blocks a second with bars of 2 s
// (4/4 at 120), notes whose chord entries carry groups of three harmonics,
// and the document's bytes as the project writer writes them.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/render_under_test.h"
#include "render/render_state.h"
#include "common/app_state.h"
#include "common/data_folders.h"
#include "app/service_composition.h"
#include "engine/groups/harmonic_group.h"
#include "platform/disk_space.h"
#include "platform/ui_bridge.h"
#include "rhythm/rhythm_state.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/project_document.h"
#include "trackdoc/project_file.h"
#include "trackdoc/time_editing.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wave_format.h"
#include "trackview/chord_entries.h"
#include "trackview/edit_commands.h"
#include "trackview/editor_state.h"
#include "trackview/note_edit.h"
#include "trackview/track_editor_hooks.h"
#include "trackview/track_undo_ring.h"
#include "trackview/undo_commands.h"
#include "trackview/view_pointer_state.h"
#include "trackview/wave_view_layout.h"

namespace cx::test {

// Two project files are the same byte for byte; otherwise where they part.
inline ::testing::AssertionResult sameBytes(const std::string& a, const std::string& b) {
    if (a == b) return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size() << ", first difference at byte "
                                         << at;
}

// A note with one group per entry: entry k at 220 x (k + 1) Hz, each
// frame's harmonic h of amplitude 100 (h + 1) + frame + k.
inline std::uint32_t addNoteWithGroups(std::uint32_t track, float start, float end, int entries) {
    TrackRecord& t = trackRecord(track);
    EXPECT_TRUE(CXAddNote(track));
    NoteRecord& n = t.notes[t.noteCount - 1];
    std::memset(static_cast<void*>(&n), 0, sizeof n);
    n.start = n.soundStart = start;
    n.end = n.soundEnd = end;
    n.chordId = -1.0f;
    n.noteValueCount = -1;
    n.chordEntryCount = static_cast<std::uint8_t>(entries);
    const std::uint32_t saved = trackDocument().currentTrack;
    trackDocument().currentTrack = track;
    for (int e = 0; e < entries; ++e) {
        ChordEntry& c = n.chordEntries[e];
        c.frequency = 220.0f * static_cast<float>(e + 1);
        c.pitch = static_cast<std::uint8_t>(57 + 12 * e);
        c.amplitude = 1000 + 100 * e;
        for (auto& r : c.harmonicRefs) r = -1;
        EXPECT_TRUE(createEntryEnvelope(n, e));
        HarmonicGroup* g = c.envelope;
        g->harmonicCount = 3;
        for (int h = 1; h < 3; ++h) g->harmonics[h]->number = static_cast<std::uint8_t>(h + 1);
        for (std::int32_t f = 0; f < g->frameCount(); ++f)
            for (int h = 0; h < 3; ++h) g->harmonics[h]->amplitudes[f] = static_cast<float>(100 * (h + 1) + f + e);
    }
    trackDocument().currentTrack = saved;
    return t.noteCount - 1;
}

class TrackEditorFixture : public ::testing::Test {
protected:
    static constexpr double kBlock = 0.03125;

    void SetUp() override {
        resetState();
        appState().makerAppDataFolder = home.dataHome() / "Quillmark";
        appState().dataFolder = dataDir();
        std::filesystem::create_directories(sharedFolder());
        setUiBridge(&ui);
        setFreeSpaceQuery([](const std::filesystem::path&) { return std::optional<std::uint64_t>(1ull << 36); });
        composeRoadServices(renderUnderTest());
        resetUndoRing();
    }
    void TearDown() override {
        resetTrackDocument();
        resetUndoRing();
        setFreeSpaceQuery(nullptr);
        setUiBridge(nullptr);
        resetState();
        resetAppState();
    }
    static void resetState() {
        resetTrackDocument();
        resetProjectDocument();
        resetDocumentTiming();
        resetEditorState();
        resetWaveViewLayout();
        resetWaveViewPointerState();
        resetWaveEditState();
        resetTimeClipboard();
        resetInputAssistantState();
        resetTrackEditorHooks();
        clearEditRegionBackup();
        trackUndoRing().writeFailureTold = false;
    }

    // A note with one group per entry (see addNoteWithGroups).
    static std::uint32_t addNote(std::uint32_t track, float start, float end, int entries) {
        return addNoteWithGroups(track, start, end, entries);
    }

    static void addTrack(std::uint32_t i) {
        CXAddTrack(i, false, false);
        TrackRecord& t = trackRecord(i);
        t.blockDuration = kBlock;
        t.blockCount = 256;
        t.blockSize = 1024;
        t.staffCount = 1;
        t.tempFileNumber = kNoTempFiles;
        t.barCount = 4;
        t.firstBarTime = 0.0f;
        for (std::uint32_t b = 0; b < 4; ++b) t.barEndTimes[b] = 2.0f * static_cast<float>(b + 1);
        std::copy_n(u"Piano", 6, t.instrumentName);
        // 32768 Hz: blocks of 1024 samples are 1/32 s, as the analysis makes them.
        t.waveFormat = makePcmFormat(32768, 16, 1);
    }

    // Track 0: 0.5-1.0 (one entry), 1.0-2.0 (two), 2.5-3.5 (one),
    // 4.0-6.0 (three); track 1: 0-4 (two), 4-8 (one).
    void buildDocument() {
        addTrack(0);
        addTrack(1);
        addNote(0, 0.5f, 1.0f, 1);
        addNote(0, 1.0f, 2.0f, 2);
        addNote(0, 2.5f, 3.5f, 1);
        addNote(0, 4.0f, 6.0f, 3);
        addNote(1, 0.0f, 4.0f, 2);
        addNote(1, 4.0f, 8.0f, 1);
        trackDocument().currentTrack = 0;
    }

    // The document as a project file holds it, every group in full.
    std::string documentBytes() {
        const std::filesystem::path path = home.path() / "state.qcx";
        EXPECT_TRUE(writeProjectFile(path, true, false, false));
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    static HarmonicGroup& group(std::uint32_t track, std::uint32_t note, int entry) {
        return *trackRecord(track).notes[note].chordEntries[entry].envelope;
    }

    // The index of the note of a track that sounds from `start`; -1 none.
    static std::int32_t noteStartingAt(std::uint32_t track, float start) {
        const TrackRecord& t = trackRecord(track);
        for (std::uint32_t i = 0; i < t.noteCount; ++i)
            if (std::fabs(t.notes[i].soundStart - start) < 1e-4f) return static_cast<std::int32_t>(i);
        return -1;
    }

    TempHome home;
    RecordingUiBridge ui;
};

}  // namespace cx::test
