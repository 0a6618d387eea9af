// Damaged MIDI files opened on the program's own composition, as the program
// opens files given to it, by either recognition engine.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/render_under_test.h"
#include "render/render_state.h"
#include "app/open_queue.h"
#include "app/service_composition.h"
#include "common/app_state.h"
#include "tests/app/frame_fixture.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/project_document.h"
#include "trackdoc/track_store.h"

namespace cx::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

Bytes varLen(std::uint32_t v) {
    Bytes b = {static_cast<std::uint8_t>(v & 0x7F)};
    while (v >>= 7) b.insert(b.begin(), static_cast<std::uint8_t>(0x80 | (v & 0x7F)));
    return b;
}

// A format-1 file of the track chunks at 480 ticks a quarter.
Bytes midiFile(const std::vector<Bytes>& tracks) {
    const auto n = static_cast<std::uint8_t>(tracks.size());
    Bytes b = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, n, 0x01, 0xE0};
    for (const Bytes& t : tracks) {
        const auto size = static_cast<std::uint32_t>(t.size());
        b.insert(b.end(), {'M', 'T', 'r', 'k', static_cast<std::uint8_t>(size >> 24), static_cast<std::uint8_t>(size >> 16),
                           static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)});
        b.insert(b.end(), t.begin(), t.end());
    }
    return b;
}

const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};
// Tempo 120 and 4/4.
const Bytes kTempoTrack = concat({{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58, 0x04, 4, 2, 24, 8}, kEnd});

class MidiOpenRoad : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        appState().makerAppDataFolder = home.dataHome() / "Quillmark";
        appState().dataFolder = dataDir();
        fs::create_directories(appState().makerAppDataFolder / "Quillmark Shared");
        composeRoadServices(renderUnderTest());
    }
    void TearDown() override {
        audioInputOptions() = AudioInputOptions{};
        FrameTest::TearDown();
    }

    fs::path write(const std::string& name, const Bytes& bytes) const {
        const fs::path path = home.path() / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    }
};

// Each damaged file is refused with its one message before anything is
// made, and the program goes on to open the file given after it.
TEST_F(MidiOpenRoad, ADamagedFileIsRefusedWithItsMessageAndTheNextFileOpens) {
    // A hundred keys pressed and never released, then key events a minute
    // apart (57600 ticks).
    Bytes stuck;
    for (int k = 0; k < 100; ++k) stuck.insert(stuck.end(), {0x00, 0x90, static_cast<std::uint8_t>(k), 100});
    for (int i = 0; i < 100; ++i) stuck.insert(stuck.end(), {0x83, 0xC2, 0x00, 0x90, 120, 100, 0x00, 0x80, 120, 0});
    stuck = concat({stuck, kEnd});
    // A tempo and a time-signature change after the first quarter.
    const Bytes changes =
        concat({{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58, 0x04, 4, 2, 24, 8},
                {0x83, 0x60, 0xFF, 0x58, 0x04, 3, 2, 24, 8, 0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}, kEnd});
    // A key held from the start to a note three hours later, in 31 tracks.
    const Bytes heldLong =
        concat({{0x00, 0x90, 40, 100}, varLen(21600 * 480), {0x90, 50, 100, 0x81, 0x70, 0x80, 50, 0}, kEnd});
    std::vector<Bytes> manyTracks = {kTempoTrack};
    manyTracks.insert(manyTracks.end(), 31, heldLong);
    const struct {
        const char* name;
        Bytes file;
    } rows[] = {
        {"keys held under key events a minute apart", midiFile({kTempoTrack, stuck})},
        {"the same after a tempo and a time-signature change", midiFile({changes, stuck})},
        {"a key held for three hours in each of 31 tracks", midiFile(manyTracks)},
    };
    const Bytes melody = concat({{0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0, 0x00, 0x90, 64, 100, 0x83, 0x60, 0x80, 64, 0}, kEnd});
    const fs::path good = write("b-good.mid", midiFile({kTempoTrack, melody}));
    for (const bool monophonic : {false, true}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (monophonic ? ", frequency-table engine" : ", default engine"));
            ASSERT_LT(row.file.size(), 3000u);
            audioInputOptions().monophonicRecognition = monophonic;
            newTrackDocument(false, false);
            bridge.clear();
            ASSERT_TRUE(queueDocument(write("a-damaged.mid", row.file)));
            ASSERT_TRUE(queueDocument(good));
            drainOpenQueue(renderUnderTest());
            EXPECT_EQ(bridge.texts(), std::vector<std::string>{"This MIDI file cannot be read."});
            ASSERT_EQ(trackDocument().trackCount, 1u);
            EXPECT_EQ(trackRecord(0).noteCount, 2u);
            EXPECT_EQ(trackDocumentFile().documentPath, good);
        }
    }
}

}  // namespace
}  // namespace cx::test
