// Completion of slur and tie records after a page: durations and voices,
// unclosed groups dropped, ties recognised by their heads; the time signature
// in force and the evening-out of voice lengths.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/ui_state.h"
#include "score/staff_record.h"
#include "scoregen/group_completion.h"

namespace cx::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr int kVersion = kLatestScoreFileVersion;

// A quarter (code 5) of one head at a position, in a voice.
Bytes quarter(int position, int voice = 0) { return {0x0C, 5 << 2, 0, 0, static_cast<std::uint8_t>(voice << 3), static_cast<std::uint8_t>(position)}; }
Bytes chord3(int a, int b, int c) {
    return {0x1C, 5 << 2, 0, 0, 0, static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(c)};
}
Bytes group(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2) { return {b0, b1, b2, 0, 0}; }
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes complete(Bytes s) {
    fillGroupDurations(s, 0, static_cast<int>(s.size()), kVersion);
    convertTieGroups(s, 0, static_cast<int>(s.size()), false, kVersion);
    return s;
}

TEST(GroupCompletion, GroupsBecomeSlursTiesOrNothing) {
    struct Case {
        const char* name;
        Bytes in;
        Bytes group;  // the group record afterwards
    };
    const Case cases[] = {
        // Two quarters of the same head: 32 128ths, then a tie.
        {"tie", cat({group(0x8E, 0, 0), quarter(16), quarter(16)}), {0x96, 1, 0, 0, 0}},
        // Different heads: a slur of 32 in voice 0.
        {"slur", cat({group(0x8E, 0, 0), quarter(16), quarter(18)}), {0x8E, 32, 0, 0, 0}},
        // Never closed: dropped.
        {"open", cat({group(0x8E, 0xFF, 0xFF), quarter(16)}), {0xFE, 0, 0, 0, 0}},
        // The last note of the voice on the page: no span, a tie.
        {"last", cat({group(0x8E, 0, 0), quarter(16)}), {0x96, 1, 0, 0, 0}},
        // Two of three heads match: 2 >= max(1, 2), a tie.
        {"chords", cat({group(0x8E, 0, 0), chord3(10, 12, 14), chord3(10, 12, 15)}), {0x96, 1, 0, 0, 0}},
        // A slur placed far from its head is written as a plain slur.
        {"far", cat({group(0xF6, 1, 0), quarter(16), quarter(18), quarter(20)}), {0x8E, 64, 0, 0, 0}},
        // A voice-1 group over notes of voices 0 and 1: only voice 1 adds,
        // every note counts towards the chord count.
        {"voices", cat({group(0x8E, 1, 0), quarter(16, 1), quarter(10, 0), quarter(18, 1)}), {0x8E, 32, 0x40, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes out = complete(c.in);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 5), c.group);
    }
    // A tie after a tie since the last note is dropped.
    const Bytes twice = complete(cat({quarter(16), group(0x96, 1, 0), group(0x8E, 0, 0), quarter(16), quarter(16)}));
    EXPECT_EQ(twice[6 + 5], 0xFE);
}

TEST(GroupCompletion, VoicesInAFullBarAreEvenedOut) {
    std::array<int, 4> lengths{1024, 768, 0, 1000};
    evenVoiceDurations(lengths, 1024);
    EXPECT_EQ(lengths, (std::array<int, 4>{1024, 1024, 0, 1024}));
    std::array<int, 4> over{1024, 1100, 512, 0};
    evenVoiceDurations(over, 1024);
    EXPECT_EQ(over, (std::array<int, 4>{1024, 1100, 512, 0}));
}

TEST(GroupCompletion, TheStatusBarShowsTimePlaceholdersBesideItsText) {
    EXPECT_TRUE(setStatusTimePlaceholders(10088));
    EXPECT_EQ(statusTimeText(), "--m --s");
    EXPECT_EQ(statusText(), "Output");
    setStatusTimeText("");
    setStatusText(0);
}

}  // namespace
}  // namespace cx::test
