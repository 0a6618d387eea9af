// The bar container on laid barlines: notes tied across barlines become one
// object holding every bar's values, empty voices get whole-bar rests that
// merge into one entry, bars rebuilt from the stored values write back what
// they read, and the clean-bar search finds bars where every voice is in step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "rhythm/bar_container.h"
#include "rhythm/barline_list.h"
#include "rhythm/notation_builder.h"
#include "rhythm/rhythm_reanalysis.h"
#include "tests/rhythm/rhythm_track_fixture.h"

namespace cx::test {
namespace {

constexpr double kBeat = 0.6;  // 4/4 at 100 beats a minute
constexpr double kBar = 4 * kBeat;

class BarContainerTest : public RhythmTrackTest {
protected:
    void SetUp() override {
        RhythmTrackTest::SetUp();
        getNotationBuilder()->resetForTimeSignature(4, 4);
    }

    // A note from beat a to beat b (counted from the first bar), ending just
    // before b.
    static std::uint32_t note(double a, double b, int voice = 0, int pitch = 60) {
        return addNote(a * kBeat, b * kBeat - 0.005, 0, voice, pitch);
    }
    // Notates bars first..last and writes them into the note records.
    static void notate(std::uint32_t first, std::uint32_t last) {
        getBarlineList().refresh(currentTrackRecord());
        for (std::uint32_t b = first; b <= last; ++b) analyseBar(b, {currentTrackRecord(), signature()});
        getBarContainer().updateBars(first, last, false, {currentTrackRecord(), signature()});
    }
    // The stored values of a note as "code.dots@bar", ties joined by "~".
    static std::string values(std::uint32_t i) {
        const NoteRecord& n = track().notes[i];
        std::string out;
        for (int k = 0; k < n.noteValueCount; ++k) {
            if (k > 0) out += "~";
            out += std::to_string(n.noteValues[k].valueCode) + "." + std::to_string(n.noteValues[k].dots) + "@" +
                   std::to_string(n.noteValues[k].bar);
        }
        return out;
    }
    // Its rests as "code@bar" or "Wn@bar" for a run of n whole bars.
    static std::string rests(std::uint32_t i) {
        const NoteRecord& n = track().notes[i];
        std::string out;
        for (int k = 0; k < n.extraNoteValueCount; ++k) {
            const NoteValueEntry& e = n.extraNoteValues[k];
            if (!out.empty()) out += " ";
            out += (e.beamOrBars != 0 ? "W" + std::to_string(e.beamOrBars) : std::to_string(e.valueCode)) + "@" +
                   std::to_string(e.bar);
        }
        return out;
    }
    static bool barListsNote(std::uint32_t bar, std::uint32_t noteIndex) {
        for (const auto& n : getBarContainer().bar(bar)->notations) {
            int index = -1;
            n->getNoteIndex(index);
            if (n->isNote() != 0 && index == static_cast<int>(noteIndex)) return true;
        }
        return false;
    }
};

TEST_F(BarContainerTest, ANoteAcrossBarlinesIsOneObjectWithEveryBarsValues) {
    layBars(0.0, kBar, 8);
    note(0, 12);                        // bars 0-2
    const std::uint32_t held = note(14, 26);  // beat 3 of bar 3 to beat 3 of bar 6
    note(26, 32);
    notate(0, 7);
    EXPECT_EQ(values(held), "6.0@3~7.0@4~7.0@5~6.0@6");
    EXPECT_TRUE(barListsNote(3, held));
    EXPECT_FALSE(barListsNote(6, held));
    EXPECT_EQ(values(0), "7.0@0~7.0@1~7.0@2");
    // The rest in bar 3 stands before the held note.
    EXPECT_EQ(rests(held), "6@3");
}

TEST_F(BarContainerTest, EmptyBarsOfAVoiceBecomeOneWholeBarRestEntry) {
    layBars(0.0, kBar, 6);
    note(4, 8);                          // bar 1
    const std::uint32_t next = note(16, 20);  // bar 4
    notate(0, 5);
    EXPECT_EQ(rests(next), "W2@2");
    EXPECT_EQ(rests(0), "W1@0");
    EXPECT_EQ(values(0), "7.0@1");
    // Read back bar by bar and written again, the run keeps its length.
    getBarContainer().rebuild({currentTrackRecord(), documentTiming().timeSignature});
    getBarContainer().updateBars(0, 5, false, {currentTrackRecord(), signature()});
    EXPECT_EQ(rests(next), "W2@2");
    EXPECT_EQ(rests(0), "W1@0");
}

TEST_F(BarContainerTest, ARunOfWholeBarsSurvivesRenotatingItsMiddle) {
    layBars(0.0, kBar, 7);
    note(0, 4);
    const std::uint32_t next = note(24, 28);  // bar 6
    notate(0, 6);
    ASSERT_EQ(rests(next), "W5@1");
    auto* mark = static_cast<std::uint8_t*>(std::malloc(8));
    track().notes[next].extraNoteValues[0].symbolBytes = mark;
    // Bars 2 and 3 again: the run is cut around them, they add their own
    // whole-bar rests, and the pieces merge back into one entry that keeps
    // the attachment.
    notate(2, 3);
    EXPECT_EQ(rests(next), "W5@1");
    EXPECT_EQ(track().notes[next].extraNoteValues[0].symbolBytes, mark);
    EXPECT_EQ(track().notes[next].extraNoteValues[1].symbolBytes, nullptr);
}

TEST_F(BarContainerTest, ANoteEndingOnTheBarlineLeavesNoRestBehind) {
    layBars(0.0, kBar, 4);
    note(0, 2);
    const std::uint32_t tied = note(2, 8);  // ends on barline 1
    const std::uint32_t last = note(12, 16);
    // The tied note's bar 1 ends with it; bar 2 is empty and gets its
    // whole-bar rest, attached to the note in bar 3.
    notate(0, 3);
    EXPECT_EQ(values(tied), "6.0@0~7.0@1");
    EXPECT_EQ(rests(tied), "");
    EXPECT_EQ(rests(last), "W1@2");
    EXPECT_EQ(rests(0), "");
}

TEST_F(BarContainerTest, TripletsKeepTheirMarks) {
    layBars(0.0, kBar, 1);
    const double third = 1.0 / 3.0;
    note(0, 1);
    for (int k = 0; k < 3; ++k) note(1 + k * third, 1 + (k + 1) * third);
    note(2, 4);
    notate(0, 0);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const NoteValueEntry& e = track().notes[1 + k].noteValues[0];
        EXPECT_EQ(track().notes[1 + k].noteValueCount, 1);
        EXPECT_EQ(e.valueCode, 4);
        EXPECT_EQ(e.tupletNormal, 2);
        EXPECT_EQ(e.tupletActual, 3);
        EXPECT_EQ(e.tupletUnitCode, 4);
        EXPECT_EQ(e.tupletPosition, static_cast<std::uint32_t>(k));
        EXPECT_EQ(e.beamOrBars, k == 0 ? kBeamBegins : k == 1 ? kBeamContinues : kBeamEnds);
    }
    EXPECT_EQ(values(4), "6.0@0");
}

// Notes read from keys stand exactly where they were played: a quarter
// triplet from beat 2 (across the half bar, where the bar's tree has no node
// for it) is written as eighth triplets, the middle note tied over the beat;
// a triplet eighth before a rest keeps its value. Two triplets of one bar are
// beamed each within itself: the first note of one does not beam to a note
// of the other, though both count their places from 0, and notes with a
// rest between them are not beamed.
TEST_F(BarContainerTest, TripletsFromKeysAreWrittenWhereverTheyStand) {
    const double third = 1.0 / 3.0;
    // Values as "code.dots@bar", "/3" for a value of a triplet, ties by "~".
    const auto tupletValues = [](std::uint32_t i) {
        const NoteRecord& n = track().notes[i];
        std::string out;
        for (int k = 0; k < n.noteValueCount; ++k) {
            const NoteValueEntry& e = n.noteValues[k];
            if (k > 0) out += "~";
            out += std::to_string(e.valueCode) + "." + std::to_string(e.dots) + "@" + std::to_string(e.bar);
            if (e.tupletNormal == 2 && e.tupletActual == 3) out += "/3";
        }
        return out;
    };
    layBars(0.0, kBar, 3);
    // Bar 0: a quarter, a quarter triplet from beat 2, a quarter.
    note(0, 1);
    const std::uint32_t first = note(1, 1 + 2 * third);
    note(1 + 2 * third, 2 + third);
    note(2 + third, 3);
    note(3, 4);
    // Bar 1: a triplet eighth before a rest, then a half.
    const std::uint32_t alone = note(4, 4 + third);
    note(5, 6);
    note(6, 8);
    // Bar 2: a triplet with a silent middle note, one with a silent first
    // note, a half.
    const std::uint32_t beamed = note(8, 8 + third);
    note(8 + 2 * third, 9);
    note(9 + third, 9 + 2 * third);
    note(9 + 2 * third, 10);
    note(10, 12);
    notate(0, 2);
    EXPECT_EQ(tupletValues(first), "5.0@0/3");
    EXPECT_EQ(tupletValues(first + 1), "4.0@0/3~4.0@0/3");
    EXPECT_EQ(tupletValues(first + 2), "5.0@0/3");
    EXPECT_EQ(tupletValues(alone), "4.0@1/3");
    EXPECT_EQ(tupletValues(alone + 1), "5.0@1");
    for (std::uint32_t i = beamed; i < beamed + 4; ++i) EXPECT_EQ(tupletValues(i), "4.0@2/3") << "note " << i;
    EXPECT_EQ(track().notes[beamed].noteValues[0].beamOrBars, 0u);
    EXPECT_EQ(track().notes[beamed + 1].noteValues[0].beamOrBars, 0u);
    EXPECT_EQ(track().notes[beamed + 2].noteValues[0].beamOrBars, kBeamBegins);
    EXPECT_EQ(track().notes[beamed + 3].noteValues[0].beamOrBars, kBeamEnds);
}

TEST_F(BarContainerTest, RebuiltBarsWriteBackWhatTheyRead) {
    layBars(0.0, kBar, 3);
    note(0, 4);
    const std::uint32_t b = note(8, 12);
    // Nothing stored yet: each bar gets a whole-bar rest per voice that has a
    // note carrying rests, and nothing reaches the notes until an update.
    EXPECT_EQ(getBarContainer().rebuild({currentTrackRecord(), documentTiming().timeSignature}), 3);
    EXPECT_EQ(getBarContainer().bar(1)->notations.size(), 1u);
    EXPECT_EQ(rests(b), "");
    notate(0, 2);
    const std::string before = values(0) + "|" + values(b) + "|" + rests(b);
    auto* mark = static_cast<std::uint8_t*>(std::malloc(8));
    track().notes[b].noteValues[0].symbolBytes = mark;
    // Rebuilt and written again, the lists and the attachment stay.
    getBarContainer().rebuild({currentTrackRecord(), documentTiming().timeSignature});
    getBarContainer().updateBars(0, 2, false, {currentTrackRecord(), signature()});
    EXPECT_EQ(values(0) + "|" + values(b) + "|" + rests(b), before);
    EXPECT_EQ(track().notes[b].noteValues[0].symbolBytes, mark);
    // A limited update clears everything from its first bar on.
    getBarContainer().updateBars(1, 1, true, {currentTrackRecord(), signature()});
    EXPECT_EQ(values(0), "7.0@0");
    EXPECT_EQ(values(b), "");
}

TEST_F(BarContainerTest, ABarBeyondTheLastIsAppended) {
    layBars(0.0, kBar, 4);
    note(0, 4);
    getBarContainer().setBar(currentTrackRecord(),
                             std::make_unique<CBarNotation>(currentTrackRecord(), barSpanOf(currentTrackRecord(), 3)), 3);
    ASSERT_EQ(getBarContainer().barCount(), 1u);
    EXPECT_EQ(getBarContainer().bar(0)->bar, 3u);
}

TEST_F(BarContainerTest, CleanBarsAreThoseWhereEveryVoiceIsInStep) {
    layBars(0.0, kBar, 10);
    // Voice 0 plays a whole note every bar; voice 1 a half note on the first
    // beat, nothing in bar 6 and a second half note in bar 4.
    for (int b = 0; b < 10; ++b) {
        note(4 * b, 4 * b + 4, 0, 72);
        if (b != 6) note(4 * b, 4 * b + 2, 1, 60);
        if (b == 4) note(4 * b + 2, 4 * b + 4, 1, 62);
    }
    notate(0, 9);
    const CBarlineList& list = getBarlineList();
    std::uint32_t start = 7;
    list.findCleanStartBar(start);
    EXPECT_EQ(start, 5u);
    start = 3;
    list.findCleanStartBar(start);
    EXPECT_EQ(start, 3u);
    // A bar is a clean end when every voice ends it with a note: voice 1
    // ends its bars with the rest before its next note, except in bar 4.
    std::uint32_t end = 2;
    list.findCleanEndBar(end);
    EXPECT_EQ(end, 4u);
    end = 5;
    list.findCleanEndBar(end);
    EXPECT_EQ(end, 9u);  // the last barline ends the search
}

TEST_F(BarContainerTest, AVoiceWithNotesInOneBarEndsInStepAfterItButItsRestsReachBackToTheStart) {
    layBars(0.0, kBar, 10);
    // Voice 0 plays a whole note every bar; voice 1 only a half note at the
    // start of bar 3.
    std::uint32_t second = 0;
    for (int b = 0; b < 10; ++b) {
        note(4 * b, 4 * b + 4, 0, 72);
        if (b == 3) second = note(4 * b, 4 * b + 2, 1, 60);
    }
    notate(0, 9);
    // The whole-bar rests in front of voice 1's note count from the first
    // bar: a re-analysis that touches the note starts at the first bar.
    EXPECT_EQ(rests(second), "W3@0");
    const CBarlineList& list = getBarlineList();
    std::uint32_t start = 3;
    list.findCleanStartBar(start);
    EXPECT_EQ(start, 0u);
    // Past the bar after its note the voice carries nothing on: the end
    // search stops there instead of at the last barline.
    std::uint32_t end = 3;
    list.findCleanEndBar(end);
    EXPECT_EQ(end, 3u);  // the voice ends bar 3 with its note
    end = 4;
    list.findCleanEndBar(end);
    EXPECT_EQ(end, 5u);
    end = 7;
    list.findCleanEndBar(end);
    EXPECT_EQ(end, 7u);
}

// A whole note every bar of twelve but bars 5 and 9, which hold two half
// notes: the second of them (a lower pitch, notes y and x) is the note the
// edits move, onto the first beat, where it sounds with the other half note
// and takes a second voice, and back.
class LateVoiceTest : public BarContainerTest {
protected:
    struct Step {
        const char* what;
        bool movesX;      // else y
        double from, to;  // its new beats
        bool barsKept;    // bar 0 stands as it was
        bool asNotatingAll;  // the lists up to it are those notating every bar gives
        const char* rests;   // of the moved note
        int voice;
    };
    void SetUp() override {
        BarContainerTest::SetUp();
        layBars(0.0, kBar, 12);
        for (int b = 0; b < 12; ++b) {
            if (b != 5 && b != 9) {
                note(4 * b, 4 * b + 4, 0, 72);
                continue;
            }
            note(4 * b, 4 * b + 2, 0, 72);
            (b == 5 ? y_ : x_) = note(4 * b + 2, 4 * b + 4, 0, 60);
        }
        notate(0, 11);
    }
    // The voices and lists of the notes up to the moved one (those after it
    // reach past the bars an edit notates again).
    static std::string upTo(std::uint32_t last) {
        std::string out;
        for (std::uint32_t i = 0; i <= last; ++i)
            out += std::to_string(track().notes[i].voice) + ":" + values(i) + "/" + rests(i) + " ";
        return out;
    }
    void run(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            const std::uint32_t moved = step.movesX ? x_ : y_;
            NoteRecord& n = track().notes[moved];
            const float oldStart = n.start, oldEnd = n.end;
            n.start = n.soundStart = static_cast<float>(step.from * kBeat);
            n.end = n.soundEnd = static_cast<float>(step.to * kBeat - 0.005);
            const CBarNotation* firstBar = getBarContainer().bar(0);
            EXPECT_EQ(recalculateRhythmForEdit({std::min(oldStart, n.start), std::max(oldEnd, n.end),
                                                kRhythmEditBarRange},
                                               {currentTrackRecord(), documentTiming().timeSignature}),
                      -1);
            EXPECT_EQ(n.voice, step.voice);
            EXPECT_EQ(getBarContainer().bar(0) == firstBar, step.barsKept);
            EXPECT_EQ(rests(moved), step.rests);
            if (step.asNotatingAll) {
                const std::string edited = upTo(moved);
                notate(0, 11);
                EXPECT_EQ(edited, upTo(moved));
            }
        }
    }
    std::uint32_t x_ = 0, y_ = 0;
};

TEST_F(LateVoiceTest, AVoiceBeginningLateIsGivenItsRestsWithoutNotatingTheBarsBeforeItAgain) {
    run({
        // The second voice is not in use yet when the re-analysis looks for
        // its first bar: bars 8 and 9 only.
        {"a second voice in bar 9", true, 36, 38, true, false, "W1@8", 1},
        // In use now, it walks the re-analysis back to bar 0; bars 0..6 are
        // kept and given its whole-bar rests.
        {"its note shortened", true, 36, 37.5, true, true, "W9@0", 1},
        // The rests are in place already.
        {"its note shortened again", true, 36, 37, true, true, "W9@0", 1},
        // The voice begins in bar 5 now: the rests of bars 0..4 go to the
        // note there, but those of the kept bars belong to the note of bar 9,
        // which lies past the edit: every bar is notated again.
        {"the voice beginning earlier", false, 20, 22, false, false, "W5@0", 1},
    });
}

TEST_F(LateVoiceTest, ANoteLeavingALateVoiceTakesItsRestsOutOfTheKeptBars) {
    run({
        {"a second voice in bar 9", true, 36, 38, true, false, "W1@8", 1},
        {"its note shortened", true, 36, 37.5, true, true, "W9@0", 1},
        // Back in the first voice, the note has no rests before it and the
        // kept bars lose theirs.
        {"its note back after the other", true, 38, 40, true, true, "", 0},
    });
}

}  // namespace
}  // namespace cx::test
