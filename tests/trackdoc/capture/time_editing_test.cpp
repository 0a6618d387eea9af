// Time editing of a track: the wave after each cut equals what sox builds
// from the same cuts of the same audio, and the blocks, notes and barlines
// move with it; a rewrite that cannot be finished leaves everything as it was.
#include <sys/resource.h>

#include <csignal>
#include <map>

#include "common/string_table.h"
#include "trackdoc/document_services.h"
#include "trackdoc/time_editing.h"
#include "trackdoc/track_audio_module.h"
#include "tests/trackdoc/capture/capture_fixture.h"
#include "tests/trackdoc/import/import_fixtures.h"

namespace cx::test {
namespace {

constexpr std::uint32_t kRate = 44100;
// One block lasts 1024 / 44100 s, about 23.2 ms. The tests give nearly all cuts in whole blocks,
// so the edited wave can be compared with sox's sample for sample.
constexpr std::uint32_t kBlock = 1024;

// Builds the current track directly instead of recording it: the same samples go into source.wav,
// which stays unedited as sox's input, and into the track's own wave, which the edits rewrite.
class TimeEditTest : public CaptureTest {
protected:
    void SetUp() override {
        CaptureTest::SetUp();
        // The time clipboard is state shared between tests, so notes copied by an earlier one must
        // not reach this one.
        resetTimeClipboard();
        samples = zeroMeanMelody(kRate, {{0.2, 0.6, 60}, {0.9, 1.6, 64}, {2.0, 2.5, 67}}, 3.0);
        // Drops the part block at the end, so that blockCount * kBlock is exactly the length of
        // the wave. Three seconds are 132300 samples, which gives 129 whole blocks.
        samples.resize(samples.size() / kBlock * kBlock);
        writeWaveFile(file("source.wav"), {}, pcm16Bytes(samples));
        TrackRecord& t = newTrack(kRate, true);
        t.tempFileNumber = static_cast<std::uint8_t>(trackDocument().currentTrack);
        t.blockSize = kBlock;
        t.blockDuration = static_cast<double>(kBlock) / kRate;
        t.blockCount = static_cast<std::uint32_t>(samples.size() / kBlock);
        WaveSpec spec;
        spec.fact = true;
        writeWaveFile(trackWaveFilePath(false), spec, pcm16Bytes(samples));
        // The header starts out scrambled, so a plain header found after an edit is the work of
        // that edit.
        setWaveHeaderScrambled(trackWaveFilePath(false), true);
        // The notes are set by hand near the tones but exactly on block limits, which makes their
        // expected places after an edit simple sums. They go in by time, because the tests pick
        // them by index.
        addNote(blocks(10), blocks(25), 60);
        addNote(blocks(40), blocks(68), 64);
        addNote(blocks(86), blocks(107), 67);
        t.firstBarTime = 0.0f;
        t.barCount = 3;
        // The bars end at blocks 43, 86 and 129, the last one at the end of the song.
        for (std::uint32_t i = 0; i < 3; ++i) t.barEndTimes[i] = blocks(43 * (i + 1));
    }

    // The time in seconds of a block's start, worked out in double and narrowed once: block 43 is
    // at 43 * 1024 / 44100 = 0.998 s.
    static float blocks(std::uint32_t n) { return static_cast<float>(n * static_cast<double>(kBlock) / kRate); }

    static void addNote(float start, float end, int pitch) {
        const std::uint32_t track = trackDocument().currentTrack;
        ASSERT_TRUE(CXAddNote(track));
        // The new record is read back as the last one, so CXAddNote must already have raised
        // noteCount. Clearing it leaves no stale envelope pointer in the chord entries.
        NoteRecord& n = currentTrackRecord().notes[currentTrackRecord().noteCount - 1];
        std::memset(&n, 0, sizeof n);
        n.start = n.soundStart = start;
        n.end = n.soundEnd = end;
        n.chordEntryCount = 1;
        n.chordEntries[0].pitch = static_cast<std::uint8_t>(pitch);
        n.chordEntries[0].frequency = static_cast<float>(440.0 * std::pow(2.0, (pitch - 69) / 12.0));
        n.noteValueCount = -1;
    }

    // The raw samples sox writes for the command's effects on the source,
    // or for the sources concatenated.
    std::vector<std::int16_t> sox(const std::string& inputs, const std::string& effects) {
        // Every call writes the same expected.raw again, so the samples are read into memory
        // before returning. Several input files in one command are joined by sox in the order
        // given.
        const auto out = file("expected.raw");
        EXPECT_EQ(runCommand("sox " + inputs + " -t raw -e signed -b 16 '" + out.string() + "' " + effects), 0);
        const auto bytes = readBytes(out);
        std::vector<std::int16_t> result(bytes.size() / 2);
        std::memcpy(result.data(), bytes.data(), result.size() * 2);
        return result;
    }
    std::string src() const { return "'" + file("source.wav").string() + "'"; }
    // Writes a cut of the source to its own file and returns the quoted path, ready to stand among
    // the inputs of sox().
    std::string piece(const std::string& name, const std::string& effects) {
        const auto path = file(name);
        EXPECT_EQ(runCommand("sox " + src() + " '" + path.string() + "' " + effects), 0);
        return "'" + path.string() + "'";
    }

    std::vector<std::int16_t> samples;
};

// A sox position counted in samples, which avoids rounding of seconds: block 35 becomes "35840s".
std::string at(std::uint32_t block) { return std::to_string(block * kBlock) + "s"; }

TEST_F(TimeEditTest, RemovingTimeCutsTheWaveAsSoxDoesAndMovesNotesAndBarlines) {
    // The reference is taken before the edit and read after it, so the test relies on the track's
    // record being changed in place.
    const TrackRecord& t = currentTrackRecord();
    const std::uint32_t blocksBefore = t.blockCount;
    // Blocks 35 to 50: the second note starts inside the cut and ends long
    // after it; the first ends before it.
    ASSERT_TRUE(removeTimeFromSong({blocks(35), blocks(15), false}));
    // The positions with "=" count from the start of the audio: sox keeps 0 to 35840, drops up to
    // 51200 and keeps the rest.
    EXPECT_EQ(trackSamples(), sox(src(), "trim 0 =" + at(35) + " =" + at(50)));
    EXPECT_EQ(t.blockCount, blocksBefore - 15);
    EXPECT_EQ(waveFileHasPlainHeader(trackWaveFilePath(false)), 1);
    ASSERT_EQ(t.noteCount, 3u);
    EXPECT_FLOAT_EQ(t.notes[0].soundEnd, blocks(25));
    // The start at block 40 falls in the cut and moves to its edge at 35; the end moves from 68 to
    // 68 - 15 = 53. The third note lies wholly behind the cut and moves from 86 to 71.
    EXPECT_NEAR(t.notes[1].soundStart, blocks(35), 1e-5);
    EXPECT_NEAR(t.notes[1].soundEnd, blocks(53), 1e-5);
    EXPECT_NEAR(t.notes[2].soundStart, blocks(71), 1e-5);
    // The bar end at block 43 lay inside the cut; the others moved left.
    ASSERT_EQ(t.barCount, 2u);
    EXPECT_NEAR(t.barEndTimes[0], blocks(86 - 15), 1e-5);
    EXPECT_NEAR(t.barEndTimes[1], blocks(129 - 15), 1e-5);
}

TEST_F(TimeEditTest, ANoteWithinOneAndAHalfBlocksOfTheCutGoesAndALongerOneIsShortened) {
    const TrackRecord& t = currentTrackRecord();
    // The first note (blocks 10 to 25): cut from 11 to 24 leaves 1 block at
    // each side, within the tolerance.
    ASSERT_TRUE(removeTimeFromSong({blocks(11), blocks(13), true}));
    ASSERT_EQ(t.noteCount, 2u);
    EXPECT_EQ(t.notes[0].chordEntries[0].pitch, 64);
    // The note now first (27 to 55) starts inside a cut of blocks 26 to 28
    // but ends long after it: it is kept and shortened.
    ASSERT_TRUE(removeTimeFromSong({blocks(26), blocks(2), true}));
    ASSERT_EQ(t.noteCount, 2u);
    // The start at 27 goes back to the cut's edge at 26, and the end becomes 55 - 2 = 53.
    EXPECT_NEAR(t.notes[0].soundStart, blocks(26), 1e-5);
    EXPECT_NEAR(t.notes[0].soundEnd, blocks(53), 1e-5);
}

TEST_F(TimeEditTest, RemovingTheWholeSongKeepsItsFirstBlock) {
    ASSERT_TRUE(removeTimeFromSong({0.0f, blocks(currentTrackRecord().blockCount), true}));
    // A cut of the full length does not leave an empty wave: one block stays, with its original
    // samples.
    EXPECT_EQ(currentTrackRecord().blockCount, 1u);
    EXPECT_EQ(trackSamples(), std::vector<std::int16_t>(samples.begin(), samples.begin() + kBlock));
}

TEST_F(TimeEditTest, CopyAndPasteSpliceTheWaveAsSoxDoesAndInsertTheCopiedNotes) {
    const TrackRecord& t = currentTrackRecord();
    const std::uint32_t blocksBefore = t.blockCount;
    // Copy blocks 40 to 70 (the second note) and paste them at block 30.
    ASSERT_TRUE(copyTimeToClipboard({blocks(40), blocks(30), false}));
    EXPECT_NEAR(timeClipboard().clipboardLength, blocks(30), 1e-5);
    // Only the note from 40 to 68 lies in the copied range; the next one starts at 86.
    ASSERT_EQ(timeClipboard().notes.size(), 1u);
    ASSERT_TRUE(pasteTimeFromClipboard({blocks(30), 0.0f, 0.0f, false}));

    const auto head = piece("head.wav", "trim 0 =" + at(30));
    // The second position has no "=", so it counts from the first: 30 blocks from block 40, up to
    // block 70.
    const auto clip = piece("clip.wav", "trim " + at(40) + " " + at(30));
    const auto tail = piece("tail.wav", "trim " + at(30));
    EXPECT_EQ(trackSamples(), sox(head + " " + clip + " " + tail, ""));
    EXPECT_EQ(t.blockCount, blocksBefore + 30);
    std::vector<std::pair<int, float>> notes;
    for (std::uint32_t i = 0; i < t.noteCount; ++i)
        notes.emplace_back(t.notes[i].chordEntries[0].pitch, t.notes[i].soundStart * kRate / kBlock);
    ASSERT_EQ(notes.size(), 4u);
    // In blocks: the first note stays at 10, the copy lands at the paste point 30, and the notes
    // behind that point move by 30, from 40 to 70 and from 86 to 116.
    const std::vector<std::pair<int, float>> expected = {{60, 10.0f}, {64, 30.0f}, {64, 70.0f}, {67, 116.0f}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(notes[i].first, expected[i].first);
        EXPECT_NEAR(notes[i].second, expected[i].second, 1e-3);
    }
    // The clipboard's own copy: the block count, then the samples.
    const auto own = readBytes(shared("_CX.fw"));
    // Thirty blocks of 1024 samples at two bytes are 61440 bytes, and the count before them makes
    // 61444.
    ASSERT_EQ(own.size(), 4u + 30 * kBlock * 2);
    EXPECT_EQ(u32At(own, 0), 30u);
}

TEST_F(TimeEditTest, TheCopiedNotesAreFreedWhenTheTrackModuleShutsDown) {
    ASSERT_TRUE(copyTimeToClipboard({blocks(40), blocks(30), false}));
    ASSERT_EQ(timeClipboard().notes.size(), 1u);
    shutdownTrackAudio();
    EXPECT_TRUE(timeClipboard().notes.empty());
}

// Copied notes own their envelopes: each is freed exactly once, when the
// notes are cleared, replaced or destroyed (the clipboard at exit), with the
// deleter in place when they were copied even after the services have gone.
TEST(ClipboardNotesTest, EveryEnvelopeIsFreedOnceWhenClearedReplacedOrDestroyed) {
    const TrackDocumentServices saved = trackDocumentServices();
    std::map<const void*, int> freed;
    trackDocumentServices().deleteHarmonicGroup = [&freed](HarmonicGroup* g) { ++freed[g]; };
    // Only the addresses of these bytes matter. They stand in for six envelopes, and the counting
    // deleter never reads through them.
    char slots[6] = {};
    auto envelope = [&](int i) { return reinterpret_cast<HarmonicGroup*>(&slots[i]); };
    auto note = [&](int first, int count) {
        NoteRecord n{};
        n.chordEntryCount = static_cast<std::uint8_t>(count);
        for (int e = 0; e < count; ++e) n.chordEntries[e].envelope = envelope(first + e);
        return n;
    };
    {
        ClipboardNotes held;
        held.push_back(note(0, 2));
        held.push_back(note(2, 1));
        resetTrackDocumentServices();  // the deleter taken with the notes stays
        ClipboardNotes replacement;
        // The container is constructed before this deleter is installed and filled after it, so
        // envelope 3 is counted only if the deleter is not fixed at construction.
        trackDocumentServices().deleteHarmonicGroup = [&freed](HarmonicGroup* g) { ++freed[g]; };
        replacement.push_back(note(3, 1));
        // Envelope 3 changes owner here without being freed. The moved-from container is destroyed
        // at the end of the block too and must not free it a second time.
        held = std::move(replacement);  // frees 0, 1 and 2
        EXPECT_EQ(freed.size(), 3u);
        held.push_back(note(4, 1));
        ClipboardNotes cleared;
        cleared.push_back(note(5, 1));
        cleared.clear();  // frees 5
        EXPECT_TRUE(cleared.empty());
        EXPECT_EQ(held.size(), 2u);
    }  // frees 3 and 4
    // Put back before the assertions, since a failing ASSERT returns at once and would leave a
    // deleter that refers to the local map.
    trackDocumentServices() = saved;
    // The size is checked first because freed[...] below adds a zero entry for an envelope that
    // was never freed.
    ASSERT_EQ(freed.size(), 6u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(freed[envelope(i)], 1) << "envelope " << i;
}

TEST_F(TimeEditTest, BlankTimeIsSilenceWhereSoxPadsAndLessThanHalfABlockDoesNothing) {
    const TrackRecord& t = currentTrackRecord();
    const std::uint32_t blocksBefore = t.blockCount;
    // Four tenths of a block come to no whole block. The call still reports success, so a caller
    // cannot tell from the result that nothing was inserted.
    ASSERT_TRUE(insertBlankTime(blocks(20), static_cast<float>(blocks(1) * 0.4), true));
    EXPECT_EQ(t.blockCount, blocksBefore);
    ASSERT_TRUE(insertBlankTime(blocks(20), blocks(12), true));
    EXPECT_EQ(trackSamples(), sox(src(), "pad " + at(12) + "@" + at(20)));
    EXPECT_EQ(t.blockCount, blocksBefore + 12);
    // The first note went on through the insertion point: it is split.
    ASSERT_EQ(t.noteCount, 4u);
    // The note from 10 to 25 becomes 10 to 20 and, after the 12 silent blocks, 32 to 37. The
    // second note moves from 40 to 52.
    EXPECT_NEAR(t.notes[0].soundEnd, blocks(20), 1e-5);
    EXPECT_NEAR(t.notes[1].soundStart, blocks(32), 1e-5);
    EXPECT_NEAR(t.notes[1].soundEnd, blocks(37), 1e-5);
    EXPECT_NEAR(t.notes[2].soundStart, blocks(52), 1e-5);
    // At the end of the song.
    ASSERT_TRUE(insertBlankTime(0.0f, blocks(5), false));
    // With the last argument false the silence goes to the end although the start passed is 0.0:
    // 12 + 5 = 17 blocks more than at first.
    EXPECT_EQ(t.blockCount, blocksBefore + 17);
    EXPECT_EQ(trackSamples(), sox(src(), "pad " + at(12) + "@" + at(20) + " " + at(5)));
}

TEST_F(TimeEditTest, PastingWithoutClipboardAudioInsertsSilenceOfItsLength) {
    ASSERT_TRUE(copyTimeToClipboard({blocks(40), blocks(8), false}));
    // Set after a normal copy, so the length is still the 8 blocks copied while the paste may not
    // use their samples.
    timeClipboard().clipboardHasNoWave = true;
    ASSERT_TRUE(pasteTimeFromClipboard({blocks(10), 0.0f, 0.0f, true}));
    EXPECT_EQ(trackSamples(), sox(src(), "pad " + at(8) + "@" + at(10)));
}

TEST_F(TimeEditTest, PastingIsRefusedWhenTheSharedDriveIsNearlyFull) {
    ASSERT_TRUE(copyTimeToClipboard({blocks(40), blocks(8), false}));
    // One byte less than 20 * 1024 * 1024. The copy is made before this answer is installed, so
    // only the paste meets the full drive.
    setFreeSpaceQuery([](const std::filesystem::path&) { return std::optional<std::uint64_t>(20971519); });
    const std::uint32_t blocksBefore = currentTrackRecord().blockCount;
    EXPECT_FALSE(pasteTimeFromClipboard({blocks(10), 0.0f, 0.0f, false}));
    EXPECT_EQ(ui.texts().back(), loadResString(10352));
    EXPECT_EQ(currentTrackRecord().blockCount, blocksBefore);
    EXPECT_EQ(trackSamples(), samples);
}

TEST_F(TimeEditTest, ARewriteThatCannotBeFinishedLeavesTheRecordingAndTheTrackAsTheyWere) {
    const auto path = trackWaveFilePath(false);
    const auto before = readBytes(path);
    const TrackRecord& t = currentTrackRecord();
    const std::uint32_t blocksBefore = t.blockCount;
    const float secondStart = t.notes[1].soundStart;
    ASSERT_TRUE(copyTimeToClipboard({blocks(40), blocks(30), false}));

    // The disc takes no file larger than the recording is now.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit limit = old;
    // The paste adds 30 blocks, 61440 bytes, far more than the 1000 allowed here, so writing fails
    // part way. Only the soft limit is lowered, which lets the process raise it again.
    limit.rlim_cur = before.size() + 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    // The result is kept and checked later, because the limit holds for the whole process and must
    // be lifted before anything else writes a file.
    const bool pasted = pasteTimeFromClipboard({blocks(30), 0.0f, 0.0f, false});
    setrlimit(RLIMIT_FSIZE, &old);

    EXPECT_FALSE(pasted);
    EXPECT_EQ(ui.texts().back(), "There was a problem pasting waves from the clipboard - pasteTimeFromClipboard (2).");
    EXPECT_EQ(readBytes(path), before);
    EXPECT_EQ(t.blockCount, blocksBefore);
    EXPECT_FLOAT_EQ(t.notes[1].soundStart, secondStart);
    // Counts partly written replacement files in the shared folder; a failed rewrite has to remove
    // its own.
    std::size_t leftOver = 0;
    for (const auto& entry : std::filesystem::directory_iterator(sharedFolder()))
        if (entry.path().filename().string().find(".saving-") != std::string::npos) ++leftOver;
    EXPECT_EQ(leftOver, 0u);
}

TEST_F(TimeEditTest, EditsAreRefusedWhileAFileOpens) {
    inputFeedState().openingFile = true;
    EXPECT_FALSE(removeTimeFromSong({blocks(10), blocks(5), false}));
    EXPECT_FALSE(copyTimeToClipboard({blocks(10), blocks(5), false}));
    EXPECT_FALSE(insertBlankTime(blocks(10), blocks(5), false));
    inputFeedState().openingFile = false;
    EXPECT_EQ(trackSamples(), samples);
}

TEST_F(TimeEditTest, APitchOffsetMovesTheClipboardNotesToTheTargetPitch) {
    ASSERT_TRUE(copyTimeToClipboard({0.0f, blocks(70), false}));
    ASSERT_EQ(timeClipboard().notes.size(), 2u);  // 60 and 64: average 62
    // The argument is the pitch the average should reach and the result is the shift: 74 - 62 =
    // 12. So 60 becomes 72, and 64 becomes 76, whose frequency is 440 * 2^(7/12) = 659.255 Hz.
    EXPECT_EQ(setClipboardPitchOffset(74), 12);
    EXPECT_EQ(timeClipboard().notes[0].chordEntries[0].pitch, 72);
    EXPECT_NEAR(timeClipboard().notes[1].chordEntries[0].frequency, 659.255, 0.05);
}

}  // namespace
}  // namespace cx::test
