// The live MIDI controller: its device list, its error record, the events it
// turns into notes and the rhythm analysis it runs on them.
#include "trackdoc/live_midi_input.h"

#include <gtest/gtest.h>

#include "common/string_table.h"
#include "tests/trackdoc/live_midi/live_midi_fixture.h"
#include "trackdoc/document_services.h"
#include "trackdoc/input_feed_state.h"

namespace cx::test {
namespace {

class LiveMidiInputTest : public LiveMidiTest {
protected:
    // An active controller capturing from the keyboard from song time start.
    void beginCapture(double start = 0.0) {
        ASSERT_TRUE(controller.ActivatePort());
        ASSERT_TRUE(controller.SelectMIDIRecordingDevice(keyboard->info().id));
        keyboard->setTime(10.0);
        ASSERT_TRUE(controller.BeginCapture(start));
    }
    // Plays a message at a time after the capture start (port time 10).
    void play(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, double at) {
        keyboard->play(status, data1, data2, 10.0 + at);
    }
    bool poll(double now) {
        keyboard->setTime(10.0 + now);
        return controller.GetEvents();
    }
    const TrackRecord& track() const { return trackRecord(0); }

    MIDILivePortCntrl controller;
};

TEST_F(LiveMidiInputTest, BeforeActivationTheControllerRefusesWithItsNotInitialisedTexts) {
    EXPECT_EQ(controller.lastErrorCode(), 0);
    EXPECT_EQ(controller.lastErrorText(), "No error recorded.");
    std::vector<MidiInputDeviceEntry> devices;
    EXPECT_FALSE(controller.EnumerateMIDIRecordingDevices(devices, 256));
    EXPECT_EQ(controller.lastErrorCode(), 1);
    EXPECT_EQ(controller.lastErrorText(),
              "MIDILivePortCntrl::EnumerateMIDIRecordingDevices MIDILivePortCntrl not Initialised");
    EXPECT_FALSE(controller.SelectMIDIRecordingDevice(keyboard->info().id));
    EXPECT_EQ(controller.lastErrorText(),
              "MIDILivePortCntrl::SelectMIDIRecordingDevice MIDILivePortCntrl not Initialised");
    EXPECT_TRUE(controller.ActivatePort());
    EXPECT_TRUE(controller.ActivatePort());  // once is enough
}

TEST_F(LiveMidiInputTest, TheDeviceListLeavesOutTheProgramsOwnPortAndKeepsToItsCapacity) {
    ASSERT_TRUE(controller.ActivatePort());
    std::vector<MidiInputDeviceEntry> devices;
    ASSERT_TRUE(controller.EnumerateMIDIRecordingDevices(devices, 256));
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].name, "Test keyboard");
    EXPECT_EQ(devices[0].id, keyboard->info().id);
    EXPECT_EQ(devices[1].name, "Other keyboard");
    // At most capacity - 1 ports are looked at.
    ASSERT_TRUE(controller.EnumerateMIDIRecordingDevices(devices, 3));
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].name, "Test keyboard");
    // A device that is not there cannot be chosen; the reason is kept.
    EXPECT_FALSE(controller.SelectMIDIRecordingDevice("fake:gone"));
    EXPECT_NE(controller.lastErrorText().find("fake:gone does not exist"), std::string::npos)
        << controller.lastErrorText();
}

TEST_F(LiveMidiInputTest, NoteOnsAndOffsBecomeNotesAtTheirSongTimesAndNothingElseCounts) {
    play(0x90, 50, 100, -1.0);  // played before the capture: not counted
    beginCapture(2.0);
    play(0x91, 60, 100, 0.5);   // any channel
    play(0xB0, 64, 127, 0.6);   // sustain pedal
    play(0xE0, 0, 80, 0.7);     // pitch bend
    play(0xC0, 5, 0, 0.8);      // program change
    play(0x81, 60, 64, 1.0);
    play(0x90, 62, 90, 1.2);
    play(0x90, 62, 0, 1.6);     // a note-on of velocity 0 ends the note
    ASSERT_TRUE(poll(2.0));
    ASSERT_EQ(track().noteCount, 2u);
    EXPECT_NEAR(track().notes[0].start, 2.5, 1e-6);
    EXPECT_NEAR(track().notes[0].end, 3.0, 1e-6);
    EXPECT_EQ(track().notes[0].chordEntries[0].pitch, 60);
    EXPECT_NEAR(track().notes[1].start, 3.2, 1e-6);
    EXPECT_NEAR(track().notes[1].end, 3.6, 1e-6);
    EXPECT_EQ(track().notes[1].chordEntries[0].pitch, 62);
}

TEST_F(LiveMidiInputTest, TheKeyStatesAreTheKeysHeldAtTheLastPoll) {
    beginCapture();
    play(0x90, 60, 100, 0.1);
    play(0x90, 72, 100, 0.2);
    play(0x80, 60, 0, 0.3);
    ASSERT_TRUE(poll(0.4));
    std::uint8_t keys[128] = {};
    ASSERT_TRUE(controller.GetKeyStates(keys));
    for (int k = 0; k < 128; ++k) EXPECT_EQ(keys[k], k == 72 ? 1 : 0) << "key " << k;
}

TEST_F(LiveMidiInputTest, EachPollAnalysesTheRhythmFromTheLastNoteItTouched) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> calls;
    trackDocumentServices().recalculateRhythmFromNote = [&](TrackRecord&, std::uint32_t note, std::uint32_t flags) {
        calls.emplace_back(note, flags);
        return -1;
    };
    beginCapture();
    play(0x90, 60, 100, 0.1);
    ASSERT_TRUE(poll(0.2));
    play(0x80, 60, 0, 0.4);
    play(0x90, 62, 100, 0.5);
    ASSERT_TRUE(poll(0.6));
    // A fresh analysis each time, from the last note the poll touched.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {{0, 0x800000}, {1, 0x800000}};
    EXPECT_EQ(calls, expected);
    // The first note of the recording sets the first bar's start.
    EXPECT_NEAR(track().firstBarTime, 0.1, 1e-6);
    // A track that plays against the metronome: click mode.
    trackRecord(0).flags = static_cast<TrackFlags>(trackRecord(0).flags | kTrackMetronomeClick);
    calls.clear();
    ASSERT_TRUE(poll(1.0));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].second, 0x800400u);
    // Without a note nothing is analysed; after the capture's end neither.
    ASSERT_TRUE(controller.EndCapture());
    calls.clear();
    ASSERT_TRUE(poll(1.2));
    EXPECT_TRUE(calls.empty());
}

TEST_F(LiveMidiInputTest, TheLiveNotesFollowTheSortAndASortThatAnalysedTheRhythmItselfIsNotFollowedByAnother) {
    int analysed = 0;
    trackDocumentServices().recalculateRhythmFromNote = [&](TrackRecord&, std::uint32_t, std::uint32_t) {
        ++analysed;
        return -1;
    };
    // The program's note order, for this test only.
    struct Restore {
        ~Restore() { trackDocumentServices().orderCurrentTrackNotes = nullptr; }
    } restore;
    // The program's note order sorts the notes by start and tells the
    // controller; here it also says it analysed the rhythm whenever it moved
    // a note.
    trackDocumentServices().orderCurrentTrackNotes = [this](const NoteTidyRequest&, bool keepLiveIndices) {
        TrackRecord& t = trackRecord(0);
        std::vector<std::uint32_t> order(t.noteCount);
        for (std::uint32_t i = 0; i < t.noteCount; ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return t.notes[a].soundStart < t.notes[b].soundStart; });
        bool moved = false;
        for (std::uint32_t i = 0; i < t.noteCount; ++i) moved = moved || order[i] != i;
        if (!moved) return NoteTidyResult{};
        std::vector<NoteRecord> notes(t.notes, t.notes + t.noteCount);
        for (std::uint32_t i = 0; i < t.noteCount; ++i) t.notes[i] = notes[order[i]];
        if (keepLiveIndices) controller.renumberAfterReorder(0, order);
        return NoteTidyResult{NoteOrder{0, order}, true};
    };
    beginCapture();
    // Two keys, the later one stamped earlier (a device's own clock).
    play(0x90, 64, 100, 0.5);
    ASSERT_TRUE(poll(0.55));
    play(0x90, 60, 100, 0.3);
    ASSERT_TRUE(poll(0.6));
    EXPECT_EQ(analysed, 1);
    ASSERT_EQ(track().noteCount, 2u);
    EXPECT_EQ(track().notes[0].chordEntries[0].pitch, 60);
    play(0x80, 64, 0, 0.9);
    ASSERT_TRUE(poll(1.0));
    // Key 64's note, now second, ends; key 60's, now first, is still held.
    EXPECT_NEAR(track().notes[1].end, 0.9, 1e-6);
    std::uint8_t keys[128] = {};
    ASSERT_TRUE(controller.GetKeyStates(keys));
    EXPECT_EQ(keys[60], 1);
    EXPECT_EQ(keys[64], 0);
    ASSERT_TRUE(poll(1.2));
    EXPECT_NEAR(track().notes[0].end, 1.2, 1e-6);
    EXPECT_NEAR(track().notes[1].end, 0.9, 1e-6);
}

TEST_F(LiveMidiInputTest, AnUnpluggedDeviceFailsThePollAndKeepsWhatItPlayed) {
    beginCapture();
    play(0x90, 60, 100, 0.1);
    play(0x80, 60, 0, 0.5);
    play(0x90, 62, 100, 0.6);
    keyboard->setTime(10.7);
    keyboard->unplug();
    EXPECT_FALSE(poll(0.7));
    EXPECT_EQ(controller.lastErrorText(), "MIDILivePortCntrl::GetEvents The MIDI input device is no longer connected.");
    ASSERT_EQ(track().noteCount, 2u);
    EXPECT_NEAR(track().notes[0].end, 0.5, 1e-6);
    EXPECT_EQ(track().notes[1].chordEntries[0].pitch, 62);
}

TEST_F(LiveMidiInputTest, TheLiveNoteQueueHandsItsPairsOnInOrderAndKeepsThem) {
    LiveNoteQueue& q = LiveNoteQueue::instance();
    EXPECT_EQ(&q, &LiveNoteQueue::instance());
    EXPECT_FALSE(q.drain({}));
    q.liveNoteQueuePush(3, true);
    q.liveNoteQueuePush(3, false);
    q.liveNoteQueuePush(4, true);
    std::vector<std::pair<std::int32_t, bool>> written;
    EXPECT_TRUE(q.drain([&](std::int32_t note, bool start) { written.emplace_back(note, start); }));
    const std::vector<std::pair<std::int32_t, bool>> expected = {{3, true}, {3, false}, {4, true}};
    EXPECT_EQ(written, expected);
    EXPECT_EQ(q.lastNoteIndex(), 4);
    EXPECT_EQ(q.entries().size(), 3u);
    q.clear();
    EXPECT_FALSE(q.drain({}));
    LiveNoteQueue::destroy();
    EXPECT_TRUE(LiveNoteQueue::instance().entries().empty());
}

}  // namespace
}  // namespace cx::test
