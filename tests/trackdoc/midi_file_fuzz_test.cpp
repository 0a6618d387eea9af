// A short, fixed run of the MIDI file reader's fuzz entry over small files
// and deterministic mutations of them; the long run is the libFuzzer target.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "common/app_state.h"
#include "fuzz/midi_file_fuzz_entry.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "trackdoc/document_services.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/midi_file_reader.h"
#include "trackdoc/project_document.h"
#include "trackdoc/track_store.h"

namespace cx {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the header as it stands, so the track count in its bytes 10 and 11 must already match the
// number of tracks passed.
Bytes withChunks(const Bytes& header, std::initializer_list<Bytes> tracks) {
    Bytes b = header;
    for (const Bytes& t : tracks) {
        // Only the low 16 bits of the big-endian chunk length are filled, so a track must stay
        // under 65536 bytes.
        b.insert(b.end(), {'M', 'T', 'r', 'k', 0, 0, static_cast<std::uint8_t>(t.size() >> 8),
                           static_cast<std::uint8_t>(t.size())});
        b.insert(b.end(), t.begin(), t.end());
    }
    return b;
}

std::vector<Bytes> seedFiles() {
    // Format 1, three tracks, 0x01E0 = 480 ticks a quarter.
    const Bytes header = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 3, 0x01, 0xE0};
    // 500000 microseconds a quarter (120 a minute) in 6/8, then 0x83 0x60 = 480 ticks later a
    // change to 400000 (150 a minute), so the tempo-change path runs too.
    const Bytes tempo = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58, 0x04, 6, 3, 36, 8,
                         0x83, 0x60, 0xFF, 0x51, 0x03, 0x06, 0x1A, 0x80, 0x00, 0xFF, 0x2F, 0x00};
    // Running status, a chord, a held key struck again, controllers,
    // program change, System Exclusive and text.
    const Bytes notes = {0x00, 0xC0, 0x28, 0x00, 0x90, 60, 100, 0x00, 64, 90, 0x83, 0x60, 60, 0, 0x00, 67, 80,
                         0x81, 0x70, 67, 70, 0x81, 0x70, 0x80, 67, 0, 0x00, 0xB0, 7, 100, 0x00, 0xE0, 0, 64,
                         0x00, 0xF0, 0x03, 0x7E, 0x01, 0xF7, 0x00, 0xFF, 0x01, 0x02, 'h', 'i', 0x83, 0x60, 0x80,
                         64, 0, 0x00, 0xFF, 0x2F, 0x00};
    // The delta 0x8F 0x00 is 15 * 128 = 1920 ticks, four quarters at 480; key and channel pressure
    // follow the note.
    const Bytes bass = {0x00, 0x91, 36, 64, 0x8F, 0x00, 0x81, 36, 0, 0x00, 0xA1, 36, 10, 0x00, 0xD1, 20,
                        0x00, 0xFF, 0x2F, 0x00};
    Bytes smpte = withChunks(header, {tempo, notes, bass});
    // Bytes 12 and 13 are the division: 0xE7 is -25 as a signed byte, for 25 frames a second, and
    // 0x28 gives 40 ticks a frame, so 1000 ticks a second.
    smpte[12] = 0xE7;
    smpte[13] = 0x28;
    return {withChunks(header, {tempo, notes, bass}), smpte,
            withChunks({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0x00, 0x60}, {tempo, bass})};
}

Bytes mutate(const Bytes& seed, std::mt19937& rng) {
    Bytes b = seed;
    // Gives 0 to n - 1; n must not be 0, since n - 1 would wrap round.
    auto pick = [&rng](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    static const std::uint8_t kInteresting[] = {0x00, 0x01, 0x06, 0x7F, 0x80, 0x81, 0x90, 0xF0, 0xF7, 0xFF};
    const int edits = 1 + static_cast<int>(pick(4));
    // A cut can leave no bytes, and every edit below needs at least one to pick from.
    for (int e = 0; e < edits && !b.empty(); ++e) {
        switch (pick(5)) {
            case 0: b[pick(b.size())] ^= static_cast<std::uint8_t>(1u << pick(8)); break;
            case 1: b[pick(b.size())] = kInteresting[pick(sizeof kInteresting)]; break;
            case 2: b.resize(pick(b.size())); break;
            case 3: {
                const std::size_t at = pick(b.size());
                const std::size_t length = 1 + pick(std::min<std::size_t>(16, b.size() - at));
                // The slice is copied out first because a vector may not insert a range of its own
                // elements.
                const Bytes slice(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + length));
                b.insert(b.begin() + static_cast<long>(pick(b.size())), slice.begin(), slice.end());
                break;
            }
            default: {
                // A 16- or 32-bit count, length or division set to a large value.
                if (b.size() < 4) break;
                // Stops at size - 4, so that even the four-byte write stays inside the buffer.
                const std::size_t at = pick(b.size() - 3);
                const std::uint32_t v = rng();
                const int width = pick(2) == 0 ? 2 : 4;
                for (int i = 0; i < width; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
                break;
            }
        }
    }
    return b;
}

TEST(MidiFileFuzz, SeedsAndMutationsBuildSoundDocuments) {
    test::TempDir dir;
    test::RecordingUiBridge bridge;
    resetAppState();
    prepareMidiFileFuzzing(dir.path());
    std::mt19937 rng(20240611);
    // One generator runs through all seeds, so adding a seed or changing the count of mutations
    // alters every later input.
    for (const Bytes& seed : seedFiles()) {
        fuzzMidiFileReader(seed.data(), seed.size());
        // Only an unchanged seed must yield a track; a mutated one may rightly be refused.
        EXPECT_GE(trackDocument().trackCount, 1u);
        for (int i = 0; i < 150; ++i) {
            const Bytes input = mutate(seed, rng);
            fuzzMidiFileReader(input.data(), input.size());
        }
    }
    resetTrackDocument();
    resetTrackDocumentServices();
    resetProjectDocument();
    resetDocumentTiming();
    resetAppState();
}

}  // namespace
}  // namespace cx
