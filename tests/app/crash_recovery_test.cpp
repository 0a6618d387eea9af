// Crash recovery as a user meets it. A program run opens a recording and a
// score, closes them unsaved, opens two others and edits both; it is killed
// (SIGKILL) once its backups hold the edits. The next start offers the
// backups naming the edited documents, and Yes brings back exactly those
// documents with their edits; the recent-files list survives the crash.
//
// The killed run is this test program started again with the child's
// variable set: it runs the program in its own process until it is killed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProcessEnvironment>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/render_under_test.h"
#include "app/document_dispatch.h"
#include "app/main_frame.h"
#include "app/open_queue.h"
#include "app/program.h"
#include "app/wave_view_setup.h"
#include "common/app_settings.h"
#include "common/app_state.h"
#include "common/data_folders.h"
#include "common/message_boxes.h"
#include "common/string_table.h"
#include "exchange/score_backup.h"
#include "exchange/score_file.h"
#include "platform/disk_space.h"
#include "score/score_document.h"
#include "score/score_model.h"
#include "ui/score/transpose_dialog.h"
#include "tests/app/killed_run.h"
#include "tests/exchange/score_file_fixtures.h"
#include "tests/dde/dde_test_helpers.h"
#include "tests/ui/score/modal_dialog.h"
#include "tests/support/queued_ui_bridge.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "tests/trackdoc/wave_input/wave_input_fixture.h"
#include "trackdoc/crash_backup.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/project_document.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wave_feed.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::reportValue;
using test::serveUntil;

// Set in the killed run: the folder of the documents it opens and where it
// reports what it edited.
constexpr const char* kChildVariable = "CX_CRASH_RECOVERY_CHILD";

// The recording bridge with the program's thread rules: work for the
// user-interface thread waits for it.
using test::QueuedUiBridge;

void resetProgramState() {
    resetAppState();
    resetAppSettings();
    resetInputAssistantState();
    resetScoreDocumentState();
    resetProjectDocument();
    resetCrashBackupState();
}

// A recording of four harmonic tones.
fs::path writeRecording(const fs::path& path, int firstPitch) {
    std::vector<test::TruthNote> notes;
    for (int i = 0; i < 4; ++i) notes.push_back({0.2 + 0.6 * i, 0.7 + 0.6 * i, firstPitch + 2 * i});
    const std::vector<double> mix = test::harmonicToneMix(22050, notes, 22050 * 3);
    std::vector<std::int16_t> samples(mix.size());
    for (std::size_t i = 0; i < mix.size(); ++i) samples[i] = static_cast<std::int16_t>(std::lround(mix[i] * 32000.0));
    test::WaveSpec spec;
    spec.rate = 22050;
    test::writeWaveFile(path, spec, test::pcm16Bytes(samples));
    return path;
}

// A one-page score written by the score writer.
fs::path writeScore(const fs::path& path) {
    test::loadMinimalScore();
    EXPECT_TRUE(writeScoreFile(path, true, kSendNone, false, false, 0));
    resetScoreDocument();
    resetScoreDocumentState();
    return path;
}

// What identifies the edited documents: the pitches of the tracks' chord
// entries, and the score's staff streams and names.
std::string trackPitches() {
    std::ostringstream out;
    const TrackDocumentState& d = trackDocument();
    for (std::uint32_t t = 0; t < d.trackCount; ++t) {
        const TrackRecord& r = trackRecord(t);
        for (std::uint32_t n = 0; n < r.noteCount; ++n)
            for (int e = 0; e < r.notes[n].chordEntryCount; ++e) out << r.notes[n].chordEntries[e].pitch << ' ';
        out << '|';
    }
    return out.str();
}

std::string scoreStreams() {
    std::ostringstream out;
    const ScoreModel& m = scoreModel();
    for (int s = 0; s < m.staffCount; ++s) {
        for (std::uint8_t b : m.stream(s)) out << int(b) << ' ';
        out << '|';
    }
    return out.str();
}

bool openDocument(const fs::path& path) {
    queueDocument(path);
    drainOpenQueue(renderUnderTest());
    return serveUntil([] { return !waveFeedRunning() && !isAudioInputBusy() && !isOpeningQueuedDocuments(); }, 120s);
}

// Transposes the active window's notes up an octave with the Transpose dialog.
void transposeUpAnOctave(MainFrame& frame) {
    test::onNextDialog<TransposeDialog>([](QDialog& d) {
        test::control<QComboBox>(d, "size")->setCurrentIndex(7);
        test::control<QComboBox>(d, "quality")->setCurrentIndex(1);
        test::click(d, "up");
        test::click(d, "ok");
    });
    frame.sendCommand(42072);
    QApplication::processEvents();
}

fs::file_time_type modified(const fs::path& path) {
    std::error_code ec;
    const auto time = fs::last_write_time(path, ec);
    return ec ? fs::file_time_type::min() : time;
}

// The killed run. It writes "edited" lines to report.txt once both backups
// were written after the edits, then serves until it is killed.
TEST(CrashRecoveryChild, EditsUntilKilled) {
    const char* folder = std::getenv(kChildVariable);
    if (!folder) GTEST_SKIP() << "run by CrashRecovery only";
    const fs::path docs(folder);
    resetProgramState();
    setFreeSpaceQuery([](const fs::path&) { return std::optional<std::uint64_t>(1ull << 36); });
    QueuedUiBridge bridge;
    ProgramHooks hooks;
    hooks.bridge = &bridge;
    Program* running = nullptr;
    std::ofstream report(docs / "report.txt");
    hooks.loopStarted = [&] {
        MainFrame& frame = *running->mainFrame();
        frame.setSaveQuestion([](const std::string&, const std::string&) { return SaveAnswer::No; });
        frame.resize(1200, 900);
        // Two documents opened and let go unsaved.
        bool ok = openDocument(docs / "first.wav") && openDocument(docs / "first.opt");
        frame.sendCommand(40006);
        QApplication::processEvents();
        // Two others opened and edited.
        ok = ok && openDocument(docs / "second.wav") && openDocument(docs / "second.opt");
        const std::string tracksBefore = trackPitches(), scoreBefore = scoreStreams();
        const auto trackBackupBefore = modified(crashBackupPath());
        ok = ok && frame.activateDocumentWindow(DocumentKind::Wave);
        if (ok) transposeUpAnOctave(frame);
        ok = ok && frame.activateDocumentWindow(DocumentKind::Score);
        if (ok) transposeUpAnOctave(frame);
        const auto scoreBackupBefore = modified(scoreBackupPath());
        report << "opened " << ok << "\n"
               << "tracks " << tracksBefore << "\n"
               << "score " << scoreBefore << "\n";
        // Both backups are written again within the shortened interval.
        const bool backedUp = serveUntil(
            [&] {
                return modified(crashBackupPath()) > trackBackupBefore && modified(scoreBackupPath()) > scoreBackupBefore;
            },
            120s);
        report << "backedUp " << backedUp << "\n"
               << "editedTracks " << trackPitches() << "\n"
               << "editedScore " << scoreStreams() << "\n"
               << "done\n";
        report.flush();
        serveUntil([] { return false; }, 300s);
        setQuitFlag(0);
    };
    hooks.render = &renderUnderTest();
    Program program(hooks);
    running = &program;
    program.run("");
}

TEST(CrashRecovery, AKilledProgramOffersAndRestoresTheEditedRecordingAndScore) {
    if (std::getenv(kChildVariable)) GTEST_SKIP() << "the killed run itself";
    test::TempHome home;
    test::TempDir docs;
    resetProgramState();
    setFreeSpaceQuery([](const fs::path&) { return std::optional<std::uint64_t>(1ull << 36); });
    writeRecording(docs / "first.wav", 60);
    writeRecording(docs / "second.wav", 67);
    writeScore(docs / "first.opt");
    writeScore(docs / "second.opt");

    QProcessEnvironment shortInterval;
    shortInterval.insert("CANTORIXON_BACKUP_INTERVAL_MS", "1000");
    const std::string report =
        test::runUntilKilled(kChildVariable, "CrashRecoveryChild.EditsUntilKilled", docs.path(), shortInterval);
    ASSERT_NE(report.find("done\n"), std::string::npos) << report;
    ASSERT_EQ(reportValue(report, "opened"), "1") << report;
    ASSERT_EQ(reportValue(report, "backedUp"), "1") << report;
    const std::string editedTracks = reportValue(report, "editedTracks");
    const std::string editedScore = reportValue(report, "editedScore");
    EXPECT_NE(editedTracks, reportValue(report, "tracks"));
    EXPECT_NE(editedScore, reportValue(report, "score"));

    // The next start: the offer names the edited documents; Yes restores them.
    resetProgramState();
    QueuedUiBridge bridge;
    bridge.queueAnswers({kAnswerYes});
    std::string restoredTracks, restoredScore, trackTitle;
    std::u16string scoreTitle;
    bool tracksSaved = true, scoreSaved = true;
    std::vector<std::string> recent;
    ProgramHooks hooks;
    hooks.bridge = &bridge;
    hooks.loopStarted = [&] {
        restoredTracks = trackPitches();
        restoredScore = scoreStreams();
        trackTitle = trackDocumentFile().documentTitle;
        tracksSaved = isTrackDocumentSaved();
        scoreTitle = scoreDocument().gDocumentTitle;
        scoreSaved = isScoreSaved();
        recent = appSettings().recentFiles;
        setQuitFlag(0);
    };
    {
        hooks.render = &renderUnderTest();
        Program program(hooks);
        program.run("");
    }
    setFreeSpaceQuery(nullptr);

    ASSERT_FALSE(bridge.boxes().empty());
    const std::string offer = bridge.boxes()[0].text;
    EXPECT_EQ(offer.rfind(loadResString(10081), 0), 0u) << offer;
    EXPECT_NE(offer.find((docs / "second.wav").string()), std::string::npos) << offer;
    EXPECT_NE(offer.find((docs / "second.opt").string()), std::string::npos) << offer;
    EXPECT_EQ(offer.find("first."), std::string::npos) << offer;
    EXPECT_EQ(restoredTracks, editedTracks);
    EXPECT_EQ(restoredScore, editedScore);
    EXPECT_EQ(trackTitle, "Backup");
    EXPECT_EQ(scoreTitle, u"Backup");
    EXPECT_FALSE(tracksSaved);
    EXPECT_FALSE(scoreSaved);
    // The scores read during the killed run are still the recent files.
    for (const char* name : {"first.opt", "second.opt"})
        EXPECT_NE(std::find(recent.begin(), recent.end(), (docs / name).string()), recent.end()) << name;
}

}  // namespace
}  // namespace cx
