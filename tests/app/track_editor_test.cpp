// The track editor's commands on a small document, run on the program's own
// composition: for each group of commands a table of cases, each giving the
// notes, bars and flags the command makes, and Undo giving back the
// document byte for byte (as the project writer writes it).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/groups/harmonic_group_access.h"
#include "engine/analysis/pitch_arithmetic.h"
#include "tests/app/track_editor_fixture.h"
#include "trackview/bar_insertion.h"
#include "trackview/bars_and_tempo.h"
#include "trackview/barline_propagation.h"
#include "trackview/note_volume.h"
#include "trackview/split_join.h"
#include "trackview/timing_commands.h"
#include "trackview/track_commands.h"

namespace cx {
namespace {

using test::sameBytes;

// A case is run in the order setup, command, check, and check sees the document as the command
// left it, before Undo. Setup may be null. Command and check are called without a test, and an
// empty std::function throws when called. savesStep comes last with a default, so a case names it
// only when the command is expected to refuse.
struct Case {
    const char* name;
    std::function<void()> setup;    // on the fresh document
    std::function<void()> command;  // the command as its menu item runs it
    std::function<void()> check;    // what the command made
    bool savesStep = true;          // false: the command refuses before its undo step
};

// Holds what the tests share. Building the document is a separate call and not part of the set-up,
// because two tests start from a document without the usual tracks: the one creating a first track
// and the one filling the program up to its track limit.
class TrackEditorTest : public test::TrackEditorFixture {
protected:
    // The undo ring is emptied along with the state, so a step saved by one case can't satisfy the
    // canUndo() of the next, and a test may count steps from zero.
    void freshDocument() {
        resetState();
        resetUndoRing();
        buildDocument();
    }

    // Each case on a fresh document; Undo gives the document back.
    void runCases(const std::vector<Case>& cases) {
        // A failed ASSERT here returns from runCases and skips the remaining cases. An ASSERT
        // inside a case's check leaves just that lambda, so the Undo part below still runs.
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            freshDocument();
            if (c.setup) c.setup();
            // Taken after setup, so whatever setup changed belongs to the state Undo must restore.
            // In "speed up twice" setup already runs the command once, and Undo has to return to
            // the speed after that first run, not to the fresh document.
            const std::string before = documentBytes();
            // Also read after setup, which may have saved steps of its own. A refusing command
            // must leave this count as it is.
            const int steps = trackUndoRing().count;
            c.command();
            c.check();
            if (c.savesStep) {
                // Undo is run a single time, so a command that spread its work over two steps
                // would leave the bytes different from those taken before it.
                ASSERT_TRUE(canUndo());
                ASSERT_TRUE(undoEdit());
                EXPECT_TRUE(sameBytes(documentBytes(), before)) << "Undo gives the document back";
            } else {
                EXPECT_EQ(trackUndoRing().count, steps) << "no undo step";
                EXPECT_TRUE(sameBytes(documentBytes(), before)) << "nothing changed";
            }
        }
    }

    // Selects every entry of the note, where selectNoteEntry takes one. On note 3 of track 0 that
    // makes three selection entries.
    static void selectChord(std::int32_t note) { selectNoteChord(currentTrackRecord(), note); }
    static void setViewMode(std::uint32_t mode) { projectViewState().viewMode = static_cast<std::int32_t>(mode); }
    // MIDI-like pitch with 440 Hz as 69, fractions included. A silent frame holds 0 Hz, which has
    // no pitch, so the checks skip frame 3 before calling this.
    static double pitchOf(float f) { return frequencyToPitchDouble(f, 440.0); }

    // Note 2 of track 0 (2.5-3.5 s, 32 frames): pitch 69 at 445 Hz, its
    // curve bent by up to `bend` semitones, silent at frame 3.
    static std::vector<float> bendNote2(double bend) {
        // The entry's frequency of 445 Hz is deliberately out of step with its pitch 69, which is
        // 440 Hz. The checks can then tell whether a command worked from the pitch or from the
        // frequency.
        NoteRecord& n = trackRecord(0).notes[2];
        n.chordEntries[0].pitch = 69;
        n.chordEntries[0].frequency = 445.0f;
        HarmonicGroup& g = *n.chordEntries[0].envelope;
        // The sine's argument runs from 0 to 7.75 over the 32 frames, a little more than one full
        // turn, so the curve goes above and below the note. A bend of 0.8 reaches pitches near
        // 69.8 and 68.2 and therefore crosses into both neighbouring semitones; 0.3 stays within
        // half a semitone of 69.
        for (std::size_t k = 0; k < g.fundamental.size(); ++k)
            g.fundamental[k] = k == 3 ? 0.0f
                                      : static_cast<float>(440.0 * std::pow(2.0, bend * std::sin(k / 4.0) / 12.0));
        // Returned by value, so the caller keeps the curve as it was before the command rewrites
        // the group in place.
        return g.fundamental;
    }
};

// Notes > Pitch and Edit > Strip Ends.
TEST_F(TrackEditorTest, PitchCommandsRewriteTheCurvesOfTheSelectedEntries) {
    std::vector<float> bent;
    const auto prepare = [&](double bend, std::uint32_t mode) {
        // bend and mode are captured by value because they are parameters of prepare, which has
        // returned long before runCases calls this setup. bent is captured by reference, as the
        // check has to read what setup stored there.
        return [&, bend, mode] {
            bent = bendNote2(bend);
            setViewMode(mode);
            selectNoteEntry(currentTrackRecord(), 2, 0);
        };
    };
    // Gives a copy of the curve of track 0, note 2, entry 0. It looks the group up at each call,
    // so it reads what the command left there.
    const auto curve = [] { return group(0, 2, 0).fundamental; };
    runCases({
        {"Quantize in the Transcription mode keeps the bend around the note's semitone",
         prepare(0.3, kViewModeTranscription), [] { quantizeSelectedPitch(); },
         [&] {
             const auto now = curve();
             // In this mode the whole curve is multiplied by one ratio, from the entry's 445 Hz to
             // the semitone at 440 Hz. A frame at 440 Hz thus goes to about 435.06 Hz: the bend
             // keeps its shape and is not pulled to the semitone frame by frame. The silent frame
             // stays 0 under the same ratio.
             for (std::size_t k = 0; k < now.size(); ++k)
                 EXPECT_NEAR(now[k], bent[k] * 440.0 / 445.0, 0.01) << k;
             // The entry's own frequency lands exactly on the semitone, although the frames around
             // it need not.
             EXPECT_FLOAT_EQ(trackRecord(0).notes[2].chordEntries[0].frequency, 440.0f);
         }},
        {"Quantize in the spectrum view puts every frame on its nearest semitone",
         prepare(0.8, kViewModeVivisonic), [] { quantizeSelectedPitch(); },
         [&] {
             const auto now = curve();
             EXPECT_EQ(now[3], 0.0f) << "a silent frame stays silent";
             int steps = 0;
             // Counts jumps between neighbouring frames. A semitone here is about 25 Hz, far over
             // the 1 Hz limit. Frame 3 is silent, so both it and frame 4, whose predecessor it is,
             // are left out; the first rise from 69 to 70 falls right there and goes uncounted.
             for (std::size_t k = 0; k < now.size(); ++k) {
                 if (k == 3) continue;
                 // Adding a half and rounding down picks the nearest semitone: 69.67 at frame 4
                 // gives 70, and 68.39 at frame 16 gives 68.
                 const double nearest = std::floor(pitchOf(bent[k]) + 0.5);
                 EXPECT_NEAR(pitchOf(now[k]), nearest, 1e-3) << k;
                 if (k > 0 && k != 4 && std::fabs(now[k] - now[k - 1]) > 1.0f) ++steps;
             }
             // With a bend of 0.8 the counted jumps are 70 to 69 at frame 10, 69 to 68 at frame
             // 16, back to 69 at frame 23 and up to 70 at frame 28. Two are enough to tell a
             // staircase from a flat line.
             EXPECT_GE(steps, 2) << "a staircase of semitones";
         }},
        {"Flatten in the spectrum view makes the curve the note's pitch",
         prepare(0.8, kViewModeVivisonic), [] { flattenSelectedPitch(); },
         [&] {
             const auto now = curve();
             // The result is 440 Hz, the frequency of pitch 69, and not the 445 Hz stored in the
             // entry. The silent frame is not given a pitch.
             for (std::size_t k = 0; k < now.size(); ++k) EXPECT_FLOAT_EQ(now[k], k == 3 ? 0.0f : 440.0f) << k;
         }},
        {"Slide up rises two semitones over the note", prepare(0.0, kViewModeVivisonic),
         [] { slideSelectedPitchUp(); },
         [&] {
             const auto now = curve();
             for (std::size_t k = 0; k < now.size(); ++k) {
                 if (k == 3) continue;
                 // The block length cancels out, leaving 69 + k/16: frame 16 is at 70 and the last
                 // frame, 31, at 70.9375. The full two semitones would be reached at the note's
                 // end, one frame past the last.
                 EXPECT_NEAR(pitchOf(now[k]), 69.0 + 2.0 * k * kBlock / (32 * kBlock), 1e-3) << k;
             }
             EXPECT_EQ(now[3], 0.0f);
         }},
        {"Slide down falls two semitones over the note", prepare(0.0, kViewModeVivisonic),
         [] { slideSelectedPitchDown(); },
         [&] {
             const auto now = curve();
             // The last frame stands at 67.0625, a sixteenth of a semitone short of the full fall
             // for the same reason as in the rise.
             EXPECT_NEAR(pitchOf(now[31]), 69.0 - 2.0 * 31 / 32, 1e-3);
         }},
        {"Vibrato: a quarter of a semitone at 10 Hz, 0.07 low", prepare(0.0, kViewModeVivisonic),
         [] { addVibratoToSelection(); },
         [&] {
             const auto now = curve();
             for (std::size_t k = 0; k < now.size(); ++k) {
                 if (k == 3) continue;
                 // Time counts from the note's start, so the sine begins at zero and frame 0 lies
                 // at 68.93. One block is 1/32 s, which moves the 10 Hz sine on by 0.3125 of a
                 // turn; frame 1 comes out near 69.16.
                 const double t = k * kBlock;
                 EXPECT_NEAR(pitchOf(now[k]), 69.0 + 0.25 * std::sin(t * 6.2831855 * 10.0) - 0.07, 1e-3) << k;
             }
         }},
        {"Flatten in the Transcription mode does nothing, not even an undo step",
         prepare(0.8, kViewModeTranscription), [] { flattenSelectedPitch(); },
         [&] { EXPECT_EQ(curve(), bent); }, false},
        {"Strip Ends takes the time before the first note and after the last", nullptr,
         [] { stripTrackEnds(); },
         [] {
             // The notes of track 0 run from 0.5 s to 6.0 s. The remaining 5.5 s are 176 blocks of
             // 1/32 s, and each note moves 0.5 s earlier, so the last one ends at 5.5 s.
             const TrackRecord& t = trackRecord(0);
             EXPECT_EQ(t.blockCount, 176u) << "5.5 s of the 8 s stay";
             ASSERT_EQ(t.noteCount, 4u);
             EXPECT_FLOAT_EQ(t.notes[0].soundStart, 0.0f);
             EXPECT_FLOAT_EQ(t.notes[3].soundEnd, 5.5f);
             // Both selections are dropped along with the stripped time.
             EXPECT_TRUE(editorState().noteSelection.empty());
             EXPECT_FALSE(editorState().timeSelection.active);
         }},
    });
}

TEST_F(TrackEditorTest, OneSelectedEntryOpensNoProgressWindowSeveralDo) {
    freshDocument();
    // One entry is quantized without a progress window. The second half of the test selects a
    // chord of three entries, and the same command then reports its progress.
    selectNoteEntry(currentTrackRecord(), 2, 0);
    quantizeSelectedPitch();
    EXPECT_TRUE(ui.progressLog().empty());
    selectNoteChord(currentTrackRecord(), 3);
    quantizeSelectedPitch();
    const auto log = ui.progressLog();
    // An ASSERT, because front() on an empty log would be undefined.
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.front().find("Quantizing pitch"), std::string::npos);
}

// Notes > Volume, and the envelopes and loudness of notes made from a velocity.
TEST_F(TrackEditorTest, VolumeCommandsScaleTheSelectedEntries) {
    // The amplitudes before the command, laid out harmonic by harmonic and frame by frame within
    // each. keep fills them and scaled walks them in the same order, so the two loops must stay
    // alike.
    std::vector<float> amplitudes;
    // Serves as the setup of the volume cases: it selects the entry the command works on and
    // records its first three harmonics.
    const auto keep = [&] {
        selectNoteEntry(currentTrackRecord(), 0, 0);
        const HarmonicGroup& g = group(0, 0, 0);
        amplitudes.clear();
        for (int h = 0; h < 3; ++h)
            for (std::int32_t f = 0; f < g.frameCount(); ++f) amplitudes.push_back(g.harmonics[h]->amplitudes[f]);
    };
    // Every amplitude of the entry's frames times the factor (held to the
    // largest a frame may have), and its loudness.
    const auto scaled = [&](double factor, std::int32_t loudness) {
        // factor and loudness are copied into the check because scaled's parameters are gone when
        // it runs; amplitudes is a reference, since setup fills it after this lambda is made.
        return [&, factor, loudness] {
            const HarmonicGroup& g = group(0, 0, 0);
            std::size_t i = 0;
            for (int h = 0; h < 3; ++h)
                for (std::int32_t f = 0; f < g.frameCount(); ++f, ++i)
                    EXPECT_NEAR(g.harmonics[h]->amplitudes[f], std::min(amplitudes[i] * factor, 1048576.0),
                                amplitudes[i] * factor * 1e-5)
                        << h << " " << f;
            // The entry's loudness starts at 1000, so 3 dB up, a factor of 1.995, gives 1995.
            EXPECT_NEAR(trackRecord(0).notes[0].chordEntries[0].amplitude, loudness, 2);
        };
    };
    // The second keep records the raised amplitudes, so the check compares with 200000 instead of
    // the document's own values. Times ten would be 2000000, which the limit holds to 1048576. The
    // stored loudness is not raised in setup and is not cut by the command: it goes from 1000 to
    // 10000.
    const auto loud = [&] {
        keep();
        HarmonicGroup& g = group(0, 0, 0);
        for (int h = 0; h < 3; ++h)
            for (std::int32_t f = 0; f < g.frameCount(); ++f) g.harmonics[h]->amplitudes[f] = 200000.0f;
        keep();
    };
    // Percentages set an absolute level: the factor brings the entry's loudness of 1000 to a share
    // of 262144, hence the division by 1000. Each halving of the percentage is a tenth of the
    // power, so 50 gives 0.1 and 25 gives 0.01. Decibels scale what is there by 10^(dB/10), so 10
    // dB is a factor of ten.
    runCases({
        {"25 % is a hundredth of full power", keep, [] { setSelectedVolume(25); },
         scaled(0.01 * 262144 / 1000, 2621)},
        {"50 % is a tenth of full power", keep, [] { setSelectedVolume(50); }, scaled(0.1 * 262144 / 1000, 26214)},
        // 10^(-log2(100 / 75)), about 0.3846.
        {"75 % is about 0.3846 of full power", keep, [] { setSelectedVolume(75); },
         scaled(0.3845585 * 262144 / 1000, 100810)},
        {"100 % is full power", keep, [] { setSelectedVolume(100); }, scaled(262.144, 262144)},
        {"3 dB boost", keep, [] { scaleSelectedVolume(3); }, scaled(1.9952623, 1995)},
        {"3 dB cut", keep, [] { scaleSelectedVolume(-3); }, scaled(0.5011872, 501)},
        {"10 dB cut", keep, [] { scaleSelectedVolume(-10); }, scaled(0.1, 100)},
        {"10 dB boost clips loud frames at the limit", loud, [] { scaleSelectedVolume(10); }, scaled(10.0, 10000)},
    });
}

TEST_F(TrackEditorTest, AVelocitysLevelIsTheShareOfFullVolumeOfItsPercentage) {
    freshDocument();
    // 64/127 is 50.39 %, whose base-2 logarithm as a share is about -0.989; ten to that power is
    // about 0.1026, just over the 0.1 of an even half.
    EXPECT_NEAR(volumeFactorForPercent(100.0f * 64 / 127), 0.1027, 0.0005);
    EXPECT_FLOAT_EQ(volumeFactorForPercent(100.0f), 1.0f);
    NoteRecord& note = trackRecord(0).notes[0];
    HarmonicGroup& g = *note.chordEntries[0].envelope;
    // A fundamental of 0 marks a frame as silent, and those are the frames the recompute fills.
    // Clearing the curve makes it write all of them, with the entry's 220 Hz as their fundamental.
    std::fill(g.fundamental.begin(), g.fundamental.end(), 0.0f);
    recomputeEntryEnvelopes(note, 0, true, 127);
    for (std::int32_t f = 0; f < g.frameCount(); ++f) {
        EXPECT_FLOAT_EQ(g.fundamental[static_cast<std::size_t>(f)], 220.0f);
        // The fundamental of a filled frame is full volume times the
        // velocity's share: 127 gives the whole of it, the level that plays
        // and is written back at velocity 127 (not the largest a harmonic
        // may have, four times that, which every velocity above about 32
        // would write back as 127).
        EXPECT_FLOAT_EQ(g.harmonics[0]->amplitudes[f], fullVolumeAmplitude);
    }
    // The upper harmonics count too: the expected sum is 262674, and the tolerance of 400 is
    // smaller than the 530 they add, so a loudness taken from the first harmonic alone would fail.
    recomputeNoteLoudness(note);
    EXPECT_NEAR(note.chordEntries[0].amplitude, 262144 + 200 + 300 + 2 * 15, 400)
        << "the group's level in its first half second";
    // Velocity 64 fills at about a tenth of it.
    std::fill(g.fundamental.begin(), g.fundamental.end(), 0.0f);
    // The curve was cleared again just before, since the previous call had filled it and the
    // frames would no longer count as silent.
    recomputeEntryEnvelopes(note, 0, true, 64);
    EXPECT_NEAR(g.harmonics[0]->amplitudes[0], volumeFactorForPercent(100.0f * 64 / 127) * fullVolumeAmplitude, 1.0f);
    // With 255 the silent frames take their neighbour's level.
    g.fundamental[0] = 0.0f;
    // Frame 0 has no predecessor and takes its level from frame 1. Frame 5 takes it from frame 4
    // and not from frame 6, which still holds the velocity 64 level of about 26900.
    g.fundamental[5] = 0.0f;
    g.harmonics[0]->amplitudes[1] = 777.0f;
    g.harmonics[0]->amplitudes[4] = 555.0f;
    recomputeEntryEnvelopes(note, 0, true, 255);
    EXPECT_FLOAT_EQ(g.harmonics[0]->amplitudes[0], 777.0f);
    EXPECT_FLOAT_EQ(g.harmonics[0]->amplitudes[5], 555.0f);
    EXPECT_FLOAT_EQ(g.fundamental[5], 220.0f);
}

// The timing commands on note 2 (2.5-3.5 s).
TEST_F(TrackEditorTest, TimingCommandsRewriteTheFrameValuesOfTheSelectedNotes) {
    const auto select = [] { selectNoteEntry(currentTrackRecord(), 2, 0); };
    // The time selection covers the note exactly, and the note is one second long, so the time k *
    // kBlock of a frame is also its fraction of the way through the selection. The formulas for
    // accelerando and ritenuto rely on this.
    const auto overNote = [] {
        selectNoteEntry(currentTrackRecord(), 2, 0);
        setTimeSelection(2.5, 3.5);
    };
    // Builds a check from a formula for the value of frame k. The formula is captured by value
    // because the argument is a temporary that is gone when the check runs.
    const auto frames = [](const std::function<double(int)>& expected) {
        return [expected] {
            const HarmonicGroup& g = group(0, 2, 0);
            for (std::int32_t k = 0; k < g.frameCount(); ++k)
                EXPECT_NEAR(groupFrameMark(&g, k), expected(k), 1e-6) << k;
            // Speed lives in the frame values alone; the note keeps its place and length on the
            // track.
            EXPECT_FLOAT_EQ(trackRecord(0).notes[2].soundStart, 2.5f) << "no note moves";
            EXPECT_FLOAT_EQ(trackRecord(0).notes[2].soundEnd, 3.5f);
        };
    };
    // The percentage changes the time each frame stands for, not the speed itself: 10 % faster is
    // 1/1.1 of the block, or -9.0907 %, while 10 % slower is simply +10. In the accelerando case
    // frame 16 is halfway and gets 0.75 of the block, and frame 31 about 0.516.
    runCases({
        {"speed up by 10 %", select, [] { changeSelectedSpeed(-9.0907); },
         frames([](int) { return kBlock * (1.0 - 0.090907); })},
        {"speed up twice is speed up once",
         [] {
             // The command has already run once when the case starts. The same result after a
             // second run shows that the value is computed from the block and not from the frame's
             // present value; compounding would give about 0.826 of the block.
             selectNoteEntry(currentTrackRecord(), 2, 0);
             changeSelectedSpeed(-9.0907);
         },
         [] { changeSelectedSpeed(-9.0907); },
         frames([](int) { return kBlock * (1.0 - 0.090907); })},
        {"slow down by 10 %", select, [] { changeSelectedSpeed(10.0); }, frames([](int) { return kBlock * 1.1; })},
        {"double speed", select, [] { changeSelectedSpeed(-50.0); }, frames([](int) { return kBlock / 2; })},
        {"halve speed", select, [] { changeSelectedSpeed(100.0); }, frames([](int) { return kBlock * 2; })},
        {"original speed after halving",
         [] {
             selectNoteEntry(currentTrackRecord(), 2, 0);
             changeSelectedSpeed(100.0);
         },
         [] { restoreOriginalSpeed(100.0); }, frames([](int) { return kBlock; })},
        {"accelerando towards half the block at the selection's end", overNote, [] { applyAccelerando(-50.0); },
         frames([](int k) { return kBlock * (1.0 - 0.5 * k * kBlock); })},
        {"decelerando towards twice the block", overNote, [] { applyAccelerando(100.0); },
         frames([](int k) { return kBlock * (1.0 + k * kBlock); })},
        {"ritenuto: twice the block in the middle, the block at the ends", overNote, [] { applyRitenuto(100.0); },
         frames([](int k) {
             // x is a tent that rises from 0 to 0.5 at the middle and falls again, so the exponent
             // goes from 0 to 1 and back. Frame 8 gets 2^0.5, about 1.414 blocks, frame 16 two
             // blocks, and frame 31 about 1.044, as it lies one block before the end.
             const double a = k * kBlock;
             const double x = a < 0.5 ? a : 1.0 - a;
             return kBlock * std::pow(2.0, x * 2.0);
         })},
    });
}

// Tracks: removing, moving and copying notes, creating.
TEST_F(TrackEditorTest, TrackCommandsKeepTheTracksTheirNotesAndBarsInStep) {
    runCases({
        {"removing track 0 of two makes the other current", nullptr, [] { removeTrackWithUndo(0, true); },
         [] {
             // The remaining track moves into place 0 and is known by its two notes; the removed
             // one had four.
             ASSERT_EQ(trackDocument().trackCount, 1u);
             EXPECT_EQ(trackDocument().currentTrack, 0u);
             EXPECT_EQ(trackRecord(0).noteCount, 2u);
             EXPECT_FLOAT_EQ(trackRecord(0).notes[1].soundStart, 4.0f);
         }},
        {"deleting the selected tracks when all are selected leaves one",
         [] { trackDocument().trackSelected[0] = trackDocument().trackSelected[1] = 1; },
         [] { deleteSelectedTracks(); }, [] { EXPECT_EQ(trackDocument().trackCount, 1u); }},
        {"moving notes with no other track selected makes a track for them", [] { selectChord(2); },
         [] { moveNotesToTrack(false); },
         [] {
             // The new track is put directly after the one the notes come from, so the former
             // track 1 is now track 2. It takes over the bars and the bar-following flag and is
             // long enough for the source's 8 seconds.
             ASSERT_EQ(trackDocument().trackCount, 3u);
             const TrackRecord& made = trackRecord(1);
             EXPECT_EQ(std::u16string(made.instrumentName), u"Piano");
             EXPECT_EQ(made.flags & kTrackFollowsReferenceBars, trackRecord(0).flags & kTrackFollowsReferenceBars);
             EXPECT_GE(made.blockCount * made.blockDuration, 8.0 - 1e-6);
             ASSERT_EQ(made.barCount, 4u);
             EXPECT_FLOAT_EQ(made.barEndTimes[3], 8.0f);
             ASSERT_EQ(made.noteCount, 1u);
             EXPECT_FLOAT_EQ(made.notes[0].soundStart, 2.5f);
             // Tracks must not share a harmonic group, or a command on one track would change the
             // sound of the other.
             EXPECT_NE(made.notes[0].chordEntries[0].envelope, trackRecord(0).notes[0].chordEntries[0].envelope);
             EXPECT_EQ(trackDocument().trackSelected[1], 1);
             EXPECT_EQ(trackRecord(0).noteCount, 3u);
             EXPECT_EQ(noteStartingAt(0, 2.5f), -1) << "moved away";
             EXPECT_EQ(trackRecord(2).noteCount, 2u) << "the second track moved up one place";
         }},
        {"copying a chord with three selected entries inserts it once",
         [] {
             // Track 1 is selected as well, which makes it the target, so no new track is created.
             // Passing true to the command copies; false moves.
             selectChord(3);
             trackDocument().trackSelected[1] = 1;
         },
         [] { moveNotesToTrack(true); },
         [] {
             ASSERT_EQ(trackRecord(1).noteCount, 3u);
             const std::int32_t copied = noteStartingAt(1, 4.0f);
             ASSERT_GE(copied, 0);
             // Three selected entries belong to one note. Inserting once for each entry would
             // leave three chords here instead of one.
             int chords = 0;
             for (std::uint32_t i = 0; i < trackRecord(1).noteCount; ++i)
                 if (trackRecord(1).notes[i].chordEntryCount == 3) ++chords;
             EXPECT_EQ(chords, 1);
             EXPECT_EQ(trackRecord(0).noteCount, 4u) << "a copy keeps the notes";
             EXPECT_EQ(editorState().noteSelection.size(), 3u) << "and their selection";
         }},
        {"a created track with bars takes the reference track's bar count at the song's tempo", nullptr,
         [] { createNewTrack(2, true, false, true, kNewTrackCreateMode); },
         [] {
             ASSERT_EQ(trackDocument().trackCount, 3u);
             EXPECT_EQ(trackDocument().currentTrack, 2u);
             const TrackRecord& t = trackRecord(2);
             // The length covers four bars of 2 s, but the bar table holds just one end, at 2 s.
             // Lengths are whole numbers of blocks, hence a tolerance of one block.
             EXPECT_NEAR(t.blockCount * t.blockDuration, 8.0, t.blockDuration);
             ASSERT_EQ(t.barCount, 1u);
             EXPECT_NEAR(t.barEndTimes[0], 2.0, t.blockDuration);
             EXPECT_EQ(t.tempFileNumber, kNoTempFiles);
             EXPECT_NE(t.flags & kTrackFollowsReferenceBars, 0) << "as the other tracks";
         }},
    });
}

TEST_F(TrackEditorTest, TheLastTrackIsNeverRemovedAndSwitchingKeepsAPointAtTheStartBar) {
    freshDocument();
    // Both tracks have bars of 2 s, so 2.5 s is bar position 1.25 on each and the point keeps its
    // time. The length of the selection is not carried over to the other track.
    setTimeSelection(2.5, 3.5);
    editorState().timeSelection.active = true;
    ASSERT_TRUE(selectTrack(1, false));
    const TimeSelection& ts = editorState().timeSelection;
    EXPECT_TRUE(ts.active);
    EXPECT_NEAR(ts.start, 2.5, 1e-4);
    EXPECT_FLOAT_EQ(ts.end, ts.start) << "a point";
    EXPECT_TRUE(editorState().noteSelection.empty());
    // The first removal leaves a single track, so the second call meets the limit and must return
    // false with the track still there.
    ASSERT_TRUE(removeTrackWithUndo(0, false));
    EXPECT_FALSE(removeTrackWithUndo(0, false)) << "the only track stays";
    EXPECT_EQ(trackDocument().trackCount, 1u);
}

TEST_F(TrackEditorTest, AFirstTrackWithBarsIsThirtyBarsOfBlankTimeAtTheDefaultTempo) {
    // Run without freshDocument(), so there is no reference track to take a length from. Thirty
    // bars of four beats at 120 beats a minute are 30 * 2 s = 60 s.
    ASSERT_TRUE(createNewTrack(0, true, false, true, kNewTrackCreateMode));
    const TrackRecord& t = trackRecord(0);
    ASSERT_GT(t.blockDuration, 0.0);
    EXPECT_NEAR(t.blockCount * t.blockDuration, 60.0, t.blockDuration);
    ASSERT_EQ(t.barCount, 1u);
    EXPECT_NEAR(t.barEndTimes[0], 2.0, t.blockDuration);
    EXPECT_FALSE(canUndo()) << "an empty document has no step to go back to";
}

TEST_F(TrackEditorTest, TheThirtyThirdTrackIsRefusedWithItsMessage) {
    // The tracks are added by the fixture and not by the command under test, so the count stands
    // exactly at the limit when createNewTrack is called. The unchanged count afterwards shows
    // that the refusal comes before a track is added.
    for (std::uint32_t i = 0; i < kMaxTracks; ++i) addTrack(i);
    EXPECT_FALSE(createNewTrack(kMaxTracks, false, false, true, -1));
    EXPECT_TRUE(ui.sawText("Sorry, the maximum number of tracks supported by this version of Cantorixon has been reached."));
    EXPECT_EQ(trackDocument().trackCount, kMaxTracks);
}

// Notes > Insert Bar and the note fill.
TEST_F(TrackEditorTest, InsertBarOpensBarsOfSilenceAtTheSelectionsBar) {
    // Start and end are equal, so the selection is a point; insertBar uses it to choose the bar.
    const auto at = [](float seconds) {
        return [seconds] {
            setTimeSelection(seconds, seconds);
            editorState().timeSelection.active = true;
        };
    };
    const auto bars = [](std::uint32_t track, std::vector<float> ends) {
        const TrackRecord& t = trackRecord(track);
        // The sizes are compared first, as the loop would otherwise read past the track's own bar
        // ends.
        ASSERT_EQ(t.barCount, ends.size());
        for (std::size_t i = 0; i < ends.size(); ++i) EXPECT_NEAR(t.barEndTimes[i], ends[i], 1e-4) << i;
    };
    // With bars of 2 s a time is half as large as a bar position. 4.02 s is position 2.01, past
    // barline 2, so the insertion moves on to position 3, at 6 s; 4.0 s lies on the barline and is
    // used as it is. The bar ends come out as 2 to 10 in either case, so it is the note at 4 s
    // that shows where the bar went.
    runCases({
        {"at bar position 2.01 the bar goes in at bar 3", at(4.02f), [] { insertBar(1, kInsertInCurrentTrack, false); },
         [&] {
             EXPECT_EQ(trackRecord(0).blockCount, 320u) << "2 s of blank time";
             bars(0, {2, 4, 6, 8, 10});
             EXPECT_FLOAT_EQ(trackRecord(0).notes[3].soundStart, 4.0f) << "before the new bar";
             EXPECT_EQ(trackRecord(1).blockCount, 256u) << "the other track stays";
         }},
        {"at bar position 2.0 it goes in at bar 2", at(4.0f), [] { insertBar(1, kInsertInCurrentTrack, false); },
         [&] {
             bars(0, {2, 4, 6, 8, 10});
             // The new bar opens at 4 s, so the note that ran from 4 s to 6 s is pushed a whole
             // bar later with its length kept.
             EXPECT_FLOAT_EQ(trackRecord(0).notes[3].soundStart, 6.0f) << "moved by the song's growth";
             EXPECT_FLOAT_EQ(trackRecord(0).notes[3].soundEnd, 8.0f);
         }},
        {"with nothing selected the bar is appended after the last", nullptr,
         [] { insertBar(1, kInsertInCurrentTrack, false); },
         [&] {
             bars(0, {2, 4, 6, 8, 10});
             // The bar was added at 8 s, after every note, so none moves.
             EXPECT_FLOAT_EQ(trackRecord(0).notes[3].soundStart, 4.0f);
         }},
        {"in all tracks", at(4.0f), [] { insertBar(1, kInsertInAllTracks, false); },
         [&] {
             EXPECT_EQ(trackRecord(0).blockCount, 320u);
             EXPECT_EQ(trackRecord(1).blockCount, 320u);
             bars(1, {2, 4, 6, 8, 10});
             // The command works through both tracks but leaves the current one as it was.
             EXPECT_EQ(trackDocument().currentTrack, 0u);
         }},
        {"filled with a note on every beat", at(4.0f), [] { insertBar(1, kInsertInCurrentTrack, true); },
         [&] {
             const TrackRecord& t = trackRecord(0);
             // The new bar spans 4 s to 6 s, and at 120 beats a minute its four beats last 0.5 s
             // each. The note formerly at 4 s has moved to 6 s and is not found by these look-ups;
             // together with the four old notes that makes eight.
             for (int j = 0; j < 4; ++j) {
                 const std::int32_t n = noteStartingAt(0, 4.0f + 0.5f * static_cast<float>(j));
                 ASSERT_GE(n, 0) << j;
                 EXPECT_FLOAT_EQ(t.notes[n].soundEnd - t.notes[n].soundStart, 0.5f) << j;
                 EXPECT_EQ(t.notes[n].chordEntries[0].pitch, 71) << "the middle of the treble staff";
                 EXPECT_NE(t.notes[n].chordEntries[0].envelope, nullptr);
             }
             EXPECT_EQ(t.noteCount, 8u);
         }},
        {"in the spectrum view nothing happens", [] { setViewMode(kViewModeVivisonic); },
         [] { EXPECT_FALSE(insertBar(1, kInsertInCurrentTrack, false)); }, [] {}, false},
    });
}

TEST_F(TrackEditorTest, FillingEightSecondsAtOneHundredTwentyWritesSixteenHalfSecondNotes) {
    freshDocument();
    // Track 2 is filled while track 0 is current, which shows that the fill goes by the index it
    // is given and puts the current track back or leaves it alone.
    addTrack(2);
    ASSERT_TRUE(fillTimeWithNotes(2, 0.0, 8.0, false));
    const TrackRecord& t = trackRecord(2);
    ASSERT_EQ(t.noteCount, 16u);
    // The notes adjoin without a gap: each end, 0.5 * (i + 1), is the next start, and the last one
    // ends at 8 s.
    for (std::uint32_t i = 0; i < 16; ++i) {
        EXPECT_FLOAT_EQ(t.notes[i].soundStart, 0.5f * static_cast<float>(i)) << i;
        EXPECT_FLOAT_EQ(t.notes[i].soundEnd, 0.5f * static_cast<float>(i + 1)) << i;
    }
    EXPECT_EQ(trackDocument().currentTrack, 0u) << "the current track stays";
}

// Split, join and chord-entry delete.
TEST_F(TrackEditorTest, SplitAndJoinCutAndMergeNotesAndTheirGroups) {
    // The pointer over note 2, `blocks` after its start.
    const auto pointerAt = [](int blocks) {
        // Places the pointer through the view state the command reads: the note hovered over and
        // an x position. mouseX is a whole number, so the position is rounded to the nearest
        // pixel.
        return [blocks] {
            selectNoteEntry(currentTrackRecord(), 2, 0);
            waveViewLayout().timeScale = 100.0f;
            waveViewPointerState().hoverNote.note = 2;
            waveViewLayout().mouseX = static_cast<int>(std::lround(timeToContentX(2.5 + blocks * kBlock)));
        };
    };
    runCases({
        {"into two at the pointer three blocks after the start", pointerAt(3), [] { splitSelectedNote(2); },
         [] {
             // Three blocks of 1/32 s are 0.09375 s, so the cut lies at 2.59375 s, and the 32
             // frames divide into 3 and 29.
             const TrackRecord& t = trackRecord(0);
             ASSERT_EQ(t.noteCount, 5u);
             EXPECT_FLOAT_EQ(t.notes[2].soundEnd, 2.59375f);
             EXPECT_FLOAT_EQ(t.notes[3].soundStart, 2.59375f);
             EXPECT_FLOAT_EQ(t.notes[3].soundEnd, 3.5f);
             // The second part's group holds the frames after the cut.
             const HarmonicGroup& part = group(0, 3, 0);
             EXPECT_EQ(part.frameCount(), 29);
             // The second harmonic of a note in this document holds 200 plus the frame number. 203
             // in the first place therefore proves that the part starts with old frame 3.
             EXPECT_FLOAT_EQ(part.harmonics[1]->amplitudes[0], 200.0f + 3.0f);
             EXPECT_EQ(group(0, 2, 0).frameCount(), 3) << "the first part keeps its own frames";
             EXPECT_TRUE(isNoteSelectedInCurrentTrack(currentTrackRecord(), 3));
         }},
        {"into two with the pointer two blocks after the start: in the middle", pointerAt(2),
         [] { splitSelectedNote(2); },
         [] {
             // Two blocks would be too short a first part, so the pointer is passed over and the
             // note is halved at 3.0 s. Three blocks, as in the case before, are accepted.
             EXPECT_FLOAT_EQ(trackRecord(0).notes[2].soundEnd, 3.0f);
             EXPECT_FLOAT_EQ(trackRecord(0).notes[3].soundStart, 3.0f);
         }},
        {"into three: equal parts", [] { selectNoteEntry(currentTrackRecord(), 2, 0); }, [] { splitSelectedNote(3); },
         [] {
             const TrackRecord& t = trackRecord(0);
             ASSERT_EQ(t.noteCount, 6u);
             // A third of 32 frames is 10.67, so the cuts can't lie exactly on thirds. The nearest
             // blocks are 11 and 21, at 2.84375 s and 3.15625 s, each about 0.0104 s off and
             // within the half block allowed; cutting at block 10 would be 0.0208 s off and fail.
             EXPECT_NEAR(t.notes[3].soundStart, 2.5 + 1.0 / 3, kBlock / 2);
             EXPECT_NEAR(t.notes[4].soundStart, 2.5 + 2.0 / 3, kBlock / 2);
         }},
        {"into four on a note of eight blocks: nothing is cut, the undo step stays",
         [] {
             // 0.25 s is eight blocks, and a quarter of that is two, the length already refused
             // above. The step is saved before this is found out, so the case keeps the default
             // savesStep.
             addNote(0, 6.5f, 6.75f, 1);
             selectNoteEntry(currentTrackRecord(), 4, 0);
         },
         [] { splitSelectedNote(4); }, [] { EXPECT_EQ(trackRecord(0).noteCount, 5u); }},
        {"with two selected entries nothing happens", [] { selectChord(1); }, [] { splitSelectedNote(2); },
         [] { EXPECT_EQ(trackRecord(0).noteCount, 4u); }, false},
        {"joining notes 1.5 s apart does nothing",
         [] {
             // Note 0 ends at 1.0 s and note 2 starts at 2.5 s; note 1 between them is not
             // selected and doesn't bridge the gap. Refusing happens before an undo step.
             selectNoteEntry(currentTrackRecord(), 0, 0);
             selectNoteEntry(currentTrackRecord(), 2, 0);
         },
         [] { joinSelectedNotes(); }, [] { EXPECT_EQ(trackRecord(0).noteCount, 4u); }, false},
        {"joining three notes makes one, its group bridging the gap with silence",
         [] {
             // Notes 0 and 1 touch at 1.0 s, and between notes 1 and 2 there is 0.5 s, a gap the
             // command accepts.
             selectNoteEntry(currentTrackRecord(), 0, 0);
             selectNoteEntry(currentTrackRecord(), 1, 0);
             selectNoteEntry(currentTrackRecord(), 2, 0);
         },
         [] { joinSelectedNotes(); },
         [] {
             const TrackRecord& t = trackRecord(0);
             ASSERT_EQ(t.noteCount, 2u);
             EXPECT_FLOAT_EQ(t.notes[0].soundStart, 0.5f);
             EXPECT_FLOAT_EQ(t.notes[0].soundEnd, 3.5f);
             const HarmonicGroup& g = group(0, 0, 0);
             // From 0.5 s to 3.5 s are 3 s, or 96 frames: 16 of the first note, 32 of the second,
             // 16 of gap and 32 of the third.
             ASSERT_EQ(g.frameCount(), 96);
             // Frames 16..47 are the second note's, 48..63 the silent gap,
             // 64..95 the third note's.
             EXPECT_FLOAT_EQ(g.harmonics[0]->amplitudes[16], 100.0f);
             EXPECT_FLOAT_EQ(g.harmonics[2]->amplitudes[50], 0.0f);
             // The gap is silent by its amplitudes alone. Its fundamental carries on the last
             // value of the note before, so these frames are not the zero-frequency kind that a
             // recompute would fill.
             EXPECT_FLOAT_EQ(g.fundamental[50], g.fundamental[47]);
             EXPECT_FLOAT_EQ(g.harmonics[0]->amplitudes[64], 100.0f);
             EXPECT_FLOAT_EQ(g.harmonics[0]->amplitudes[95], 131.0f);
             EXPECT_EQ(editorState().noteSelection.size(), 1u);
         }},
        {"deleting a note's only entry deletes it and moves the later selections down",
         [] {
             // Removing note 2 turns note 3 into note 2, so the selection still waiting to be
             // deleted has to move down with it or it would point at a note that no longer exists.
             selectNoteEntry(currentTrackRecord(), 2, 0);
             selectNoteEntry(currentTrackRecord(), 3, 1);
         },
         [] { deleteEditSelection(false); },
         [] {
             const TrackRecord& t = trackRecord(0);
             ASSERT_EQ(t.noteCount, 3u);
             EXPECT_EQ(t.notes[2].chordEntryCount, 2) << "the chord lost its selected entry";
             // Entry 1 of the three is gone, and the former entry 2 at 660 Hz has taken its place.
             EXPECT_FLOAT_EQ(t.notes[2].chordEntries[1].frequency, 660.0f);
         }},
    });
}

TEST_F(TrackEditorTest, DeletingAChordEntryMovesTheSelectionOfTheLaterEntries) {
    freshDocument();
    // Entries 0 and 2 of the chord are selected. Deleting entry 0 removes its own selection and
    // turns {3, 2} into {3, 1}, which still means the same sounding note.
    selectNoteEntry(currentTrackRecord(), 3, 0);
    selectNoteEntry(currentTrackRecord(), 3, 2);
    deleteChordEntry(3, 0, true);
    EXPECT_EQ(trackRecord(0).notes[3].chordEntryCount, 2);
    EXPECT_EQ(editorState().noteSelection, (std::vector<NoteSelectionEntry>{{3, 1}}));
    // The higher index goes first; after it the chord has one entry left, at index 0.
    deleteChordEntry(3, 1, true);
    deleteChordEntry(3, 0, true);
    EXPECT_EQ(trackRecord(0).noteCount, 3u) << "the last entry takes the note with it";
    EXPECT_TRUE(editorState().noteSelection.empty());
}

// Barlines of the following tracks, instruments, keys and transposing.
TEST_F(TrackEditorTest, PropagationCopiesTheBarsFromABarOnAndDropsTheirCloseTail) {
    freshDocument();
    TrackRecord& source = trackRecord(1);
    // The second bar is 0.25 s longer than before, which shifts the later barlines by the same
    // amount.
    const float moved[] = {2.0f, 4.25f, 6.25f, 8.25f};
    std::copy(std::begin(moved), std::end(moved), source.barEndTimes);
    // A following track of whole-bar notes on the new bars, with a bar end
    // 0.15 s after the last one; the first track follows no bars.
    trackRecord(0).flags &= static_cast<TrackFlags>(~kTrackFollowsReferenceBars);
    // The follower is 272 blocks or 8.5 s long, so its extra bar end at 8.4 s lies inside the
    // track. The copied last bar ends at 8.25 s, which leaves the 0.15 s tail.
    addTrack(2);
    TrackRecord& follower = trackRecord(2);
    follower.flags |= kTrackFollowsReferenceBars;
    follower.blockCount = 272;
    follower.barCount = 5;
    follower.barEndTimes[4] = 8.4f;
    float start = 0.0f;
    for (float end : moved) {
        addNote(2, start, end, 1);
        start = end;
    }
    // The first argument is the track the bars come from, the second the bar from which they are
    // copied.
    propagateBarlines(1, 1);
    ASSERT_EQ(follower.barCount, 4u) << "the bar end 0.15 s after the copied last one goes";
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(follower.barEndTimes[i], moved[i]) << i;
    EXPECT_FLOAT_EQ(trackRecord(0).barEndTimes[1], 4.0f) << "a track that does not follow keeps its bars";
    EXPECT_EQ(trackDocument().currentTrack, 0u);
}

TEST_F(TrackEditorTest, AnInstrumentWritesTheKeyForItsTransposition) {
    freshDocument();
    // False means that nothing was changed, as the track already has this instrument.
    EXPECT_FALSE(setTrackInstrument(u"Piano", true)) << "its own instrument changes nothing";
    ASSERT_TRUE(setTrackInstrument(u"Trumpet", false));
    EXPECT_EQ(std::u16string(trackRecord(0).instrumentName), u"Trumpet");
    EXPECT_EQ(trackRecord(0).keySignature, 0) << "no key chosen: the key byte stays";
    // From here on a key counts as chosen, and a change of instrument rewrites it. The key byte
    // counts sharps upwards and flats downwards. A trumpet is written a whole tone above its
    // sound, which is two steps of that count: written 0 sounds as -2 and, further down, concert 0
    // is written as 2.
    trackDocument().keySignatureSet = true;
    ASSERT_TRUE(setTrackInstrument(u"Piano", false));
    EXPECT_EQ(trackRecord(0).keySignature, -2) << "a trumpet's written C sounds B flat";
    ASSERT_TRUE(setTrackInstrument(u"Trumpet", false));
    EXPECT_EQ(trackRecord(0).keySignature, 0) << "and back";
    ASSERT_TRUE(setTrackInstrument(u"Piano", false));
    setKeySignature(0, 0);
    ASSERT_TRUE(setTrackInstrument(u"Trumpet", false));
    EXPECT_EQ(trackRecord(0).keySignature, 2) << "a trumpet reads D for concert C";
}

TEST_F(TrackEditorTest, TransposingAnOctaveLeavesTheEntriesItWouldTakeTooHigh) {
    freshDocument();
    NoteRecord& high = trackRecord(0).notes[3];
    // An octave up would take this entry to 3000 Hz. The entry is then skipped as a whole: neither
    // its frequency nor its curve may change, so the curve is copied here for comparison.
    high.chordEntries[2].frequency = 1500.0f;
    const std::vector<float> curve = high.chordEntries[2].envelope->fundamental;
    // Empties the recorded messages, so the log read below holds those of the transposing alone.
    ui.clear();
    transposeTrackPitches(0, 12);
    // A progress bar over the track's notes.
    const std::vector<std::string> progress = ui.progressLog();
    const std::uint32_t notes = trackRecord(0).noteCount;
    // One message opens the window, one sets it to 0, one follows each note and one closes it: 4 +
    // 3 = 7. The size is asserted before the log is indexed.
    ASSERT_EQ(progress.size(), notes + 3u);
    EXPECT_EQ(progress.front(), "show:Adjusting pitch");
    EXPECT_EQ(progress[1], "update:0");
    // Whole-number division: with four notes the first one brings the bar to 25 and the fourth to
    // 100.
    EXPECT_EQ(progress[2], "update:" + std::to_string(100 / notes));
    EXPECT_EQ(progress[notes + 1], "update:100");
    EXPECT_EQ(progress.back(), "close");
    // Twelve semitones double the frequency, 220 Hz to 440 Hz, and the pitch number, the stored
    // frequency and the curve have to move together.
    EXPECT_FLOAT_EQ(trackRecord(0).notes[0].chordEntries[0].frequency, 440.0f);
    EXPECT_EQ(trackRecord(0).notes[0].chordEntries[0].pitch, 69);
    EXPECT_NEAR(group(0, 0, 0).fundamental[0], 440.0f, 0.01f);
    EXPECT_FLOAT_EQ(trackRecord(0).notes[3].chordEntries[2].frequency, 1500.0f);
    EXPECT_EQ(trackRecord(0).notes[3].chordEntries[2].envelope->fundamental, curve);
}

TEST_F(TrackEditorTest, ATimeSignatureChangeIsOneUndoStep) {
    // The ring was emptied for the fresh document and there is no setup, so a count of 1 is
    // exactly the step this command saved.
    runCases({{"4/4 to 3/4", nullptr, [] { changeTimeSignature(3, 4, false); },
               [] {
                   EXPECT_EQ(documentTiming().timeSignature.numerator, 3);
                   EXPECT_EQ(trackUndoRing().count, 1);
               }}});
}

}  // namespace
}  // namespace cx
