/*
 * Checks how Standard MIDI Files become a list of events timed in seconds. The tests build files
 * in memory from SmfTrack, parse them, and compare times and bytes with hand-computed values, with
 * the reason for refusal, or with what the Python library mido reads. The same two-track piece
 * serves the tempo test and, with a third track added, the comparison with mido. That comparison
 * is skipped where mido is not installed.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "platform/midi/midi_sequence.h"
#include "tests/platform/midi/midi_test_files.h"
#include "tests/support/temp_dir.h"

namespace cx::midi {
namespace {

using test::SmfTrack;

// Two tracks, a tempo change in the first, running status and a system
// exclusive message in the second; 96 ticks to the quarter.
std::vector<SmfTrack> twoTracks() {
    SmfTrack conductor;
    // Deltas count from the previous event, so this track ends at tick 192 + 384 = 576. A tick
    // lasts 500000 / 96 us before tick 192 and half as long after it.
    conductor.tempo(0, 500000).tempo(192, 250000).end(384);  // 120 bpm, then 240 bpm after two beats
    SmfTrack notes;
    // The events fall on ticks 0, 96, 192, 192, 240 and 288. The last one spells out its status
    // byte because a system exclusive message cancels running status.
    notes.event(0, {0xC1, 5})
        .event(96, {0x91, 60, 90})
        .running(96, 60, 0)            // note off by velocity 0 at the tempo change
        .running(0, 62, 80)
        .sysex(48, {0x7E, 0x7F, 0x09, 0x01, 0xF7})
        .event(48, {0x81, 62, 64})
        .end(0);
    return {conductor, notes};
}

TEST(StandardMidiFile, AppliesTempoChangesAcrossTracks) {
    MidiSequence seq;
    std::string error;
    ASSERT_EQ(parseStandardMidiFile(test::smfBytes(1, 96, twoTracks()), seq, &error), MidiStatus::Ok) << error;
    struct Expect {
        double seconds;
        std::vector<uint8_t> bytes;
    };
    // Tick 240 is 48 ticks past the tempo change: 1.0 + 48 / 96 * 0.25 = 1.125 s. Running-status
    // events come out with their status byte restored, the system exclusive message without its
    // length byte, and the tempo and end events are not listed. The two events at 1.0 s keep their
    // order in the track.
    const Expect expected[] = {
        {0.0, {0xC1, 5}},
        {0.5, {0x91, 60, 90}},
        {1.0, {0x91, 60, 0}},
        {1.0, {0x91, 62, 80}},
        {1.125, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}},
        {1.25, {0x81, 62, 64}},
    };
    ASSERT_EQ(seq.events.size(), std::size(expected));
    for (size_t i = 0; i < seq.events.size(); ++i) {
        EXPECT_NEAR(seq.events[i].seconds, expected[i].seconds, 1e-9) << i;
        EXPECT_EQ(seq.events[i].bytes, expected[i].bytes) << i;
    }
    // The conductor track ends last: 192 ticks at 120 bpm, 384 at 240 bpm.
    EXPECT_NEAR(seq.lengthSeconds, 2.0, 1e-9);
}

TEST(StandardMidiFile, RefusesDamagedFiles) {
    const SmfTrack good = SmfTrack().event(0, {0x90, 60, 100}).end(10);
    std::vector<uint8_t> truncated = test::smfBytes(0, 96, {good});
    // The track header still announces the full length, so two bytes fewer leave the track running
    // past the end of the file.
    truncated.resize(truncated.size() - 2);
    // The header declares four bytes instead of six, which leaves room for the format and the
    // track count but not for the division.
    std::vector<uint8_t> shortHeader = {'M', 'T', 'h', 'd', 0, 0, 0, 4, 0, 0, 0, 1};
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Each case breaks one rule. For example, a delta time may take at most four bytes, and the
    // fifth case has four continuation bytes before its last one; the meta event in the last case
    // announces 0x40 = 64 bytes of text and holds one.
    const Case cases[] = {
        {"not a MIDI file", {'R', 'I', 'F', 'F', 0, 0, 0, 0}},
        {"short header", shortHeader},
        {"track cut off", truncated},
        {"format 2", test::smfBytes(2, 96, {good})},
        {"zero division", test::smfBytes(0, 0, {good})},
        {"running status first", test::smfBytes(0, 96, {SmfTrack().running(0, 60, 100).end()})},
        {"five-byte delta", test::smfBytes(0, 96, {SmfTrack().raw({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 1})})},
        {"data byte out of range", test::smfBytes(0, 96, {SmfTrack().event(0, {0x90, 0x80, 100}).end()})},
        {"event cut off", test::smfBytes(0, 96, {SmfTrack().raw({0x00, 0x90, 60})})},
        {"tempo of two bytes", test::smfBytes(0, 96, {SmfTrack().event(0, {0xFF, 0x51, 0x02, 1, 2}).end()})},
        {"meta longer than the track", test::smfBytes(0, 96, {SmfTrack().event(0, {0xFF, 0x01, 0x40, 'a'})})},
    };
    for (const auto& c : cases) {
        MidiSequence seq;
        std::string error;
        EXPECT_EQ(parseStandardMidiFile(c.bytes, seq, &error), MidiStatus::BadFileFormat) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        EXPECT_TRUE(seq.events.empty()) << c.name;
    }
    test::TempDir dir;
    MidiSequence seq;
    // A file that cannot be opened is told apart from one with bad contents.
    EXPECT_EQ(readStandardMidiFile(dir / "missing.mid", seq), MidiStatus::FileError);
}

TEST(StandardMidiFile, TimesAgreeWithAnIndependentReader) {
    // mido, run by Debian's own Python, reads the same file.
    if (std::system("/usr/bin/python3 -c 'import mido' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3-mido is missing";
    test::TempDir dir;
    auto tracks = twoTracks();
    // The note on at tick 30 lands between events of the other tracks, at 30 / 96 * 0.5 = 0.15625
    // s, so the merge order matters. The note off at tick 530 lies after the tempo change set in
    // the first track.
    tracks.push_back(SmfTrack().event(30, {0x92, 70, 50}).event(500, {0x82, 70, 0}).end());
    test::writeSmf(dir / "t.mid", 1, 96, tracks);
    // Iterating over a mido file yields the merged tracks with the seconds since the previous
    // message. Meta messages are not printed, but their time must still be added or later events
    // would come out early.
    const std::string command = "/usr/bin/python3 -c \"import mido\n"
                                "t = 0.0\n"
                                "for m in mido.MidiFile('" + (dir / "t.mid").string() + "'):\n"
                                "    t += m.time\n"
                                "    if not m.is_meta: print('%.9f %s' % (t, m.bytes()[0]))\n\"";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string text;
    char buf[256];
    while (std::fgets(buf, sizeof buf, pipe)) text += buf;
    // A script that failed midway would leave partial text, so its exit status is checked before
    // the text is used.
    ASSERT_EQ(pclose(pipe), 0);

    MidiSequence seq;
    ASSERT_EQ(readStandardMidiFile(dir / "t.mid", seq), MidiStatus::Ok);
    std::istringstream lines(text);
    double seconds;
    // The script prints the status byte as a decimal number. Reading into an int parses it as
    // such, where a uint8_t would take a single character.
    int status;
    size_t i = 0;
    while (lines >> seconds >> status) {
        ASSERT_LT(i, seq.events.size());
        EXPECT_NEAR(seq.events[i].seconds, seconds, 1e-6) << i;
        EXPECT_EQ(seq.events[i].bytes[0], status) << i;
        ++i;
    }
    // The loop ends with mido's output, so this catches events that only the parser under test
    // reports.
    EXPECT_EQ(i, seq.events.size());
}

}  // namespace
}  // namespace cx::midi
