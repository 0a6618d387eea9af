/*
 * Checks the bytes of a Standard MIDI File as they are written, from single numbers and meta
 * events up to a whole file with two tracks. Most cases run a small writer against a stream in
 * memory and compare the result byte for byte, so a change in order, delta time or length shows at
 * once. Track lengths are filled in by a separate last step, which needs a stream that can seek
 * back. The last case uses a device that refuses data to see that failures reach ok().
 */
#include "playback/midi_file_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace cx {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs a writer against a memory stream and returns the bytes.
template <typename F>
Bytes written(F&& write) {
    // open_memstream allocates the buffer and makes data and size current on a flush or close, so
    // the copy is taken after fclose; the caller then owns the buffer and frees it.
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* f = ::open_memstream(&data, &size);
    write(f);
    std::fclose(f);
    Bytes out(data, data + size);
    std::free(data);
    return out;
}

// Each byte carries seven bits, highest first, with the top bit set on all but the last: 128 is 1
// x 128 + 0, hence 0x81 0x00. The values sit at the edges where the length changes, and the return
// value must equal the number of bytes written.
TEST(MidiFileOutput, VariableLengthQuantities) {
    const struct {
        std::uint32_t value;
        Bytes bytes;
    } cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x81, 0x00}},
        {16383, {0xFF, 0x7F}},
        {1u << 21, {0x81, 0x80, 0x80, 0x00}},
        {(1u << 28) - 1, {0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const auto& c : cases) {
        int n = 0;
        EXPECT_EQ(written([&](std::FILE* f) { n = writeVarLenQuantity(f, c.value); }), c.bytes) << c.value;
        EXPECT_EQ(n, static_cast<int>(c.bytes.size()));
    }
}

// The code counts down as the denominator doubles: 7 is 1, 6 is 2, 5 is 4, 4 is 8, 3 is 16. So {6,
// 4} is 6/8 and gives 288 / 8 = 36, {5, 4} gives 192 / 8 = 24, and {3, 5} is 3/4, where the rule
// for multiples of 3 does not apply: 96 / 4 = 24.
TEST(MidiFileOutput, ClocksPerClickFollowTheFormula) {
    // u = the denominator; below 8: 96 / u, else (288 for multiples of 3, 192) / u.
    const struct {
        int numerator, code, clocks;
    } cases[] = {{4, 5, 24}, {2, 6, 48}, {6, 4, 36}, {3, 4, 36}, {5, 4, 24}, {12, 3, 18}, {3, 5, 24}, {1, 7, 96}};
    for (const auto& c : cases) EXPECT_EQ(clocksPerClick(c.numerator, c.code), c.clocks) << c.numerator << "/" << c.code;
}

TEST(MidiFileOutput, MetaEventsAndTempoValues) {
    // The file stores the denominator as a power of two: code 4 is 8, written as 3, followed by 36
    // clocks (0x24).
    EXPECT_EQ(written([](std::FILE* f) { MidiFileOutput(f).timeSignature(0, 6, 4); }),
              (Bytes{0x00, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x24, 0x08}));
    EXPECT_EQ(written([](std::FILE* f) { MidiFileOutput(f).timeSignature(0, 3, 5); }),
              (Bytes{0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08}));
    EXPECT_EQ(written([](std::FILE* f) { MidiFileOutput(f).keySignature(0, -3); }),
              (Bytes{0x00, 0xFF, 0x59, 0x02, 0xFD, 0x00}));
    // 60 beats a minute is 1,000,000 microseconds a beat, 0x0F4240 in three bytes.
    EXPECT_EQ(written([](std::FILE* f) { MidiFileOutput(f).tempo(0, tempoMicroseconds(60)); }),
              (Bytes{0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}));
    EXPECT_EQ(written([](std::FILE* f) { MidiFileOutput(f).metaText(0, kMetaMarker, u""); }),
              (Bytes{0x00, 0xFF, 0x06, 0x00}));
    EXPECT_EQ(written([](std::FILE* f) { MidiFileOutput(f).metaText(5, kMetaLyric, u"la\u00e9"); }),
              (Bytes{0x05, 0xFF, 0x05, 0x03, 'l', 'a', 0xE9}));
    EXPECT_EQ(tempoMicroseconds(120), 500000u);
    EXPECT_EQ(tempoMicroseconds(100), 600000u);
    // Tempos too slow for the 24-bit field, and 0, stay within it.
    EXPECT_EQ(tempoMicroseconds(1), 0xFFFFFFu);
    // Tempo 1 would need 60,000,000, above the limit of 16,777,215; tempo 0 has no beat length and
    // gets the same limit.
    EXPECT_EQ(tempoMicroseconds(0), 0xFFFFFFu);
    // The lower limit is 1 because a note-on with velocity 0 means note-off.
    EXPECT_EQ(clampMidiVelocity(0), 1);
    EXPECT_EQ(clampMidiVelocity(-5), 1);
    EXPECT_EQ(clampMidiVelocity(200), 127);
}

TEST(MidiFileOutput, PartTrackOpeningInItsFixedOrder) {
    // Channels are given from 1 and written from 0, so 3 becomes 0xB2 and 0xC2. The 60 is the
    // reverb level for controller 0x5B; the -1 below leaves that message out altogether.
    const Bytes withReverb = written([](std::FILE* f) { MidiFileOutput(f).partTrackOpening(u"Fl", 3, 60, 72, 2); });
    EXPECT_EQ(withReverb, (Bytes{0x00, 0xFF, 0x03, 0x02, 'F', 'l', 0x00, 0xB2, 0x5B, 60, 0x00, 0xB2, 0x0A, 0x3D,
                                 0x00, 0xB2, 0x00, 0x00, 0x00, 0xB2, 0x20, 0x00, 0x00, 0xC2, 72,   0x00, 0xFF, 0x59,
                                 0x02, 0x02, 0x00}));
    const Bytes without = written([](std::FILE* f) { MidiFileOutput(f).partTrackOpening(u"", 10, -1, 0, 0); });
    EXPECT_EQ(without, (Bytes{0x00, 0xFF, 0x03, 0x00, 0x00, 0xB9, 0x0A, 0x3D, 0x00, 0xB9, 0x00, 0x00, 0x00, 0xB9,
                              0x20, 0x00, 0x00, 0xC9, 0x00, 0x00, 0xFF, 0x59, 0x02, 0x00, 0x00}));
}

TEST(MidiFileOutput, TrackLengthsArePatchedAfterTheWholeFile) {
    const Bytes file = written([](std::FILE* f) {
        MidiFileOutput out(f);
        out.header(2);
        out.beginTrack();
        out.startupSystemExclusive();
        out.endOfTrack(0);
        out.beginTrack();
        out.endOfTrack(1);
        // Runs after both tracks have ended, when their sizes are known: 8 + 10 + 10 + 4 = 32
        // bytes for the first, 4 for the second. The eight bytes of the chunk header are not
        // counted.
        out.patchTrackLengths();
        EXPECT_TRUE(out.ok());
    });
    const Bytes expected = {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0x01, 0x00,
        'M', 'T', 'r', 'k', 0, 0, 0, 32,
        0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7,
        0x00, 0xF0, 0x07, 0x7F, 0x7F, 0x04, 0x01, 0x7F, 0x7F, 0xF7,
        0x00, 0xF0, 0x07, 0x7F, 0x7F, 0x04, 0x02, 0x00, 0x40, 0xF7,
        0x00, 0xFF, 0x2F, 0x00,
        'M', 'T', 'r', 'k', 0, 0, 0, 4,
        0x01, 0xFF, 0x2F, 0x00,
    };
    EXPECT_EQ(file, expected);
}

TEST(MidiFileOutput, AStreamThatCannotTakeTheBytesIsNotOk) {
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    // Without a buffer each write meets the full device at once; with one, the error could stay
    // hidden until fclose, after ok() has been asked.
    std::setvbuf(full, nullptr, _IONBF, 0);
    MidiFileOutput out(full);
    out.header(1);
    out.beginTrack();
    out.endOfTrack(0);
    out.patchTrackLengths();
    EXPECT_FALSE(out.ok());
    std::fclose(full);
}

}  // namespace
}  // namespace cx
