/*
 * Checks that harmonic groups and percussion events survive being written to a stream and read
 * back, that records of older versions still load, and that damaged ones are refused. Current
 * records come from the writers under test by way of Stream; older layouts are built byte by byte
 * with Writer, as the writers take no version. Several tests compare the stream position with the
 * record length, because a reader that stops early or late would misplace whatever follows. The
 * damage tests patch fixed byte offsets, which must be worked out again if the layout changes.
 */
#include "engine/groups/group_records.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/groups/group_store.h"
#include "engine/groups/harmonic_group.h"
#include "trackdoc/percussion_event.h"

namespace cx::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A temporary stream that holds bytes written or to be read.
struct Stream {
    std::FILE* f = std::tmpfile();
    ~Stream() { std::fclose(f); }
    // Returns everything from the start of the stream up to the current position, so it is meant
    // to be called straight after writing. It leaves the position at the end of those bytes.
    Bytes bytes() const {
        std::fflush(f);
        const long size = std::ftell(f);
        Bytes b(static_cast<std::size_t>(size));
        std::rewind(f);
        EXPECT_EQ(std::fread(b.data(), 1, b.size(), f), b.size());
        return b;
    }
    static Stream of(const Bytes& b) {
        Stream s;
        std::fwrite(b.data(), 1, b.size(), s.f);
        std::rewind(s.f);
        return s;
    }
};

// Builds a record by hand in little-endian order, whatever the byte order of the machine. Each
// call returns the writer, so that a chain of calls reads like the record's layout.
struct Writer {
    Bytes b;
    Writer& u8(int v) { b.push_back(static_cast<std::uint8_t>(v)); return *this; }
    Writer& i16(int v) { u8(v & 0xFF); return u8((v >> 8) & 0xFF); }
    // The 64-bit parameter takes negative ints as well as the unsigned bit patterns from f32
    // unchanged; just the low 32 bits are written.
    Writer& i32(std::int64_t v) {
        for (int i = 0; i < 4; ++i) u8(static_cast<int>((v >> (8 * i)) & 0xFF));
        return *this;
    }
    Writer& f32(float v) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return i32(bits);
    }
};

// A group whose values show up a lost byte or a short loop: flags 0x8010 and the negative high
// bins need both of their bytes, and the last profile and characteristics slots are filled. The
// end frame is exclusive: 8 - 5 gives the 3 frames allocated.
HarmonicGroup sampleGroup() {
    HarmonicGroup g;
    EXPECT_TRUE(allocateHarmonicGroupArrays(g, 3, false));
    g.startFrame = 5;
    g.endFrame = 8;
    g.harmonicCount = 2;
    for (int i = 0; i < 3; ++i) {
        g.fundamental[i] = 220.0f + i;
        g.frameMarks[i] = 0.01f * (i + 1);
        g.harmonics[0]->amplitudes[i] = 100.0f * (i + 1);
        g.harmonics[1]->amplitudes[i] = 50.0f;
        g.harmonics[0]->lowBins[i] = static_cast<std::int16_t>(10 + i);
        g.harmonics[0]->highBins[i] = static_cast<std::int16_t>(-300 - i);
    }
    g.harmonics[0]->number = 1;
    g.harmonics[1]->ratio = 2.5f;
    g.harmonics[1]->selected = 1;
    g.inharmonicity = 0.0003f;
    g.flags = 0x8010;
    g.chainId = 77;
    g.groupId = 4242;
    g.voice = 3;
    g.timbre.instrumentCandidates[0] = {12, 40};
    g.timbre.instrumentCandidates[3] = {-1, 255};
    g.timbre.harmonicProfileBySum[31] = 0.5f;
    g.timbre.harmonicProfileByMax[0] = 0.25f;
    g.timbre.characteristics[28] = {1.5f, -2.0f};
    return g;
}

Bytes written(const HarmonicGroup* g, bool withSerial) {
    Stream s;
    EXPECT_TRUE(writeHarmonicGroup(s.f, g, false, withSerial));
    return s.bytes();
}

TEST(GroupRecords, GroupRoundTripsByteExactAndKeepsEveryField) {
    for (bool withSerial : {false, true}) {
        SCOPED_TRACE(withSerial);
        HarmonicGroup g = sampleGroup();
        const Bytes first = written(&g, withSerial);
        Stream in = Stream::of(first);
        HarmonicGroup back;
        ASSERT_TRUE(readHarmonicGroup(in.f, back, kGroupRecordVersion, false, withSerial));
        EXPECT_EQ(std::ftell(in.f), static_cast<long>(first.size()));
        // Writing the group again and comparing the bytes covers each stored field, including
        // those not checked one by one below.
        EXPECT_EQ(written(&back, withSerial), first);
        EXPECT_EQ(back.startFrame, 5);
        EXPECT_EQ(back.endFrame, 8);
        EXPECT_EQ(back.flags, 0x8010);
        EXPECT_EQ(back.harmonics[1]->selected, 1);
        EXPECT_EQ(back.harmonics[0]->highBins[2], -302);
        EXPECT_EQ(back.timbre.instrumentCandidates[0].trainingGroupId, 12);
        EXPECT_EQ(back.timbre.characteristics[28].deviation, -2.0f);
        // Without the serial the group id is not in the record, so the group read back keeps 0.
        EXPECT_EQ(back.groupId, withSerial ? 4242 : 0);
    }
    // Without the serial the record is four bytes shorter.
    HarmonicGroup g = sampleGroup();
    EXPECT_EQ(written(&g, true).size(), written(&g, false).size() + 4);
}

TEST(GroupRecords, AbsentGroupAndEventAreOneZeroAndReadAsStartMinusOne) {
    EXPECT_EQ(written(nullptr, false), (Bytes{0, 0, 0, 0}));
    // Two absent records back to back: the group must take just the first four bytes, or the event
    // read after it from the same stream would run short.
    Stream in = Stream::of({0, 0, 0, 0, 0, 0, 0, 0});
    HarmonicGroup g;
    ASSERT_TRUE(readHarmonicGroup(in.f, g, 14, false, false));
    EXPECT_EQ(g.startFrame, -1);
    PercussionEvent e{};
    ASSERT_TRUE(readPercussionEvent(in.f, e, 14));
    EXPECT_EQ(e.startFrame, -1);
    Stream out;
    EXPECT_TRUE(writePercussionEvent(out.f, nullptr));
    EXPECT_EQ(out.bytes(), (Bytes{0, 0, 0, 0}));
}

// The record is written out by hand with frames 0 to 2, so each per-frame array holds two values.
// Each instrument candidate is a 32-bit id, a score byte and three spare bytes, filled with 9 so
// that reading them as part of the score would show.
TEST(GroupRecords, Version10GroupHasByteFlagsSpareBytesAndAmplitudeFactors) {
    Writer w;
    w.i32(700).i32(0).i32(2).f32(110.0f).f32(110.5f).f32(0.01f).f32(0.01f);
    for (int c = 0; c < 4; ++c) w.i32(c + 1).u8(10 * c).u8(9).u8(9).u8(9);
    w.u8(2).u8(0x90).i32(55);  // voice, byte flags, id
    w.u8(1).u8(0).u8(1).i32(-1);  // one harmonic: selected, number, spare
    w.f32(4.0f).f32(6.0f).f32(0.5f).f32(2.0f).f32(0.0f);  // amplitudes, factors, ratio
    Stream in = Stream::of(w.b);
    HarmonicGroup g;
    ASSERT_TRUE(readHarmonicGroup(in.f, g, 10, false, false));
    EXPECT_EQ(std::ftell(in.f), static_cast<long>(w.b.size()));
    EXPECT_EQ(g.flags, 0x90);
    EXPECT_EQ(g.chainId, 55);
    EXPECT_EQ(g.timbre.instrumentCandidates[3].score, 30);
    ASSERT_EQ(g.harmonicCount, 1);
    // Stored amplitudes are multiplied by their frame's factor: 4 * 0.5 = 2 here and 6 * 2 = 12 in
    // the next frame.
    EXPECT_EQ(g.harmonics[0]->amplitudes[0], 2.0f);
    EXPECT_EQ(g.harmonics[0]->amplitudes[1], 12.0f);
    EXPECT_EQ(g.harmonics[0]->lowBins[1], 0);
    EXPECT_EQ(g.inharmonicity, 0.0f);
    EXPECT_EQ(g.timbre.harmonicProfileBySum[0], 0.0f);
}

// The file states its own number of characteristics pairs. With 27, slots 27 and 28 stay zero;
// with 31, the last two pairs must be read and dropped, or the harmonic count and inharmonicity
// after them would be taken from the wrong bytes.
TEST(GroupRecords, PairCountOtherThan29IsReadToItsEnd) {
    for (int pairs : {27, 31}) {
        HarmonicGroup g = sampleGroup();
        // With no harmonics the record's tail is just a zero count byte and the inharmonicity,
        // which is easy to write again by hand below.
        g.harmonicCount = 0;
        Bytes b = written(&g, false);
        // Rebuild with a different pair count: header up to the profiles,
        // then `pairs` pairs, then the rest.
        const std::size_t countAt = 4 * 3 + 3 * 8 + 32 + 1 + 2 + 4 + 64 * 4;
        Writer w;
        w.b.assign(b.begin(), b.begin() + static_cast<long>(countAt));
        w.i32(pairs);
        for (int i = 0; i < pairs; ++i) w.f32(static_cast<float>(i)).f32(1.0f);
        w.u8(0).f32(0.125f);
        Stream in = Stream::of(w.b);
        HarmonicGroup back;
        ASSERT_TRUE(readHarmonicGroup(in.f, back, 14, false, false));
        EXPECT_EQ(std::ftell(in.f), static_cast<long>(w.b.size()));
        EXPECT_EQ(back.inharmonicity, 0.125f);
        EXPECT_EQ(back.timbre.characteristics[26].mean, 26.0f);
        EXPECT_EQ(back.timbre.characteristics[28].mean, pairs > 29 ? 28.0f : 0.0f);
    }
}

TEST(GroupRecords, DamagedGroupRecordsAreRefused) {
    HarmonicGroup g = sampleGroup();
    const Bytes good = written(&g, false);
    // Offset of the pair count, 331: three 32-bit header fields, two floats for each of 3 frames,
    // four 8-byte candidates, voice, 16-bit flags, chain id and 64 profile floats. The harmonic
    // count follows the 29 pairs, at 331 + 4 + 232 = 567.
    const std::size_t countAt = 4 * 3 + 3 * 8 + 32 + 1 + 2 + 4 + 64 * 4;
    const std::size_t harmonicsAt = countAt + 4 + 29 * 8;
    struct Case {
        const char* what;
        std::size_t at;
        Bytes value;
    };
    // Offset 8 holds the end frame: 0 lies before the start frame 5, and 0x7FFFFFFF gives over two
    // thousand million frames. The last pair count is 0x10000000, which at 8 bytes a pair would
    // need 2 GiB.
    const Case cases[] = {
        {"end before start", 8, {0, 0, 0, 0}},
        {"huge frame count", 8, {0xFF, 0xFF, 0xFF, 0x7F}},
        {"negative pair count", countAt, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"pair count beyond the file", countAt, {0, 0, 0, 0x10}},
        {"33 harmonics", harmonicsAt, {33}},
        {"255 harmonics", harmonicsAt, {255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh good record, so a refusal can come from that one damaged
        // field alone.
        Bytes b = good;
        std::copy(c.value.begin(), c.value.end(), b.begin() + static_cast<long>(c.at));
        Stream in = Stream::of(b);
        HarmonicGroup back;
        EXPECT_FALSE(readHarmonicGroup(in.f, back, 14, false, false));
    }
    // Every truncation is detected.
    for (std::size_t size = 1; size < good.size(); ++size) {
        Stream in = Stream::of(Bytes(good.begin(), good.begin() + static_cast<long>(size)));
        HarmonicGroup back;
        EXPECT_FALSE(readHarmonicGroup(in.f, back, 14, false, false)) << size;
    }
}

// An event of 3 frames and 4 bands (204 - 200), hence 12 energies. The id 70000 does not fit in 16
// bits and the flags use both bytes, so a narrower field would lose data. The caller frees the
// energies.
PercussionEvent sampleEvent() {
    PercussionEvent e{};
    e.id = 70000;
    e.drumKey = 44;
    e.flags = 0x0101;
    e.startFrame = -12;
    e.skipStart = 1;
    e.skipEnd = 2;
    e.frameCount = 3;
    e.lowBand = 200;
    e.highBand = 204;
    e.selected = 1;
    e.energies = static_cast<float*>(std::malloc(12 * sizeof(float)));
    for (int i = 0; i < 12; ++i) e.energies[i] = 0.5f * i;
    return e;
}

Bytes writtenEvent(const PercussionEvent& e) {
    Stream s;
    EXPECT_TRUE(writePercussionEvent(s.f, &e));
    return s.bytes();
}

TEST(GroupRecords, PercussionEventRoundTripsByteExactAndComesBackUnselected) {
    PercussionEvent e = sampleEvent();
    const Bytes first = writtenEvent(e);
    Stream in = Stream::of(first);
    PercussionEvent back{};
    ASSERT_TRUE(readPercussionEvent(in.f, back, 14));
    EXPECT_EQ(back.selected, 0);
    EXPECT_EQ(back.energies[11], 5.5f);
    // The reader clears the selection, so it is set again before comparing with bytes written from
    // a selected event.
    back.selected = 1;
    EXPECT_EQ(writtenEvent(back), first);
    std::free(e.energies);
    std::free(back.energies);
}

TEST(GroupRecords, OlderPercussionEventsReadWithZeroEnergies) {
    // Version 13: 32-bit id, byte flags, no selection, one float per band.
    Writer v13;
    // Bands 10 to 13 with the upper one exclusive are 3 bands, hence three floats, although the
    // event has 2 frames.
    v13.i32(28).i32(9).u8(44).u8(1).i32(5).i16(0).i16(0).i16(2).u8(10).u8(13).f32(1).f32(2).f32(3);
    // Version 9: 16-bit id.
    Writer v9;
    // 0xFFFE must be sign-extended from 16 bits and come out as -2.
    v9.i32(28).i16(0xFFFE).u8(0).u8(0).i32(5).i16(0).i16(0).i16(1).u8(10).u8(11).f32(7);
    for (auto [version, bytes, id] : {std::tuple{13, v13.b, 9}, std::tuple{9, v9.b, -2}}) {
        SCOPED_TRACE(version);
        Stream in = Stream::of(bytes);
        PercussionEvent e{};
        ASSERT_TRUE(readPercussionEvent(in.f, e, version));
        EXPECT_EQ(std::ftell(in.f), static_cast<long>(bytes.size()));
        EXPECT_EQ(e.id, id);
        EXPECT_EQ(e.selected, 0);
        // The stored floats are skipped, yet the array is allocated for frames times bands: 2 * 3
        // = 6 zeros for version 13 and 1 for version 9.
        for (int i = 0; i < e.frameCount * (e.highBand - e.lowBand); ++i) EXPECT_EQ(e.energies[i], 0.0f);
        std::free(e.energies);
    }
}

TEST(GroupRecords, DamagedPercussionEventsAreRefused) {
    PercussionEvent e = sampleEvent();
    const Bytes good = writtenEvent(e);
    std::free(e.energies);
    Bytes reversed = good;
    // Byte 21 is the low band and 210 exceeds the high band of 204. Bytes 19 and 20 just before it
    // are the 16-bit frame count.
    reversed[21] = 210;  // low band above the high band
    Bytes longer = good;
    longer[19] = 0xFF;  // frame count beyond the file
    longer[20] = 0xFF;
    for (const Bytes& b : {reversed, longer}) {
        Stream in = Stream::of(b);
        PercussionEvent back{};
        EXPECT_FALSE(readPercussionEvent(in.f, back, 14));
        // A refused event must leave no energies behind, as the caller has nothing to free after a
        // failure.
        EXPECT_EQ(back.energies, nullptr);
    }
    for (std::size_t size = 1; size < good.size(); ++size) {
        Stream in = Stream::of(Bytes(good.begin(), good.begin() + static_cast<long>(size)));
        PercussionEvent back{};
        EXPECT_FALSE(readPercussionEvent(in.f, back, 14)) << size;
        EXPECT_EQ(back.energies, nullptr);
    }
}

}  // namespace
}  // namespace cx::test
