// The pitch pane's notes, play cursor, keyboard and status strip as data:
// which boxes a note's chord entries get and in which colours, the
// playback highlight and read-out, ledger lines, the keys the keyboard
// lights, the tuning meter, and the pitch traces in the pane's pixels.
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/groups/harmonic_group.h"
#include "engine/groups/group_store.h"
#include "engine/groups/harmonic_group_access.h"
#include "engine/analysis/pitch_arithmetic.h"
#include "platform/midi/fake_midi_in_port.h"
#include "playback/playback_state.h"
#include "tests/trackview/view_fixture.h"
#include "trackview/pitch_pane_headers.h"
#include "trackview/pitch_pane_lines.h"
#include "trackview/pitch_pane_notes.h"
#include "trackview/pitch_traces.h"
#include "trackview/status_strip.h"
#include "trackview/view_pointer_state.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/live_midi_input.h"
#include "trackdoc/midi_device_recording.h"

namespace cx {
namespace {

double centsOff(int pitch, double cents) {
    return 440.0 * std::pow(2.0, (pitch - 69 + cents / 100.0) / 12.0);
}

class PitchPaneTest : public test::ViewTest {
protected:
    void SetUp() override {
        test::ViewTest::SetUp();
        resetPlaybackState();
        oneTrack(20.0, 2.0);
        showView();
    }
    void TearDown() override {
        playbackState().playMciDevice = -1;
        resetPlaybackState();
        test::ViewTest::TearDown();
    }

    // A one-entry note in tune unless a frequency is given.
    NoteRecord& note(float start, float end, int pitch, double frequency = 0.0) {
        NoteRecord& n = addNote(start, end, pitch);
        n.chordEntries[0].frequency =
            static_cast<float>(frequency > 0.0 ? frequency : 440.0 * std::pow(2.0, (pitch - 69) / 12.0));
        n.chordEntries[0].amplitude = 1 << 18;  // full volume: opaque fills
        return n;
    }

    PitchPaneNotes notesOf(PaintFrame& f) { return computePitchPaneNotes(f, nullptr, {}); }

    // Wave playback (the null device stands in) started at `startCs` on
    // the fake clock, now at `atCs`.
    void playFrom(std::int64_t startCs, std::int64_t atCs) {
        PlaybackState& s = playbackState();
        s.playMciDevice = 1;
        s.playClock.start = s.playClock.shown = startCs;
        s.playClock.base = now - startCs;
        s.playEndTime = 2000;
        now += atCs - startCs;
    }
};

TEST_F(PitchPaneTest, EachChordEntryGetsTheMiddleHalfOfItsRowInItsTuningColour) {
    const struct {
        const char* name;
        double cents;
        std::uint32_t style;
        int red, blue;
        bool arrowUp, arrowDown;
    } cases[] = {
        {"in tune", 0.0, 1, 0, 0, false, false},
        {"12 cents sharp stays in tune", 12.0, 1, 0, 0, false, false},
        {"30 cents sharp stays in tune", 30.0, 1, 0, 0, false, false},
        {"40 cents sharp", 40.0, 1, 255, 0, true, false},
        {"40 cents flat", -40.0, 1, 255, 0, false, true},
        {"in tune, second style", 0.0, 2, 0, 127, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetTrackDocument();
        oneTrack(20.0, 2.0);
        projectViewState().noteDisplayStyle = static_cast<std::int32_t>(c.style);
        note(1.0, 2.0, 60, centsOff(60, c.cents));
        PaintFrame f = beginWaveViewPaint(port.client);
        const PitchPaneNotes notes = notesOf(f);
        ASSERT_EQ(notes.notes.size(), 1u);
        ASSERT_EQ(notes.notes[0].entries.size(), 1u);
        const NoteEntryShape& e = notes.notes[0].entries[0];
        EXPECT_EQ(e.xs, f.x(1.0));
        EXPECT_EQ(e.xe, f.x(2.0));
        // The row between the neighbouring semitones, keeping its middle half.
        const auto yOf = [&](int p) {
            return frequencyToYChromatic(pitchToFrequency(static_cast<std::uint32_t>(p), 440.0f), f.axis.height,
                                         f.axis.scale, f.axis.logBase);
        };
        int bottom = yOf(59) + 4, top = yOf(61) - 3;
        const int d = (top - bottom) / 4;
        EXPECT_EQ(e.bottom, bottom + d);
        EXPECT_EQ(e.top, top - d);
        EXPECT_EQ(e.outline.left, e.xs);
        EXPECT_EQ(e.outline.width, e.xe - e.xs - 1);
        EXPECT_EQ(e.outline.alpha, 192);
        ASSERT_TRUE(e.hasFill);
        EXPECT_EQ(e.fill.rect.colour, static_cast<std::uint32_t>(c.red << 16 | c.blue));
        EXPECT_EQ(e.fill.rect.left, e.xs + 1);
        EXPECT_EQ(e.fill.rect.width, e.xe - e.xs - 2);
        EXPECT_EQ(e.hasArrow, c.arrowUp || c.arrowDown);
        if (c.arrowUp) {
            EXPECT_LT(e.arrow[2].y, e.arrow[0].y);  // the tip above the base
        }
        if (c.arrowDown) {
            EXPECT_GT(e.arrow[2].y, e.arrow[0].y);
        }
        EXPECT_FALSE(e.hasMark);
        EXPECT_FALSE(e.hasHighlight);
    }
}

TEST_F(PitchPaneTest, OnlyValidNotesInTheVisibleRangeAreDrawnAndSelectedOnesAreMarked) {
    note(0.5, 1.0, 60);
    note(3.0, 3.5, 64).confidence[kOverlapConfidence] = 255;  // filtered out at 100 %
    note(4.0, 4.5, 67);
    note(19.0, 19.5, 72);  // beyond the window at this zoom
    selectNoteChord(currentTrackRecord(), 2);
    PaintFrame f = beginWaveViewPaint(port.client);
    const PitchPaneNotes notes = notesOf(f);
    std::vector<std::int32_t> drawn;
    for (const NoteShape& n : notes.notes) drawn.push_back(n.note);
    EXPECT_EQ(drawn, (std::vector<std::int32_t>{0, 2}));
    const NoteEntryShape& selected = notes.notes[1].entries[0];
    EXPECT_EQ(selected.outline.alpha, 255);
    EXPECT_TRUE(selected.fill.pressed);
    ASSERT_TRUE(selected.hasMark);
    EXPECT_EQ(selected.mark[0].x, selected.xe - 1);
    EXPECT_EQ(selected.mark[1].x, selected.xe + 8);
    EXPECT_FALSE(notes.notes[0].entries[0].hasMark);
    // A chord: one box per entry, a major third apart.
    resetTrackDocument();
    oneTrack(20.0, 2.0);
    NoteRecord& chord = addNote(1.0, 2.0, 60, 3);
    for (int e = 0; e < 3; ++e) chord.chordEntries[e].frequency = pitchToFrequency(chord.chordEntries[e].pitch, 440.0f);
    PaintFrame g = beginWaveViewPaint(port.client);
    const PitchPaneNotes three = notesOf(g);
    ASSERT_EQ(three.notes.size(), 1u);
    ASSERT_EQ(three.notes[0].entries.size(), 3u);
    EXPECT_GT(three.notes[0].entries[0].top, three.notes[0].entries[1].top);
    EXPECT_GT(three.notes[0].entries[1].top, three.notes[0].entries[2].top);
}

TEST_F(PitchPaneTest, PlaybackLightsThePlayedPartAndTheKeyboardAndHidesTheCursorInsideANote) {
    note(1.0, 2.0, 62);
    note(4.0, 5.0, 65);
    // 1.5 s into the first note.
    playFrom(0, 149);
    PaintFrame f = beginWaveViewPaint(port.client);
    const PitchPaneNotes notes = notesOf(f);
    const NoteEntryShape& e = notes.notes[0].entries[0];
    const int xp = f.x(snapSecondsToBlock(1.5));
    ASSERT_TRUE(e.hasHighlight);
    EXPECT_EQ(e.highlight.rect.colour, kPlaybackHighlight);
    EXPECT_EQ(e.highlight.rect.left, e.xs + 1);
    EXPECT_EQ(e.highlight.rect.left + e.highlight.rect.width, xp);  // up to the play position
    EXPECT_EQ(e.fill.rect.left, xp);  // the own colour from xp - 1 + 1 on
    EXPECT_TRUE(f.highlightTaken);
    EXPECT_FALSE(playCursorPlace(f).shown);
    EXPECT_EQ(waveViewPointerState().info.label, "PLAYBACK");
    EXPECT_EQ(waveViewPointerState().info.values[0], "0:01.50");
    EXPECT_EQ(waveViewPointerState().info.values[2], "D4");
    EXPECT_EQ(waveViewPointerState().pointerPitch, 62);
    EXPECT_EQ(f.pitchTable[62], 1);
    EXPECT_EQ(wavePaintState().keyboardNoteIndex, 0);
    // The keyboard lights the sounding key.
    const PaneShapes headers = computePitchPaneHeaders(f, 0, 0);
    EXPECT_TRUE(std::any_of(headers.begin(), headers.end(), [](const PaneShape& s) {
        return s.kind == ShapeKind::FillRect && s.colour == wave_view_colours::kPressedSounding;
    }));

    // Between the notes: the cursor, its trail growing from the first note's end.
    now += 100;  // 2.5 s
    PaintFrame g = beginWaveViewPaint(port.client);
    const PitchPaneNotes after = notesOf(g);
    EXPECT_FALSE(g.highlightTaken);
    const PlayCursorPlace cursor = playCursorPlace(g);
    ASSERT_TRUE(cursor.shown);
    EXPECT_EQ(cursor.x, g.x(snapSecondsToBlock(2.5)));
    EXPECT_EQ(cursor.alpha, std::clamp((cursor.x - g.x(2.0)) * 3, 0, 192));
    // Half a second after its end the note is back to its own colour; within
    // it the whole box fades.
    const NoteEntryShape& ended = after.notes[0].entries[0];
    EXPECT_FALSE(ended.hasHighlight);
    now -= 30;  // 2.2 s
    PaintFrame h = beginWaveViewPaint(port.client);
    const PitchPaneNotes fading = notesOf(h);
    ASSERT_TRUE(fading.notes[0].entries[0].hasHighlight);
    EXPECT_NE(fading.notes[0].entries[0].highlight.rect.colour, kPlaybackHighlight);
    // Between notes the read-out names the position alone; when playback
    // has ended the paint's read-out goes.
    finishPlaybackReadOut(g);
    EXPECT_EQ(waveViewPointerState().info.label, "PLAYBACK");
    EXPECT_EQ(waveViewPointerState().info.values[2], "");
    EXPECT_EQ(wavePaintState().keyboardNoteIndex, -1);
    playbackState().playMciDevice = -1;
    finishPlaybackReadOut(g);
    EXPECT_EQ(waveViewPointerState().info.label, "");
    // A paused playback holds its place while the clock runs on.
    playbackState().playMciDevice = -1;
    playbackState().wavePausedPosition = 1.5f;
    now += 500;
    EXPECT_NEAR(currentPlayPosition().seconds, 1.5, 0.011);
}

TEST_F(PitchPaneTest, WhileAMidiKeyboardRecordsTheKeyboardLightsTheKeysHeldOnIt) {
    // A keyboard holding D4 (62) while it records.
    auto keyboard = std::make_shared<midi::FakeMidiInPort>("Keys");
    setMidiInputPortSource({{}, [&](const std::string&, midi::MidiStatus*, std::string*) {
                                return std::shared_ptr<midi::MidiInPort>(keyboard);
                            }});
    ASSERT_EQ(createMidiInputController(), 0);
    MIDILivePortCntrl& c = *midiDeviceRecordingState().midiInputController;
    ASSERT_TRUE(c.SelectMIDIRecordingDevice("fake:Keys"));
    ASSERT_TRUE(c.BeginCapture(0.0));
    keyboard->play(0x90, 62, 100, 0.0);
    keyboard->play(0x90, 64, 100, 0.1);
    keyboard->play(0x80, 64, 0, 0.2);
    keyboard->setTime(0.3);
    ASSERT_TRUE(c.GetEvents());
    inputFeedState().midiDeviceRecording = true;
    auto litKeys = [&] {
        PaintFrame f = beginWaveViewPaint(port.client);
        const PaneShapes headers = computePitchPaneHeaders(f, 0, 0);
        return std::count_if(headers.begin(), headers.end(), [](const PaneShape& s) {
            return s.kind == ShapeKind::FillRect && s.colour == wave_view_colours::kPressedSounding;
        });
    };
    EXPECT_EQ(litKeys(), 1);  // D4, a white key: one fill
    // Not recording: nothing is lit.
    inputFeedState().midiDeviceRecording = false;
    EXPECT_EQ(litKeys(), 0);
    releaseMidiInput();
    setMidiInputPortSource({});
}

TEST_F(PitchPaneTest, TheTimeSelectionIsAShadedRangeOrACursorWithTwoTriangles) {
    // A range: shaded from its start to its end over the axis, with edges.
    setTimeSelection(2.0, 4.0);
    PaintFrame f = beginWaveViewPaint(port.client);
    PitchPaneLines lines = computePitchPaneLines(f);
    const TimeSelectionShape& range = lines.selection;
    EXPECT_TRUE(range.filled);
    EXPECT_FALSE(range.cursor);
    EXPECT_EQ(range.xs, f.x(2.0));
    EXPECT_EQ(range.xe, f.x(4.0));
    EXPECT_EQ(range.fill.top, f.axisTop);
    EXPECT_EQ(range.fill.height, f.axis.height);
    EXPECT_EQ(range.tint, 0xC8C8D6u);  // halfway to white
    EXPECT_TRUE(range.gradientFill);
    EXPECT_TRUE(range.edges);
    // Drawn in the track pane when it was made there.
    waveViewPointerState().trackPaneSelection = true;
    EXPECT_FALSE(computePitchPaneLines(f).selection.filled);
    waveViewPointerState().trackPaneSelection = false;
    // More than 100 pixels outside the update: nothing to shade.
    PaintFrame narrow = beginWaveViewPaint({f.x(4.0) + 150, 0, f.x(4.0) + 300, 200});
    EXPECT_FALSE(computePitchPaneLines(narrow).selection.filled);
    // A point: the cursor over the pane's band with a triangle at each end.
    setTimeSelection(3.0, 3.0);
    f = beginWaveViewPaint(port.client);
    lines = computePitchPaneLines(f);
    const TimeSelectionShape& cursor = lines.selection;
    ASSERT_TRUE(cursor.cursor);
    EXPECT_FALSE(cursor.filled);
    EXPECT_EQ(cursor.cursorX, f.x(3.0));
    EXPECT_EQ(cursor.bandTop, f.axisTop - 1);
    EXPECT_EQ(cursor.bandBottom, f.boundaryY);
    EXPECT_EQ(cursor.upperTriangle[2].y, cursor.bandTop + 6);
    EXPECT_EQ(cursor.lowerTriangle[2].y, cursor.bandBottom - 4);
    // The rubber band shows only without a time selection.
    waveViewPointerState().rubberBand = {true, 300, 200, 250, 120};
    EXPECT_FALSE(computePitchPaneLines(f).rubberBand.shown);
    collapseTimeSelection();
    editorState().timeSelection.active = false;
    const RubberBandShape band = computePitchPaneLines(f).rubberBand;
    ASSERT_TRUE(band.shown);
    EXPECT_EQ(band.outline.left, 250);
    EXPECT_EQ(band.outline.top, 120);
    EXPECT_EQ(band.outline.width, 50);
    EXPECT_EQ(band.outline.height, 80);
    EXPECT_EQ(band.outline.alpha, 100);
    EXPECT_TRUE(band.filled);
}

TEST_F(PitchPaneTest, TheDiatonicLayoutGivesLedgerLinesAndAccidentals) {
    projectViewState().pitchLayout = static_cast<std::int32_t>(kLayoutDiatonic);
    note(1.0, 2.0, 84);  // C6 above the treble staff: ledger lines at A5 and C6
    note(3.0, 4.0, 66);  // F#4 on the staff: a sharp, no ledger lines
    PaintFrame f = beginWaveViewPaint(port.client);
    const PitchPaneNotes notes = notesOf(f);
    ASSERT_EQ(notes.notes.size(), 2u);
    std::vector<int> ledgers;
    for (const LedgerLineShape& l : notes.notes[0].ledgers) ledgers.push_back(l.pitch);
    EXPECT_EQ(ledgers, (std::vector<int>{81, 84}));
    EXPECT_FALSE(notes.notes[0].entries[0].hasAccidental);
    EXPECT_TRUE(notes.notes[1].ledgers.empty());
    ASSERT_TRUE(notes.notes[1].entries[0].hasAccidental);
    EXPECT_EQ(notes.notes[1].entries[0].accidental, u'#');
}

TEST_F(PitchPaneTest, TheTuningMeterLightsTowardsTheDeviation) {
    const struct {
        double cents;
        int steps;
    } cases[] = {{0.0, 0}, {12.0, 0}, {-12.0, 0}, {30.0, 3}, {-30.0, -3}, {200.0, 5}, {-200.0, -5}};
    for (const auto& c : cases)
        EXPECT_EQ(tuningMeterSteps(static_cast<float>(centsOff(69, c.cents)), 69), c.steps) << c.cents;
    // With the pointer on a note 30 cents sharp three boxes light to the right.
    WaveViewPointerState& pointer = waveViewPointerState();
    pointer.hoverNote = {0, 0, -1};
    pointer.pointerFrequency = static_cast<float>(centsOff(69, 30.0));
    pointer.pointerPitch = 69;
    pointer.info.label = "NOTE:";
    const PaintFrame f = beginWaveViewPaint(port.client);
    std::vector<int> lit;
    for (const PaneShape& s : computeStatusStrip(f))
        if (s.kind == ShapeKind::FillRect && s.colour == kMeterLit && s.w == 8) lit.push_back(s.x);
    EXPECT_EQ(lit, (std::vector<int>{514, 526, 538}));
}

TEST_F(PitchPaneTest, ATraceIsBlendedIntoThePixelsAlongItsPitch) {
    projectViewState().viewMode = static_cast<std::int32_t>(kViewModeVivisonic);
    NoteRecord& n = note(1.0, 2.0, 69);
    // A steady A4 group of two harmonics over the note's blocks.
    auto group = std::make_unique<HarmonicGroup>();
    ASSERT_TRUE(allocateHarmonicGroupArrays(*group, 32, false));
    group->startFrame = 0;
    group->endFrame = 32;
    group->harmonicCount = 2;
    for (int h = 0; h < 2; ++h) {
        group->harmonics[h]->number = static_cast<std::uint8_t>(h + 1);
        for (int i = 0; i < 32; ++i) group->harmonics[h]->amplitudes[i] = 1000.0f / (h + 1);
    }
    std::fill(group->fundamental.begin(), group->fundamental.begin() + 32, 440.0f);
    n.chordEntries[0].envelope = group.get();
    PaintFrame f = beginWaveViewPaint(port.client);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(f.pitchBuffer.width() * f.pitchBuffer.height()),
                                      0xFFFFFFFF);
    PixelBuffer buffer{pixels.data(), f.pitchBuffer.width(), f.pitchBuffer.width(), f.pitchBuffer.height()};
    const PixelRegion region{f.pitchBuffer.left, f.pitchBuffer.top, f.pitchBuffer.right, f.pitchBuffer.bottom};
    const PitchPaneNotes notes = computePitchPaneNotes(f, &buffer, region);
    EXPECT_EQ(notes.tracesDrawn, 1);
    EXPECT_TRUE(notes.notes[0].entries.empty());  // no boxes in this view
    // Inside the note, the row of 440 Hz is tinted; far above it stays white.
    const int x = f.x(1.5) - horzScrollPos() - f.update.left;
    const int y = frequencyToY(440.0f, 0, 0, f.axis) - waveViewLayout().pitchScrollPos - f.update.top;
    ASSERT_GE(y, 0);
    EXPECT_NE(pixels[static_cast<std::size_t>(y * buffer.stride + x)] & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(pixels[static_cast<std::size_t>((y - 20) * buffer.stride + x)] & 0xFFFFFF, 0xFFFFFFu);
    // Left of the note nothing is drawn.
    EXPECT_EQ(pixels[static_cast<std::size_t>(y * buffer.stride + f.x(0.5) - horzScrollPos())] & 0xFFFFFF, 0xFFFFFFu);
    n.chordEntries[0].envelope = nullptr;
    // Without a group there is no trace.
    EXPECT_FALSE(drawEntryTrace(*f.track, n, 0, false, false, -1.0, buffer, f.firstBlock, f.endBlock, region, f.timeX0,
                                0, 0, f.axis));
}

}  // namespace
}  // namespace cx
