// A short, fixed run of the score-file fuzz entry over files the writer makes
// and deterministic mutations of them; the long run is the libFuzzer target.
#include <gtest/gtest.h>

#include <random>

#include "common/app_state.h"
#include "common/data_folders.h"
#include "exchange/score_file.h"
#include "fuzz/score_file_fuzz_entry.h"
#include "score/instrument_catalogue.h"
#include "score/score_document.h"
#include "tests/exchange/score_file_fixtures.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// Gives eight files: for each of the two scores, ordinary files in versions 5, 4 and 3 and one
// backup. Each file is read back at once because the next write of that form reuses its name.
std::vector<Bytes> seedFiles(const test::TempDir& dir) {
    std::vector<Bytes> seeds;
    for (auto load : {&test::loadMinimalScore, &test::loadLargerScore}) {
        for (int version : {5, 4, 3}) {
            load();
            const fs::path p = dir / "seed.opt";
            EXPECT_TRUE(writeScoreFile(p, false, kSendNone, false, false, version));
            seeds.push_back(test::readFile(p));
        }
        load();
        const fs::path p = dir / "seed.bak";
        EXPECT_TRUE(writeScoreFile(p, true, kSendNone, true, true, 0));
        seeds.push_back(test::readFile(p));
    }
    return seeds;
}

// Makes one to four edits on a copy of the seed and stops early once a cut has left no bytes.
// pick(n) draws from 0 to n - 1, so n must be at least 1, or n - 1 would wrap round; the loop
// condition keeps b.size() fit for that.
Bytes mutate(const Bytes& seed, std::mt19937& rng) {
    Bytes b = seed;
    auto pick = [&rng](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    static const std::uint8_t kInteresting[] = {0x00, 0x01, 0x07, 0x7F, 0x80, 0x88, 0x90, 0xFE, 0xFF};
    const int edits = 1 + static_cast<int>(pick(4));
    for (int e = 0; e < edits && !b.empty(); ++e) {
        switch (pick(5)) {
            case 0: b[pick(b.size())] ^= static_cast<std::uint8_t>(1u << pick(8)); break;
            case 1: b[pick(b.size())] = kInteresting[pick(sizeof(kInteresting))]; break;
            case 2: b.resize(pick(b.size())); break;
            case 3: {
                const std::size_t at = pick(b.size());
                // The length stops at the end of the file: with 20 bytes and at = 15 it is 1 to 5.
                // The slice is a separate copy, since a vector must not insert a range of its own
                // elements.
                const std::size_t len = 1 + pick(std::min<std::size_t>(16, b.size() - at));
                const Bytes slice(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + len));
                b.insert(b.begin() + static_cast<long>(pick(b.size())), slice.begin(), slice.end());
                break;
            }
            default: {
                // A 32-bit count or length set to a large value.
                if (b.size() < 4) break;
                // The last possible start is size - 4, so four bytes fit; a file of 4 bytes gives
                // pick(1), which is 0.
                const std::size_t at = pick(b.size() - 3);
                const std::uint32_t v = rng();
                for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
                break;
            }
        }
    }
    return b;
}

TEST(ScoreFileFuzz, SeedsAndMutationsNeverLeaveTheirBuffers) {
    test::TempDir home;
    test::RecordingUiBridge bridge;
    resetAppState();
    appState().dataFolder = test::dataDir();
    appState().makerAppDataFolder = home.path() / "Quillmark";
    fs::create_directories(sharedFolder());
    resetScoreDocumentState();
    resetInstrumentCatalogue();
    ASSERT_TRUE(loadInstrumentNameTexts());

    const std::vector<Bytes> seeds = seedFiles(home);
    for (const Bytes& seed : seeds) {
        ParsedScoreFile parsed;
        // The first byte tells the forms apart: a backup starts with "Backup", an ordinary file
        // with "Vavorive".
        const bool backup = seed[0] == 'B';
        ASSERT_EQ(parseScoreFile(seed, false, backup, parsed), ScoreFileStatus::Ok);
        fuzzScoreFileReader(seed.data(), seed.size());
    }
    std::mt19937 rng(20241214);
    int accepted = 0;
    for (int i = 0; i < 3000; ++i) {
        // With eight seeds, 3000 rounds give each of them 375 turns. The generator runs on between
        // rounds, so a seed meets new draws each time.
        const Bytes input = mutate(seeds[static_cast<std::size_t>(i) % seeds.size()], rng);
        fuzzScoreFileReader(input.data(), input.size());
        ParsedScoreFile parsed;
        // mutate can return an empty file, hence the size test before the first byte is read.
        if (parseScoreFile(input, false, input.size() > 0 && input[0] == 'B', parsed) == ScoreFileStatus::Ok) ++accepted;
    }
    // Some mutations (names, values inside records) keep a file readable.
    EXPECT_GT(accepted, 0);
    resetScoreDocumentState();
    resetInstrumentCatalogue();
    resetAppState();
}

}  // namespace
}  // namespace cx
