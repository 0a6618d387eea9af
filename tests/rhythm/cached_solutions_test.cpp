// The precomputed rhythm solutions: every entry of the files the build
// generates gives what a fresh search gives; the search takes its answers
// from them; files are read once per signature, and damaged or hostile
// files are refused whole (the search then simply runs).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/app_state.h"
#include "rhythm/bar_fit.h"
#include "rhythm/cached_solutions.h"
#include "rhythm/rhythm_engine.h"
#include "rhythm/rhythm_input.h"
#include "rhythm/rhythm_search.h"
#include "rhythm/rhythm_solution.h"
#include "tests/rhythm/rhythm_track_fixture.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "tools/rhythm_cache/solution_cache_builder.h"
#include "trackdoc/document_services.h"
#include "trackdoc/track_audio_module.h"

namespace cx::test {
namespace {

using rhythmcache::CanonicalHypothesis;
using rhythmcache::NoteSpan;

constexpr char kCorrupt[] = "Error reading binary cached solutions file\n\nFile corrupt.";
constexpr char kShortRead[] = "Error reading binary cached solutions file (2).";

// The nodes and events of a solution, in its order.
std::vector<std::pair<const CMetricNode*, std::vector<std::pair<std::uint32_t, int>>>> shapeOf(
    const CRhythmSolution& s) {
    std::vector<std::pair<const CMetricNode*, std::vector<std::pair<std::uint32_t, int>>>> out;
    for (const CHypothesis& h : s.hypotheses) {
        out.emplace_back(h.node, std::vector<std::pair<std::uint32_t, int>>{});
        for (const CEvent* e : h.events.events) out.back().second.emplace_back(e->noteIndex, e->isNoteStart());
        std::sort(out.back().second.begin(), out.back().second.end());
    }
    return out;
}

std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class CachedSolutionsTest : public RhythmTrackTest {
protected:
    void SetUp() override {
        RhythmTrackTest::SetUp();
        savedDataFolder_ = appState().dataFolder;
        CCachedSolutions::deleteInstance();
        root_ = std::make_unique<CMetricNode>(CTimeSignature{4, 4}, 16);
        quarter_ = rhythmcache::findNodeOfKind(*root_, 2, 0.25f, -1);
        ASSERT_NE(quarter_, nullptr);
    }
    void TearDown() override {
        CCachedSolutions::deleteInstance();
        appState().dataFolder = savedDataFolder_;
        RhythmTrackTest::TearDown();
    }

    // Reads bytes as a cache file into cache.
    static void load(CCachedSolutions& cache, const std::vector<std::uint8_t>& bytes) {
        TempDir dir;
        writeBytes(dir / "f", bytes);
        std::FILE* f = std::fopen((dir / "f").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        cache.readFile(f);
        std::fclose(f);
    }

    static std::vector<std::uint8_t> keyOf(CHypothesis& h) {
        const CRhythmInput input(h, noteOrdinalMap(h));
        std::vector<std::uint8_t> key(7 + 2 * input.events.size());
        EXPECT_EQ(input.encodeKey(key.data(), key.size()), static_cast<int>(key.size()));
        return key;
    }

    // A stored item: level, position from the hypothesis's node, events as
    // (ordinal, start).
    static void item(std::vector<std::uint8_t>& out, int level, float position,
                     std::vector<std::pair<int, bool>> events) {
        out.push_back(static_cast<std::uint8_t>(level));
        std::uint8_t f[4];
        std::memcpy(f, &position, 4);
        out.insert(out.end(), f, f + 4);
        for (std::size_t k = 0; k < 2; ++k) {
            if (k < events.size())
                out.push_back(static_cast<std::uint8_t>(events[k].first | (events[k].second ? 0x40 : 0) |
                                                        (k == 1 ? 0x80 : 0)));
            else
                out.push_back(0);
        }
    }

    // A file of entries (each a key followed by its solution count and
    // solutions), in the order given.
    static std::vector<std::uint8_t> fileOf(const std::vector<std::vector<std::uint8_t>>& entries) {
        std::vector<std::uint8_t> out(9, 0);
        for (const auto& e : entries) out.insert(out.end(), e.begin(), e.end());
        const auto put = [&](std::size_t at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
        };
        put(0, static_cast<std::uint32_t>(out.size()));
        out[4] = 1;
        put(5, static_cast<std::uint32_t>(entries.size()));
        return out;
    }

    // Two eighths in a quarter, stored as: the two eighth nodes; then the
    // whole quarter holding the first note's start and the second's end
    // (which passes over the first note's end); then the eighths in the
    // other order.
    std::vector<std::uint8_t> twoEighthsEntry(CHypothesis& h) {
        std::vector<std::uint8_t> e = keyOf(h);
        e.push_back(3);
        e.push_back(2);
        item(e, 3, 0.0f, {{0, true}, {0, false}});
        item(e, 3, 0.125f, {{1, true}, {1, false}});
        e.push_back(1);
        item(e, 2, 0.0f, {{0, true}, {1, false}});
        e.push_back(2);
        item(e, 3, 0.125f, {{1, true}, {1, false}});
        item(e, 3, 0.0f, {{0, true}, {0, false}});
        return e;
    }

    std::filesystem::path savedDataFolder_;
    std::unique_ptr<CMetricNode> root_;
    CMetricNode* quarter_ = nullptr;
};

TEST_F(CachedSolutionsTest, GeneratedEntriesGiveWhatAFreshSearchGives) {
    // The build stores only what places back as the search found it; here
    // every file is read and checked for key order, and the entries of 3/8
    // and a spread of the others' are searched afresh.
    RecordingUiBridge ui;
    constexpr std::uint32_t kStride = 29;
    // Files of one numerator share the entries of equal trees; each
    // distinct entry is checked once.
    std::set<std::pair<int, std::vector<std::uint8_t>>> checked;
    for (const int numerator : {2, 3, 4, 6, 9, 12}) {
        for (const int denominator : {2, 4, 8}) {
            const CTimeSignature ts{numerator, denominator};
            SCOPED_TRACE(CCachedSolutions::fileName(numerator, denominator));
            const std::filesystem::path path = dataDir() / "Resources" / CCachedSolutions::fileName(numerator, denominator);
            std::FILE* f = std::fopen(path.c_str(), "rb");
            ASSERT_NE(f, nullptr) << path;
            CCachedSolutions cache;
            cache.readFile(f);
            std::fclose(f);
            ASSERT_TRUE(ui.texts().empty());
            ASSERT_GT(cache.count(), 0u);
            std::map<int, std::unique_ptr<CMetricNode>> trees;  // by level count
            for (std::uint32_t i = 0; i < cache.count(); ++i) {
                const std::uint8_t* key = cache.entryKey(i);
                if (i > 0) {
                    ASSERT_LT(compareRhythmKeys(cache.entryKey(i - 1), key), 0) << "entry " << i;
                }
                const bool all = numerator == 3 && denominator == 8;
                if (!all && i % kStride != 0) continue;
                const std::vector<std::uint8_t> bytes(key, key + cache.entrySize(i));
                if (!checked.insert({numerator, bytes}).second) continue;
                const int levelCount = key[0] & 7;
                auto& tree = trees[levelCount];
                if (!tree) {
                    const int resolution = rhythmcache::resolutionForLevelCount(ts, levelCount);
                    ASSERT_NE(resolution, 0);
                    tree = std::make_unique<CMetricNode>(ts, resolution);
                }
                float duration;
                std::memcpy(&duration, key + 2, 4);
                const int tuplet = (key[1] & 0x10) != 0 ? key[1] >> 5 : -1;
                CMetricNode* node = rhythmcache::findNodeOfKind(*tree, key[1] & 0x0F, duration, tuplet);
                ASSERT_NE(node, nullptr) << "entry " << i;
                std::vector<NoteSpan> notes;
                ASSERT_TRUE(rhythmcache::rhythmFromKey(key, node->getUnitsInNode(), notes)) << "entry " << i;
                CanonicalHypothesis canonical(*node, notes);
                CHypothesis& h = canonical.hypothesis();
                // The rhythm's own input has exactly this key.
                const std::vector<std::uint8_t> own = keyOf(h);
                ASSERT_TRUE(std::equal(own.begin(), own.end(), key)) << "entry " << i;

                CSolutionSlot slot;
                CRhythmSearch search(slot, currentTrackRecord().blockDuration);
                int gaveUp = 0;
                search.run(h, gaveUp);
                ASSERT_TRUE(slot.hasSolution()) << "entry " << i;
                const std::unique_ptr<CCachedSolution> cached =
                    cache.findBestSolution(CRhythmInput(h, noteOrdinalMap(h)), h);
                ASSERT_NE(cached, nullptr) << "entry " << i;
                CRhythmSolution placed;
                ASSERT_GE(cached->score(h, &placed), 0.0);
                ASSERT_EQ(shapeOf(placed), shapeOf(slot.chosen())) << "entry " << i;
                EXPECT_NEAR(placed.mean, slot.chosen().mean, 1e-6 * std::max(1.0, slot.chosen().mean)) << "entry " << i;
            }
        }
    }
    EXPECT_GT(checked.size(), 1000u);
}

TEST_F(CachedSolutionsTest, TheShippedFileIsWhatTheBuilderMakes) {
    // The files are made by the program's own search with a clock that
    // stands still, so building one again gives the same bytes.
    RecordingUiBridge ui;
    const std::vector<std::uint8_t> shipped = readBytes(dataDir() / "Resources" / "bclsls_3_8");
    ASSERT_FALSE(shipped.empty());
    EXPECT_EQ(rhythmcache::buildCacheFile(CTimeSignature{3, 8}, nullptr), shipped);
    EXPECT_TRUE(ui.texts().empty());
}

TEST_F(CachedSolutionsTest, TheSearchTakesItsAnswersFromTheLoadedFile) {
    // Bars of eighths and quarters: fitted with the file of 4/4 loaded the
    // bars come out the same as without it, in fewer search steps.
    RecordingUiBridge ui;
    const double pattern[] = {0.3, 0.3, 0.6, 0.3, 0.3, 0.6};
    double t = 0.0;
    for (int bar = 0; bar < 8; ++bar)
        for (const double length : pattern) {
            addNote(t + 0.004 * (bar % 3), t + length - 0.02);
            t += length;
        }
    layBars(0.0, 2.4, 8);
    const auto fitAll = [&](std::vector<std::vector<std::pair<double, double>>>& shapes) {
        std::uint32_t steps = 0;
        for (std::uint32_t b = 0; b < 8; ++b) {
            BarFit fit;
            CTimeSpan window(static_cast<float>(2.4 * b), static_cast<float>(2.4 * (b + 1)));
            EXPECT_EQ(fitBarVoices(fit, b, window, 0.0f, {currentTrackRecord(), signature()}), 1);
            steps += fit.steps;
            shapes.emplace_back();
            for (const CHypothesis& h : fit.merged.hypotheses) shapes.back().emplace_back(h.startTime(), h.endTime());
        }
        return steps;
    };
    std::vector<std::vector<std::pair<double, double>>> searched;
    const std::uint32_t searchSteps = fitAll(searched);
    appState().dataFolder = dataDir();
    getCachedSolutions().open(4, 4);
    ASSERT_GT(getCachedSolutions().count(), 0u);
    std::vector<std::vector<std::pair<double, double>>> cached;
    const std::uint32_t cachedSteps = fitAll(cached);
    EXPECT_EQ(cached, searched);
    EXPECT_LT(cachedSteps, searchSteps);
    EXPECT_TRUE(ui.texts().empty());
}

TEST_F(CachedSolutionsTest, EachSignatureIsReadOnceAndAMissingFileIsSilent) {
    RecordingUiBridge ui;
    TempDir data;
    appState().dataFolder = data.path();
    CanonicalHypothesis eighths(*quarter_, {{0, 2}, {2, 4}});
    const std::vector<std::uint8_t> one = fileOf({twoEighthsEntry(eighths.hypothesis())});
    writeBytes(data / "Resources" / "bclsls_4_4", one);
    CCachedSolutions& cache = getCachedSolutions();
    cache.open(4, 4);
    EXPECT_EQ(cache.count(), 1u);
    // The same signature again: the file is not read again.
    writeBytes(data / "Resources" / "bclsls_4_4", fileOf({}));
    cache.open(4, 4);
    EXPECT_EQ(cache.count(), 1u);
    // No file for 3/4: nothing loaded, no message, lookups find nothing.
    cache.open(3, 4);
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(cache.loadedNumerator(), 3);
    EXPECT_EQ(cache.findBestSolution(CRhythmInput(eighths.hypothesis(), {0, 1}), eighths.hypothesis()), nullptr);
    cache.open(4, 4);
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_TRUE(ui.texts().empty());
}

TEST_F(CachedSolutionsTest, TheAudioModuleShutdownDestroysTheLoadedSolutions) {
    RecordingUiBridge ui;
    appState().dataFolder = dataDir();
    installRhythmDocumentServices();
    getCachedSolutions().open(4, 4);
    ASSERT_GT(getCachedSolutions().count(), 0u);
    ASSERT_TRUE(trackAudioModuleServices().destroyCachedSolutions);
    trackAudioModuleServices().destroyCachedSolutions();
    // A fresh, empty instance: the same signature loads again.
    EXPECT_EQ(getCachedSolutions().count(), 0u);
    EXPECT_EQ(getCachedSolutions().loadedNumerator(), 0);
    getCachedSolutions().open(4, 4);
    EXPECT_GT(getCachedSolutions().count(), 0u);
    resetTrackAudioModuleServices();
    resetTrackDocumentServices();
}

TEST_F(CachedSolutionsTest, LookupTakesTheCheapestSoundStoredSolution) {
    RecordingUiBridge ui;
    CanonicalHypothesis eighths(*quarter_, {{0, 2}, {2, 4}});
    CHypothesis& h = eighths.hypothesis();
    CCachedSolutions cache;
    load(cache, fileOf({twoEighthsEntry(h)}));
    ASSERT_EQ(cache.count(), 1u);
    // The first and the third solution cost the same (the same places in
    // another order): the first in the file wins. The second leaves out the
    // first note's end and is passed over although it would cost less.
    const std::unique_ptr<CCachedSolution> best = cache.findBestSolution(CRhythmInput(h, noteOrdinalMap(h)), h);
    ASSERT_NE(best, nullptr);
    ASSERT_EQ(best->items.size(), 2u);
    EXPECT_EQ(best->items[0].position.value(), 0.0f);
    EXPECT_EQ(best->items[1].position.value(), 0.125f);
    // An item naming a note the hypothesis does not hold: passed over too.
    std::vector<std::uint8_t> entry = keyOf(h);
    entry.push_back(2);
    entry.push_back(2);
    item(entry, 3, 0.0f, {{0, true}, {0, false}});
    item(entry, 3, 0.125f, {{5, true}, {1, false}});
    entry.push_back(2);
    item(entry, 3, 0.0f, {{0, true}, {0, false}});
    item(entry, 3, 0.125f, {{1, true}, {1, false}});
    load(cache, fileOf({entry}));
    const std::unique_ptr<CCachedSolution> sound = cache.findBestSolution(CRhythmInput(h, noteOrdinalMap(h)), h);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->items[1].events[0].ordinal, 1);
    EXPECT_TRUE(ui.texts().empty());
}

// A stored rhythm lies on its node's finest units. A triplet in a quarter
// of four sixteenths rounds to the key of a sixteenth, an eighth and a
// sixteenth: it is searched, not written so. An input a little off the
// units (a played rhythm) is still looked up.
TEST_F(CachedSolutionsTest, OnlyInputsNearTheFinestUnitsAreLookedUp) {
    RecordingUiBridge ui;
    ASSERT_EQ(quarter_->getUnitsInNode(), 4);
    CanonicalHypothesis onUnits(*quarter_, {{0, 1}, {1, 3}, {3, 4}});
    std::vector<std::uint8_t> entry = keyOf(onUnits.hypothesis());
    entry.push_back(1);
    entry.push_back(3);
    item(entry, 4, 0.0f, {{0, true}, {0, false}});
    item(entry, 3, 0.0625f, {{1, true}, {1, false}});
    item(entry, 4, 0.1875f, {{2, true}, {2, false}});
    CCachedSolutions cache;
    load(cache, fileOf({entry}));
    ASSERT_EQ(cache.count(), 1u);

    // The first quarter of a bar of 2.4 s: units of 0.15 s.
    const auto hypothesisOf = [&](const std::vector<std::pair<double, double>>& notes,
                                  std::vector<CNoteEventPair>& pairs) {
        pairs.clear();
        for (std::size_t i = 0; i < notes.size(); ++i)
            pairs.emplace_back(notes[i].first, notes[i].second, static_cast<std::uint32_t>(i));
        CEventList list;
        list.build(pairs, CTimeSpan(0.0f, 0.6f));
        return CHypothesis(list, quarter_, CTimeSpan(0.0f, 2.4f));
    };
    std::vector<CNoteEventPair> pairs;
    CHypothesis triplet = hypothesisOf({{0.0, 0.2}, {0.2, 0.4}, {0.4, 0.6}}, pairs);
    EXPECT_EQ(keyOf(triplet), keyOf(onUnits.hypothesis()));
    EXPECT_EQ(cache.findBestSolution(CRhythmInput(triplet, noteOrdinalMap(triplet)), triplet), nullptr);
    std::vector<CNoteEventPair> playedPairs;
    CHypothesis played = hypothesisOf({{0.01, 0.14}, {0.16, 0.46}, {0.47, 0.6}}, playedPairs);
    EXPECT_NE(cache.findBestSolution(CRhythmInput(played, noteOrdinalMap(played)), played), nullptr);
    EXPECT_TRUE(ui.texts().empty());
}

// A stored item's position is measured from the node of the hypothesis; from
// a node later in the bar it differs from the tree's positions in its last
// bits. An item a hair before a node (within the tolerance) is that node's,
// not the one before it.
TEST_F(CachedSolutionsTest, AnItemFindsItsNodeWhereverTheHypothesisLies) {
    // The third quarter of the bar (position 0.5), two eighths.
    root_->expandIfLeaf();
    CMetricNode* third = nullptr;
    for (auto& [parts, halves] : root_->children) {
        if (halves.alternative != 0) continue;
        CMetricNode& second = halves[1];
        second.expandIfLeaf();
        for (auto& [n, quarters] : second.children)
            if (quarters.alternative == 0) third = &quarters[0];
    }
    ASSERT_NE(third, nullptr);
    ASSERT_NEAR(third->position(), 0.5, 1e-9);
    std::vector<CNoteEventPair> pairs = {{1.2, 1.5, 0}, {1.5, 1.8, 1}};
    CEventList list;
    list.build(pairs, CTimeSpan(1.2f, 1.8f));
    CHypothesis h(list, third, CTimeSpan(0.0f, 2.4f));
    CCachedSolution stored;
    std::vector<std::uint8_t> bytes = {2};
    item(bytes, 3, 0.0f, {{0, true}, {0, false}});
    item(bytes, 3, 0.125f - 5e-5f, {{1, true}, {1, false}});
    ASSERT_TRUE(stored.decode(bytes.data(), bytes.size()));
    CRhythmSolution placed;
    ASSERT_GE(stored.score(h, &placed), 0.0);
    ASSERT_EQ(placed.hypotheses.size(), 2u);
    std::vector<std::pair<double, double>> spans;
    for (const CHypothesis& p : placed.hypotheses) spans.emplace_back(p.startTime(), p.endTime());
    EXPECT_NEAR(spans[0].first, 1.2, 1e-5);
    EXPECT_NEAR(spans[1].first, 1.5, 1e-5);
    EXPECT_NEAR(spans[1].second, 1.8, 1e-5);
}

TEST_F(CachedSolutionsTest, LargeInputsAreNeverLookedUp) {
    // Keys of 17 events (a half of 16 units) and of a node of 24 units (a
    // bar of 3/4 at thirty-seconds) are in the file, yet never looked up.
    CMetricNode fine(CTimeSignature{4, 4}, 32);
    CMetricNode* half = rhythmcache::findNodeOfKind(fine, 1, 0.5f, -1);
    ASSERT_NE(half, nullptr);
    std::vector<NoteSpan> nine = {{-1, 1}};
    for (int k = 0; k < 8; ++k) nine.push_back({2 * k + 1, 2 * k + 2});
    CanonicalHypothesis busy(*half, nine);
    ASSERT_EQ(busy.hypothesis().events.size(), 17u);
    CMetricNode bar(CTimeSignature{3, 4}, 32);
    ASSERT_EQ(bar.getUnitsInNode(), 24);
    CanonicalHypothesis wide(bar, {{0, 4}, {4, 8}});
    std::vector<std::vector<std::uint8_t>> entries;
    for (CHypothesis* h : {&busy.hypothesis(), &wide.hypothesis()}) {
        std::vector<std::uint8_t> e = keyOf(*h);
        e.push_back(0);
        entries.push_back(e);
    }
    if (compareRhythmKeys(entries[1].data(), entries[0].data()) < 0) std::swap(entries[0], entries[1]);
    CCachedSolutions cache;
    load(cache, fileOf(entries));
    ASSERT_EQ(cache.count(), 2u);
    for (CHypothesis* h : {&busy.hypothesis(), &wide.hypothesis()}) {
        EXPECT_FALSE(CCachedSolutions::mayHold(*h));
        EXPECT_EQ(cache.findBestSolution(CRhythmInput(*h, noteOrdinalMap(*h)), *h), nullptr);
    }
}

TEST_F(CachedSolutionsTest, DamagedFilesAreRefusedWhole) {
    CanonicalHypothesis eighths(*quarter_, {{0, 2}, {2, 4}});
    CHypothesis& h = eighths.hypothesis();
    const std::vector<std::uint8_t> good = fileOf({twoEighthsEntry(h)});
    const auto with = [&](std::size_t at, std::vector<std::uint8_t> bytes) {
        std::vector<std::uint8_t> f = good;
        std::copy(bytes.begin(), bytes.end(), f.begin() + static_cast<std::ptrdiff_t>(at));
        return f;
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::vector<std::string> messages;
        std::uint32_t count;
    };
    const std::size_t keyEnd = 9 + 7 + 2 * 4;
    const Case cases[] = {
        {"sound", good, {}, 1},
        {"length word differs: read as it is", with(0, {1, 0, 0, 0}), {kCorrupt}, 1},
        {"version 2", with(4, {2}), {"Error reading binary cached solutions file\n\nVersion != 1."}, 0},
        {"empty", {}, {kShortRead}, 0},
        {"three bytes", {9, 0, 0}, {kShortRead}, 0},
        {"no entry count", {8, 0, 0, 0, 1, 0, 0, 0}, {kShortRead}, 0},
        {"count of 2^30", with(5, {0, 0, 0, 0x40}), {"Error reading binary cached solutions file (3)."}, 0},
        {"more entries than bytes", with(5, {200, 0, 0, 0}), {kCorrupt}, 0},
        {"two entries, one there", with(5, {2, 0, 0, 0}), {kCorrupt}, 0},
        {"event count past the end", with(9 + 6, {250}), {kCorrupt}, 0},
        {"solution count past the end", with(keyEnd, {9}), {kCorrupt}, 0},
        {"item count past the end", with(keyEnd + 1, {40}), {kCorrupt}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingUiBridge ui;
        CCachedSolutions cache;
        load(cache, c.bytes);
        EXPECT_EQ(ui.texts(), c.messages);
        EXPECT_EQ(cache.count(), c.count);
    }
    // Every shorter copy of the file is refused with a message.
    for (std::size_t size = 0; size < good.size(); ++size) {
        SCOPED_TRACE(size);
        RecordingUiBridge ui;
        CCachedSolutions cache;
        load(cache, std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size)));
        EXPECT_EQ(cache.count(), 0u);
        EXPECT_FALSE(ui.texts().empty());
    }
}

TEST_F(CachedSolutionsTest, HostileBytesNeverBreakTheLookupOrTheSearch) {
    // Bytes of a sound file changed at random: whatever is loaded, lookups
    // and searches of the hypothesis run and place its events at most once.
    CanonicalHypothesis eighths(*quarter_, {{0, 2}, {2, 4}});
    CHypothesis& h = eighths.hypothesis();
    const std::vector<std::uint8_t> good = fileOf({twoEighthsEntry(h)});
    std::uint32_t state = 7;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    RecordingUiBridge ui;
    for (int round = 0; round < 400; ++round) {
        std::vector<std::uint8_t> bytes = good;
        const int changes = 1 + static_cast<int>(next() % 4);
        for (int k = 0; k < changes; ++k) bytes[9 + next() % (bytes.size() - 9)] = static_cast<std::uint8_t>(next());
        CCachedSolutions& cache = getCachedSolutions();
        load(cache, bytes);
        if (const auto found = cache.findBestSolution(CRhythmInput(h, noteOrdinalMap(h)), h)) {
            CRhythmSolution placed;
            EXPECT_GE(found->score(h, &placed), 0.0);
            std::size_t events = 0;
            for (const CHypothesis& part : placed.hypotheses) events += part.events.size();
            EXPECT_EQ(events, h.events.size());
        }
        CSolutionSlot slot;
        CRhythmSearch search(slot, currentTrackRecord().blockDuration);
        int gaveUp = 0;
        search.run(h, gaveUp);
        EXPECT_TRUE(slot.hasSolution()) << "round " << round;
    }
}

}  // namespace
}  // namespace cx::test
