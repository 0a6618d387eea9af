// The fuzz entries of the track document's readers (wave files, project
// files, the MP3 import) over their seeds and deterministic damage to them;
// the long runs are the libFuzzer targets.
#include <gtest/gtest.h>

#include <random>

#include "common/app_state.h"
#include "fuzz/mp3_fuzz_entry.h"
#include "fuzz/project_file_fuzz_entry.h"
#include "fuzz/track_file_fuzz_entries.h"
#include "fuzz/undo_journal_fuzz_entry.h"
#include "fuzz/wave_file_fuzz_entry.h"
#include "platform/disk_space.h"
#include "tests/support/byte_mutation.h"
#include "tests/support/fuzz_seeds.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/project_document.h"
#include "trackdoc/track_store.h"

namespace cx {
namespace {

using test::fuzzSeeds;

// Each seed, then damaged copies of it.
template <class Entry>
void runSeeds(const std::string& target, Entry entry, int damagedPerSeed) {
    const auto seeds = fuzzSeeds(target);
    ASSERT_FALSE(seeds.empty()) << "no seeds in fuzz/seeds/" << target;
    std::mt19937 random(59);
    for (const auto& seed : seeds) {
        SCOPED_TRACE(seed.name);
        EXPECT_EQ(entry(seed.bytes.data(), seed.bytes.size()), 0);
        for (int i = 0; i < damagedPerSeed; ++i) {
            const auto damaged = test::mutatedBytes(seed.bytes, random);
            EXPECT_EQ(entry(damaged.data(), damaged.size()), 0);
        }
    }
}

TEST(ReaderFuzzSeeds, WaveFiles) {
    test::TempDir dir;
    test::RecordingUiBridge ui;
    prepareWaveFileFuzzing(dir.path());
    // A damaged file asks whether to load it: each input is read once
    // answering No and once answering Yes to every question.
    runSeeds("wave_file", [&ui](const std::uint8_t* d, std::size_t n) {
        ui.clear();
        const int declined = fuzzWaveFileReader(d, n);
        ui.queueAnswers({kAnswerYes, kAnswerYes, kAnswerYes, kAnswerYes, kAnswerYes, kAnswerYes});
        const int accepted = fuzzWaveFileReader(d, n);
        return declined | accepted;
    }, 120);
}

TEST(ReaderFuzzSeeds, ProjectFiles) {
    test::TempDir dir;
    test::RecordingUiBridge ui;
    resetAppState();
    prepareProjectFileFuzzing(dir.path());
    runSeeds("project_file", fuzzProjectFileReader, 60);
    newTrackDocument(false, false);
    setFreeSpaceQuery(nullptr);
    resetTrackDocument();
    resetDocumentTiming();
    resetProjectDocument();
    resetAppState();
}

TEST(ReaderFuzzSeeds, Mp3Import) {
    test::TempDir dir;
    if (!prepareMp3Fuzzing(dir.path())) GTEST_SKIP() << "the decoder library is not installed";
    runSeeds("mp3", fuzzMp3Import, 60);
}

TEST(ReaderFuzzSeeds, BlockFiles) {
    test::RecordingUiBridge ui;
    runSeeds("block_files", fuzzBlockFiles, 200);
}

TEST(ReaderFuzzSeeds, CdTrackNames) { runSeeds("cd_track_name", fuzzCdTrackName, 200); }

TEST(ReaderFuzzSeeds, UndoJournals) {
    test::TempDir dir;
    test::RecordingUiBridge ui;
    resetAppState();
    prepareUndoJournalFuzzing(dir.path());
    runSeeds("undo_journal", fuzzUndoJournal, 100);
    setFreeSpaceQuery(nullptr);
    resetAppState();
}

}  // namespace
}  // namespace cx
