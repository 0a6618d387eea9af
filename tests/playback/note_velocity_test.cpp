#include "playback/note_velocity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace cx {
namespace {

TEST(NoteVelocity, LevelsOnTheLoudnessScale) {
    EXPECT_EQ(levelToMidiVelocity(262144.0f, false), 127);
    EXPECT_EQ(levelToMidiVelocity(26214.4f, false), 64);   // 10 dB down: half
    EXPECT_EQ(levelToMidiVelocity(2621.44f, false), 32);   // 20 dB down
    EXPECT_EQ(levelToMidiVelocity(0.5f, false), levelToMidiVelocity(1.0f, false));
    EXPECT_EQ(levelToMidiVelocity(100.0f, false), 32);     // far below: the floor
    const int low = levelToMidiVelocity(100.0f, true);
    EXPECT_GE(low, 1);
    EXPECT_LT(low, 32);
    EXPECT_EQ(levelToMidiVelocity(0.0f, true), 3);  // level 1: 54 dB down
    EXPECT_EQ(levelToMidiVelocity(1.0e9f, false), 127);
    EXPECT_EQ(meanLevelMidiVelocity(262144u * 4u, 4), 127);
    EXPECT_EQ(meanLevelMidiVelocity(262144u, 0), kVelocityFloor);
}

TEST(NoteVelocity, VoicesDoNotOverlap) {
    // Two overlapping notes, a third that starts 0.00005 s before the first
    // ends (it takes the first's voice), and one not selected.
    const std::vector<NoteTimeSpan> notes = {{0.0f, 1.0f}, {0.5f, 2.0f}, {0.99995f, 1.5f}, {0.2f, 3.0f}};
    std::vector<std::uint8_t> voices(notes.size(), 9);
    EXPECT_EQ(assignNoteVoices(notes, {}, voices), 3);
    EXPECT_EQ(voices, (std::vector<std::uint8_t>{0, 1, 0, 2}));
    const bool selected[] = {true, false, true, false};
    EXPECT_EQ(assignNoteVoices(notes, selected, voices), 1);
    EXPECT_EQ(voices, (std::vector<std::uint8_t>{0, 0, 0, 0}));

    // Seventeen notes at once: the seventeenth keeps voice 0.
    const std::vector<NoteTimeSpan> chord(17, NoteTimeSpan{0.0f, 1.0f});
    std::vector<std::uint8_t> v(17, 9);
    EXPECT_EQ(assignNoteVoices(chord, {}, v), 16);
    EXPECT_EQ(v[15], 15);
    EXPECT_EQ(v[16], 0);
    EXPECT_EQ(assignNoteVoices({}, {}, {}), 0);
}

TEST(NoteVelocity, TimeOrder) {
    const std::vector<NoteTimeSpan> notes = {{1.0f, 2.0f}, {0.0f, 3.0f}, {0.0f, 1.0f}, {1.0f, 2.0f}, {0.5f, 0.6f}};
    EXPECT_EQ(sortNotesByStart(notes), (std::vector<int>{2, 1, 4, 0, 3}));
    EXPECT_TRUE(sortNotesByStart({}).empty());
}

}  // namespace
}  // namespace cx
