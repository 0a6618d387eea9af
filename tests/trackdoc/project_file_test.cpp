/*
 * Exercises the project file reader and writer through real files in a temporary directory,
 * comparing the whole document as text before and after. The fixture fills a two-track document
 * with distinctive values, prints it with describe(), saves it, empties the document, loads it
 * back and prints it again. Track records, timing and view state live in global objects, so they
 * are reset separately between steps. Refused files and failed saves must leave the open document,
 * its path and the earlier file as they were. Older layouts are built byte by byte, and the crash
 * backup is driven by a settable clock.
 */
#include "trackdoc/project_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "common/app_settings.h"
#include "common/file_helpers.h"
#include "common/string_table.h"
#include "common/ui_clock.h"
#include "platform/disk_space.h"
#include "tests/support/file_size_limit.h"
#include "tests/trackdoc/track_document_fixture.h"
#include "trackdoc/crash_backup.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/project_document.h"
#include "trackdoc/track_document_observer.h"
#include "trackdoc/track_temp_files.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using test::readBytes;
using test::writeBytes;

// Envelopes are opaque to the track document: the tests stand one in with a
// heap integer and write it as a one-frame, one-harmonic group record.
HarmonicGroup* makeGroup(std::int32_t value) { return reinterpret_cast<HarmonicGroup*>(new std::int32_t(value)); }
// The pointer really addresses an int32 from makeGroup(), so it must not be null and must not be
// used as a true HarmonicGroup.
std::int32_t groupValue(const HarmonicGroup* g) { return *reinterpret_cast<const std::int32_t*>(g); }

// Writes a zero word for an absent envelope, or a non-zero word followed by 566 bytes of record.
// The integer travels as the float in the fundamental field, and the other fields are fixed.
// readTestGroup() must consume exactly the same number of bytes, or whatever follows in the
// project file is read from the wrong position.
void writeTestGroup(std::FILE* f, const HarmonicGroup* g) {
    if (!g) {
        fileWriteInt32(f, 0);
        return;
    }
    fileWriteInt32(f, 700);
    fileWriteInt32(f, 5);   // start frame
    fileWriteInt32(f, 6);   // end frame: one frame
    fileWriteFloat(f, static_cast<float>(groupValue(g)));  // fundamental
    fileWriteFloat(f, 0);   // frame mark
    for (int i = 0; i < 32; ++i) fileWriteByte(f, 0);  // instrument candidates
    fileWriteByte(f, 0);    // voice
    fileWriteInt16(f, 0);   // flags
    fileWriteInt32(f, 0);   // id
    for (int i = 0; i < 64; ++i) fileWriteFloat(f, 0);  // profiles
    fileWriteInt32(f, 29);
    for (int i = 0; i < 29 * 2; ++i) fileWriteFloat(f, 0);
    fileWriteByte(f, 1);    // one harmonic
    fileWriteByte(f, 0);
    fileWriteByte(f, 1);
    fileWriteFloat(f, 1.0f);  // amplitude
    fileWriteInt16(f, 3);     // bins
    fileWriteInt16(f, 4);
    fileWriteFloat(f, 1.0f);  // ratio
    fileWriteFloat(f, 0.0f);  // inharmonicity
}

// Reads back what writeTestGroup() wrote. Just the leading word's being zero or not matters here,
// so its value 700 is not checked as a length. An absent envelope is a success with a null group,
// while a short read returns false with group still null, so the caller gets no half-made object.
bool readTestGroup(std::FILE* f, int, std::int32_t, HarmonicGroup*& group) {
    group = nullptr;
    if (static_cast<std::int32_t>(fileReadInt32(f)) == 0) return true;
    fileReadInt32(f);
    fileReadInt32(f);
    const float value = fileReadFloat(f);
    // Covers what follows the fundamental: 4 + 32 + 1 + 2 + 4 + 256 + 4 + 232 + 1 + 2 + 4 + 4 + 4
    // + 4 = 554 bytes, which is the 566 of the record less the start frame, end frame and
    // fundamental. A field added to the writer has to be added to this sum.
    std::uint8_t rest[4 + 32 + 1 + 2 + 4 + 256 + 4 + 232 + 1 + 2 + 4 + 4 + 4 + 4];
    if (fileRead(f, rest, sizeof rest) != 0) return false;
    group = makeGroup(static_cast<std::int32_t>(value));
    return true;
}

// Gives every test an empty document with default project, timing and backup state, and replaces
// the outside services with predictable ones. buildDocument() fills the document and describe()
// turns it into text, so a field takes part in the round-trip checks once both of them handle it.
class ProjectFileTest : public test::TrackDocumentTest {
protected:
    void SetUp() override {
        TrackDocumentTest::SetUp();
        resetProjectDocument();
        resetProjectFileServices();
        resetDocumentTiming();
        resetCrashBackupState();
        // Reports 2^36 bytes, or 64 GiB, for any path, so the outcome of a save does not depend on
        // how full the machine running the tests is.
        setFreeSpaceQuery([](const fs::path&) { return std::optional<std::uint64_t>(1ull << 36); });
        // Envelopes here are int32 objects from new, so they must be deleted as that type.
        // Deleting them as HarmonicGroup would be undefined behaviour.
        trackDocumentServices().deleteHarmonicGroup = [](HarmonicGroup* g) {
            delete reinterpret_cast<std::int32_t*>(g);
        };
        ProjectFileServices& s = projectFileServices();
        s.writeHarmonicGroup = [](std::FILE* f, const HarmonicGroup* g) {
            writeTestGroup(f, g);
            return true;
        };
        s.readHarmonicGroup = readTestGroup;
        trackDocumentObservers().add(recentFiles);
    }
    void TearDown() override {
        // Emptied before the services are reset, while the integer deleter and the recent-files
        // observer from SetUp() are still in place.
        newTrackDocument(true, false);
        setFreeSpaceQuery(nullptr);
        setTimeCsSource(nullptr);
        resetProjectFileServices();
        // The observer is a member of the fixture, so it has to leave the global list before the
        // fixture is destroyed.
        trackDocumentObservers().remove(recentFiles);
        resetAppSettings();
        TrackDocumentTest::TearDown();
    }

    // Two tracks: one with chord notes, notated values, barlines, float lists
    // and wave audio; one with a ten-entry chord.
    void buildDocument() {
        TrackDocumentState& d = trackDocument();
        CXAddTrack(0, false, false);
        CXAddTrack(1, false, false);
        TrackRecord& t = trackRecord(0);
        t.blockCount = 120;
        t.blockDuration = 0.0116;
        t.blockSize = 1024;
        t.binBaseFrequency = 20.5f;
        t.binStep = 1.5f;
        t.minFrequency = 40;
        t.maxFrequency = 4000;
        t.analysisBlockSize = 2048;
        t.lowAmplitudeRemoval = 1;
        t.waveFormat = makePcmFormat(44100, 16, 1);
        t.keySignature = -3;
        t.flags = kTrackMetronomeClick | kTrackRecordedLive;
        t.staffCount = 2;
        t.nextChordId = 17;
        t.reserved = 5;
        // Six units are the five letters and the terminating zero, which describe() relies on when
        // it reads the name as a C-style string.
        std::copy_n(u"Flute", 6, t.instrumentName);
        t.barCount = 3;
        t.firstBarTime = 0.25f;
        for (std::uint32_t b = 0; b < 3; ++b) {
            t.barEndTimes[b] = 1.0f + b;
            // Yields -0.0, -1.5 and -3.0, so negative values and the sign of a zero go through the
            // file as well.
            t.barFitValues[b] = -1.5 * b;
        }
        // calloc leaves the second list with no values and a count of 0, so the writer and reader
        // also meet an empty list. The first one holds 0, 0.5 and 1.
        t.floatLists = static_cast<FloatList*>(std::calloc(2, sizeof(FloatList)));
        t.floatListCount = 2;
        t.floatLists[0].values = static_cast<float*>(std::malloc(3 * sizeof(float)));
        t.floatLists[0].count = 3;
        for (int i = 0; i < 3; ++i) t.floatLists[0].values[i] = 0.5f * i;
        for (int j = 0; j < 2; ++j) {
            // A fatal assertion in a helper returns from the helper alone. The calling test
            // carries on with a partly built document, and the failure is still recorded.
            ASSERT_TRUE(CXAddNote(0));
            NoteRecord& n = t.notes[j];
            n.start = 0.5f + j;
            n.end = 0.9f + j;
            n.soundStart = 0.45f + j;
            n.soundEnd = 1.0f + j;
            n.chordEntryCount = 3;
            for (int k = 0; k < 3; ++k) {
                ChordEntry& e = n.chordEntries[k];
                e.frequency = 220.0f * (k + 1);
                e.pitch = static_cast<std::uint8_t>(57 + 12 * k);
                e.amplitude = 1000 * (k + 1);
                // Gives the four envelopes the values 0 and 2 in the first note and 100 and 102 in
                // the second, with the middle entry null. Swapped or shifted envelopes therefore
                // show up, and the stored 0 tests that a present envelope is not mistaken for an
                // absent one.
                e.envelope = k == 1 ? nullptr : makeGroup(100 * j + k);
                for (int r = 0; r < kChordEntryHarmonicRefs; ++r) e.harmonicRefs[r] = r == 0 ? k : -1;
            }
            n.instrumentIndex = 3;
            n.midiVoice = 73;
            n.noteValueCount = 2;
            n.noteValues[0] = {4, 1, 2, 1, 0, 1, 1, 0, 0, nullptr, 0};
            n.noteValues[1] = {3, 0, 2, 0, 1, 3, 2, 1, 3, nullptr, 0};
            // A count of -1 is kept as a value distinct from 0. This note has two notated values
            // and -1 extra ones, and the wide note on the second track has the reverse, so both
            // counts are tested with a negative number.
            n.extraNoteValueCount = -1;
            n.matchLevels[0] = 0.1f;
            n.matchLevels[2] = 0.3f;
            n.chordId = static_cast<float>(j);
            n.confidence[0] = 9;
            n.confidence[3] = 1;
            n.noteFlags = 4;
            n.staff = 1;
            n.voice = 2;
        }
        TrackRecord& u = trackRecord(1);
        u.blockCount = 8;
        u.tempFileNumber = kNoTempFiles;
        ASSERT_TRUE(CXAddNote(1));
        NoteRecord& wide = u.notes[0];
        // Fills the chord to its limit, with frequencies 100, 101 and so on, so that a reader or
        // writer that stops one entry short changes the description.
        wide.chordEntryCount = kMaxChordEntries;
        for (int k = 0; k < kMaxChordEntries; ++k) wide.chordEntries[k].frequency = 100.0f + k;
        wide.noteValueCount = -1;
        wide.extraNoteValueCount = 1;
        wide.extraNoteValues[0].valueCode = 5;
        d.keySignatureSet = true;
        DocumentTiming& timing = documentTiming();
        timing.timeSignature = {96, 6, 8};
        timing.timeSignatureType = 1;
        ProjectViewState& v = projectViewState();
        v.viewMode = 8;
        v.horizontalScroll = 40;
        v.horizontalZoom = 2.5f;
        v.noteFilterPercent = 150.0f;
        v.verticalZoom = 20;
        v.percussionIdCounter = 7;
        // The first track's wave lives in this temporary file, outside the track record. Saving
        // copies its bytes into the project, which is why a test can delete the file and expect
        // loading to recreate it.
        touch("0000.fw", "RIFF wave bytes of track zero");
    }

    // The document's content in a form that compares field by field.
    std::string describe() const {
        std::string out;
        const TrackDocumentState& d = trackDocument();
        // The comma after each number keeps neighbouring values apart: without it, 1 then 23 would
        // read the same as 12 then 3.
        auto add = [&out](const auto& v) { out += std::to_string(v) + ","; };
        add(d.trackCount);
        add(d.keySignatureSet);
        for (std::uint32_t i = 0; i < d.trackCount; ++i) {
            const TrackRecord& t = trackRecord(i);
            out += "\ntrack:";
            // A braced list in a range-for must deduce a single element type, so the fields are
            // grouped by type, and in the mixed lists the narrower ones are cast to int.
            for (auto v : {t.blockCount, t.blockSize, t.analysisBlockSize, t.lowAmplitudeRemoval, t.barCount}) add(v);
            for (auto v : {t.binBaseFrequency, t.binStep, t.minFrequency, t.maxFrequency, t.firstBarTime}) add(v);
            add(t.blockDuration);
            for (int v : {int(t.keySignature), int(t.flags), int(t.tempFileNumber), int(t.staffCount), t.nextChordId,
                          t.reserved})
                add(v);
            add(t.waveFormat.samplesPerSec);
            // Each UTF-16 unit is narrowed to one char below, which is lossless for the ASCII
            // names used here.
            const std::u16string name(t.instrumentName);
            out += std::string(name.begin(), name.end());
            for (std::uint32_t b = 0; b < t.barCount; ++b) {
                add(t.barEndTimes[b]);
                add(t.barFitValues[b]);
            }
            for (std::uint32_t l = 0; l < t.floatListCount; ++l)
                for (std::uint32_t k = 0; k < t.floatLists[l].count; ++k) add(t.floatLists[l].values[k]);
            for (std::uint32_t j = 0; j < t.noteCount; ++j) {
                const NoteRecord& n = t.notes[j];
                out += "\n note:";
                for (float f : {n.start, n.end, n.soundStart, n.soundEnd, n.chordId, n.matchLevels[0], n.matchLevels[2]})
                    add(f);
                for (int v : {int(n.chordEntryCount), n.instrumentIndex, int(n.midiVoice), n.noteValueCount,
                              n.extraNoteValueCount, int(n.noteFlags), int(n.staff), int(n.voice), int(n.confidence[0]),
                              int(n.confidence[3])})
                    add(v);
                for (int k = 0; k < n.chordEntryCount; ++k) {
                    const ChordEntry& e = n.chordEntries[k];
                    add(e.frequency);
                    add(int(e.pitch));
                    add(e.amplitude);
                    add(e.envelope ? groupValue(e.envelope) : -1);
                    add(e.harmonicRefs[0]);
                    add(e.harmonicRefs[15]);
                }
                // The raw count was already printed above, so -1 and 0 still differ in the text.
                // Clamping merely keeps the negative count from being used as a length.
                for (int k = 0; k < std::max(0, n.noteValueCount); ++k) {
                    const NoteValueEntry& v = n.noteValues[k];
                    for (unsigned x : {unsigned(v.valueCode), unsigned(v.dots), v.bar, v.beamOrBars, v.displayFlag,
                                       unsigned(v.tupletNormal), unsigned(v.tupletActual), v.tupletPosition,
                                       unsigned(v.tupletUnitCode)})
                        add(x);
                }
                for (int k = 0; k < std::max(0, n.extraNoteValueCount); ++k) add(int(n.extraNoteValues[k].valueCode));
            }
        }
        const DocumentTiming& timing = documentTiming();
        out += "\ndoc:";
        for (int v : {timing.timeSignature.tempo, timing.timeSignature.numerator, timing.timeSignature.denominator,
                      timing.timeSignatureType})
            add(v);
        const ProjectViewState& v = projectViewState();
        for (int x : {v.viewMode, v.horizontalScroll, v.verticalZoom, v.percussionIdCounter}) add(x);
        add(v.horizontalZoom);
        add(v.noteFilterPercent);
        return out;
    }

    fs::path project() const { return dir.path() / "song.qcx"; }
    // The recent-files list, as the project file tells it.
    struct RecentFiles : TrackDocumentObserver {
        // Refers to the fixture's list instead of owning one, so the tests can read and clear the
        // list directly.
        std::vector<fs::path>& recent;
        explicit RecentFiles(std::vector<fs::path>& list) : recent(list) {}
        void fileUsed(const fs::path& path) override { recent.push_back(path); }
    };
    // Declared before the observer that refers to it, so it is destroyed after it.
    std::vector<fs::path> recent;
    RecentFiles recentFiles{recent};
};

// Follows one document through save, clearing and load. Comparing descriptions covers the
// contents, and the remaining checks cover what describe() leaves out: path, origin, title, saved
// flag, wave bytes and the recent-files list.
TEST_F(ProjectFileTest, ASavedProjectLoadsBackAsTheSameDocument) {
    buildDocument();
    const std::string before = describe();
    // Marked as unsaved first, so that the saved flag checked after the write must have been set
    // by the save.
    setDocumentSavedState(false);
    ASSERT_TRUE(writeProjectFile(project(), false, false, false));
    EXPECT_TRUE(isTrackDocumentSaved());
    EXPECT_EQ(trackDocumentFile().documentPath, project());
    EXPECT_EQ(trackDocumentFile().origin, TrackDocumentOrigin::Project);

    // Empty the document (and the wave) and read the file back.
    newTrackDocument(false, false);
    // Timing and view state are not part of the track records. Without these two resets, their old
    // values could satisfy the comparison even if the loader ignored them.
    resetDocumentTiming();
    resetProjectDocument();
    EXPECT_FALSE(exists("0000.fw"));
    // Discards entries made up to this point, so the single entry expected below comes from the
    // load.
    recent.clear();
    ASSERT_TRUE(loadProjectFile(project(), false, false, false));
    EXPECT_TRUE(lastProjectLoadSucceeded());
    EXPECT_EQ(describe(), before);
    // Every chord entry is kept, the ten of the wide chord too.
    EXPECT_EQ(trackRecord(0).notes[0].chordEntryCount, 3);
    EXPECT_EQ(trackRecord(1).notes[0].chordEntryCount, kMaxChordEntries);
    EXPECT_EQ(contentOf("0000.fw"), "RIFF wave bytes of track zero");
    EXPECT_EQ(trackDocumentFile().documentTitle, "song");
    EXPECT_TRUE(isTrackDocumentSaved());
    EXPECT_EQ(recent, std::vector<fs::path>{project()});
    EXPECT_TRUE(ui.boxes().empty());
}

TEST_F(ProjectFileTest, TheBackupFormHasItsHeaderFillerAndNoAudio) {
    buildDocument();
    std::int64_t clock = 1234;
    // Starts at a fixed value and advances by one on each reading, so the run does not depend on
    // the real time.
    setTimeCsSource([&] { return clock++; });
    const fs::path backup = dir.path() / "backup";
    ASSERT_TRUE(writeProjectFile(backup, true, true, false));
    const auto bytes = readBytes(backup);
    // The 28 bytes are "Backup" with its zero (7) and the program name with its zero (21). The
    // explicit length matters in both strings, because construction from a plain literal would
    // stop at the first zero.
    const std::string magic(reinterpret_cast<const char*>(bytes.data()), 28);
    EXPECT_EQ(magic, std::string("Backup\0Quillmark Cantorixon\0", 28));
    // The version byte follows the 28 magic bytes at offset 28. With 13 filler bytes after it, the
    // track count lands at 28 + 1 + 13 = 42.
    EXPECT_EQ(bytes[28], 14);
    EXPECT_EQ(test::u32At(bytes, 42), 2u);  // the track count after the 13 filler bytes
    EXPECT_EQ(std::search(bytes.begin(), bytes.end(), std::begin("RIFF wave"), std::end("RIFF wave") - 1), bytes.end());
    // A backup is not the document's file and is no project to the opener.
    EXPECT_TRUE(trackDocumentFile().documentPath.empty());
    const std::string before = describe();
    // The return value is true even though the file is refused. The message shown and
    // lastProjectLoadSucceeded() tell the outcome, so a caller must not take true for a loaded
    // document.
    EXPECT_TRUE(loadProjectFile(backup, false, false, false));
    EXPECT_TRUE(ui.sawText(loadResString(10484)));
    EXPECT_EQ(describe(), before);
    ui.clear();
    // The reverse mix-up: an ordinary project opened as a backup has to be refused with the same
    // message.
    ASSERT_TRUE(writeProjectFile(project(), false, false, false));
    EXPECT_TRUE(loadProjectFile(project(), true, true, false));
    EXPECT_TRUE(ui.sawText(loadResString(10484)));
}

// Takes one good file, damages a copy in a single place per case, and expects one message and no
// change to the open document. This requires the loader to finish checking a file before it
// replaces anything.
TEST_F(ProjectFileTest, DamagedFilesAreRefusedAndTheOpenDocumentStays) {
    buildDocument();
    ASSERT_TRUE(writeProjectFile(project(), false, false, false));
    const auto good = readBytes(project());
    const std::string before = describe();
    const fs::path bad = dir.path() / "bad.qcx";

    auto withByte = [&](std::size_t at, unsigned char value) {
        auto b = good;
        b[at] = value;
        return b;
    };
    // Writes the value with its low byte first, the byte order of the file's integers, whatever
    // the order of the machine: 33 becomes 21 00 00 00 in hexadecimal.
    auto patched = [&](std::size_t at, std::uint32_t value) {
        auto b = good;
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(value >> (8 * i));
        return b;
    };
    // The header takes 11 + 21 bytes for its two zero-terminated texts and one for the version at
    // offset 32, so the track count is at 33 and the first track's note count at 37. The first
    // note begins at 41, and its chord count follows 16 bytes later, at 57. A change in the layout
    // of the header or the note moves these offsets.
    const std::size_t trackCountAt = 33, noteCountAt = 37, firstChordCountAt = 37 + 4 + 16;
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        int text;
    };
    // Three messages are told apart: 10484 for a file that is not a readable project, 10493 for a
    // version newer than the current 14, and 10699 for one that is too old. The two oversized
    // counts and the chord of eleven must be caught as damage before they are used as sizes.
    std::vector<Case> cases = {
        {"track count beyond the table", patched(trackCountAt, 33), 10484},
        {"note count beyond the file", patched(noteCountAt, 0x7FFFFFFF), 10484},
        {"eleven chord entries", patched(firstChordCountAt, 11), 10484},
        {"newer version", withByte(32, 15), 10493},
        {"early version", withByte(32, 3), 10699},
        {"garbage", std::vector<unsigned char>(400, 0xA5), 10484},
        {"empty", {}, 10484},
    };
    // Every tenth length of a truncated file, and the file less its last byte.
    for (std::size_t length = 0; length < good.size(); length += std::max<std::size_t>(1, good.size() / 10))
        cases.push_back({"truncated", std::vector<unsigned char>(good.begin(), good.begin() + length), 10484});
    // The cuts at multiples of a tenth can miss the very end of the file, so this case makes sure
    // that a failure in the last read is noticed too.
    cases.push_back({"last byte missing", std::vector<unsigned char>(good.begin(), good.end() - 1), 10484});

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.bytes.size()));
        // Cleared for each case, because the check below demands exactly one box and would
        // otherwise count those of earlier cases.
        ui.clear();
        writeBytes(bad, c.bytes);
        EXPECT_TRUE(loadProjectFile(bad, false, false, false));
        EXPECT_FALSE(lastProjectLoadSucceeded());
        ASSERT_EQ(ui.boxes().size(), 1u);
        EXPECT_EQ(ui.boxes()[0].text, loadResString(c.text));
        EXPECT_EQ(describe(), before);
        EXPECT_EQ(trackDocumentFile().documentPath, project());
    }
}

TEST_F(ProjectFileTest, FieldsThatSizeTheAnalysisAreCheckedBeforeAnythingIsOpened) {
    // Each case writes the document with one field out of its limits; the
    // reader must refuse the file before the engine sizes anything by it.
    struct Case {
        const char* what;
        // Changes one field of a freshly built document. The writer stores such values without
        // complaint, so a bad file can be made by an ordinary save, and the refusal has to come
        // from the reader.
        std::function<void()> spoil;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The limits also apply to combinations of fields. On the first track 0xFFFFFFFF blocks of
    // 0.0116 s make about 49.8 million seconds, some 577 days. The second track is given no block
    // duration, so the same count there has to be refused on other grounds. The NaN cases matter
    // because every ordered comparison with NaN is false, so a plain range test can let it
    // through.
    const std::vector<Case> cases = {
        {"sample rate 0x7FFFFFFF", [] { trackRecord(0).waveFormat.samplesPerSec = 0x7FFFFFFF; }},
        {"sample rate 96000", [] { trackRecord(0).waveFormat = makePcmFormat(96000, 16, 1); }},
        {"17 channels", [] { trackRecord(0).waveFormat = makePcmFormat(44100, 16, 17); }},
        {"64-bit samples", [] { trackRecord(0).waveFormat = makePcmFormat(44100, 64, 1); }},
        {"block size 1000", [] { trackRecord(0).blockSize = 1000; }},
        {"block size 65536", [] { trackRecord(0).blockSize = 65536; }},
        {"analysis block size 3", [] { trackRecord(1).analysisBlockSize = 3; }},
        {"block duration NaN", [] { trackRecord(0).blockDuration = std::numeric_limits<double>::quiet_NaN(); }},
        {"block duration a nanosecond", [] { trackRecord(0).blockDuration = 1e-9; }},
        {"block duration negative", [] { trackRecord(0).blockDuration = -0.01; }},
        {"blocks for a year and a half", [] { trackRecord(0).blockCount = 0xFFFFFFFFu; }},
        {"blocks without a duration", [] { trackRecord(1).blockCount = 0xFFFFFFFFu; }},
        {"maximum frequency NaN", [nan] { trackRecord(0).maxFrequency = nan; }},
        {"bin step infinite", [] { trackRecord(0).binStep = std::numeric_limits<float>::infinity(); }},
        {"denominator 0", [] { documentTiming().timeSignature.denominator = 0; }},
        {"numerator -4", [] { documentTiming().timeSignature.numerator = -4; }},
        {"tempo 0", [] { documentTiming().timeSignature.tempo = 0; }},
    };
    const fs::path bad = dir.path() / "bad.qcx";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case spoiled. Without it, the next file would carry two faults,
        // or buildDocument() would add its tracks to a document that already has some.
        newTrackDocument(false, false);
        resetDocumentTiming();
        buildDocument();
        c.spoil();
        ASSERT_TRUE(writeProjectFile(bad, false, false, false));

        // Rebuilds and saves a good document, which makes project() the current path again after
        // the save to the bad file. The open document and the file being loaded therefore differ,
        // so a partial load would show.
        newTrackDocument(false, false);
        resetDocumentTiming();
        buildDocument();
        ASSERT_TRUE(writeProjectFile(project(), false, false, false));
        const std::string before = describe();
        ui.clear();
        EXPECT_TRUE(loadProjectFile(bad, false, false, false));
        EXPECT_FALSE(lastProjectLoadSucceeded());
        EXPECT_EQ(ui.texts(), std::vector<std::string>{loadResString(10484)});
        EXPECT_EQ(describe(), before);
        EXPECT_EQ(trackDocumentFile().documentPath, project());
    }
}

TEST_F(ProjectFileTest, AFailedSaveKeepsThePreviousFileAndTheUnsavedFlag) {
    buildDocument();
    ASSERT_TRUE(writeProjectFile(project(), false, false, false));
    const auto good = readBytes(project());
    setDocumentSavedState(false);
    // Makes the document differ from the file on disk. Otherwise a save that wrongly replaced the
    // file could leave identical bytes and go unnoticed.
    trackRecord(0).notes[0].start = 99.0f;

    // A writer that fails half-way through the notes.
    projectFileServices().writeHarmonicGroup = [](std::FILE*, const HarmonicGroup*) { return false; };
    EXPECT_FALSE(writeProjectFile(project(), false, false, false));
    EXPECT_EQ(readBytes(project()), good);
    EXPECT_FALSE(isTrackDocumentSaved());
    EXPECT_TRUE(ui.sawText(loadResString(10483)));

    // Too little room: nothing is written, the megabytes are named, and
    // nothing else is said.
    ui.clear();
    setFreeSpaceQuery([](const fs::path&) { return std::optional<std::uint64_t>(1000); });
    EXPECT_FALSE(writeProjectFile(dir.path() / "other.qcx", false, false, false));
    EXPECT_FALSE(fs::exists(dir.path() / "other.qcx"));
    ASSERT_EQ(ui.boxes().size(), 1u);
    EXPECT_NE(ui.boxes()[0].text.find("more than 1Mb"), std::string::npos);

    // The disc fills up while the file is written: the disc is named, the
    // previous file stays. Also when the file had grown past the size
    // estimated for it (large note envelopes) before the disc ran out.
    setFreeSpaceQuery(nullptr);
    // Adds 128 KiB after each present envelope, which makes the file outgrow its estimate. With a
    // limit of 256 KiB, the first envelope still fits and the second crosses the limit. The result
    // of fileWrite is ignored and true is returned, so the project writer has to find the failed
    // output by itself.
    const auto paddedGroup = [](std::FILE* f, const HarmonicGroup* g) {
        writeTestGroup(f, g);
        if (g) {
            const std::vector<unsigned char> padding(128 << 10);
            fileWrite(f, padding.data(), padding.size());
        }
        return true;
    };
    // A null writeGroup clears the service for that case. A room of 64 bytes already runs out
    // inside the first note, whose chord count starts at offset 57.
    const struct {
        const char* what;
        rlim_t room;
        std::function<bool(std::FILE*, const HarmonicGroup*)> writeGroup;
    } fullDiscs[] = {
        {"within the estimate", 64, nullptr},
        {"past the estimate", 256 << 10, paddedGroup},
    };
    for (const auto& disc : fullDiscs) {
        SCOPED_TRACE(disc.what);
        ui.clear();
        projectFileServices().writeHarmonicGroup = disc.writeGroup;
        {
            // The inner braces end the limit's lifetime before the checks, so the save alone runs
            // under it.
            test::FileSizeLimit limit(disc.room);
            EXPECT_FALSE(writeProjectFile(project(), false, false, false));
        }
        EXPECT_EQ(readBytes(project()), good);
        ASSERT_EQ(ui.boxes().size(), 1u);
        // rfind with position 0 can match only at the start, so this tests the beginning of the
        // message and leaves the rest of its text open. The actual text is printed on failure.
        EXPECT_EQ(ui.boxes()[0].text.rfind("There is insufficient disk space", 0), 0u) << ui.boxes()[0].text;
    }
    // With the failing writer back in place, two things could go wrong in the next save. The file
    // that cannot be created has to be the one reported.
    projectFileServices().writeHarmonicGroup = [](std::FILE*, const HarmonicGroup*) { return false; };

    // A folder that does not exist: the file that cannot be made is named,
    // once; no second box blames the file type.
    ui.clear();
    setFreeSpaceQuery(nullptr);
    EXPECT_FALSE(writeProjectFile(dir.path() / "missing" / "x.qcx", false, false, false));
    EXPECT_EQ(ui.texts(), std::vector<std::string>{loadResString(10229) + (dir.path() / "missing" / "x.qcx").string()});
    EXPECT_FALSE(isTrackDocumentSaved());

    // The crash backup's failure shows in the status bar only.
    ui.clear();
    projectFileServices().writeHarmonicGroup = nullptr;
    EXPECT_FALSE(writeProjectFile(dir.path() / "missing" / "backup", true, true, false));
    EXPECT_TRUE(ui.boxes().empty());
}

// Files of older versions, laid out field by field as those versions wrote them.
class OldProjectBuilder {
public:
    // Starts the file with the same 33-byte header as the current form, apart from the version
    // number. The version also decides which fields the later methods emit. The caller then adds
    // the track count, the note count, any notes, trackAfterNotes() and documentSection(), in that
    // order.
    explicit OldProjectBuilder(int version) : version_(version) {
        text("QCXProject");
        text("Quillmark Cantorixon");
        byte(version);
    }
    void byte(int v) { bytes_.push_back(static_cast<unsigned char>(v)); }
    void zeros(int n) { bytes_.insert(bytes_.end(), n, 0); }
    void u16(unsigned v) {
        byte(v & 0xFF);
        byte(v >> 8);
    }
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) byte(static_cast<int>((v >> (8 * i)) & 0xFF));
    }
    // Copies the bit pattern instead of converting the number, so the file receives the exact
    // float representation.
    void f32(float f) {
        std::uint32_t u;
        std::memcpy(&u, &f, 4);
        u32(u);
    }
    // The low word goes first, which together with u32() gives eight bytes in little-endian order.
    void f64(double d) {
        std::uint64_t u;
        std::memcpy(&u, &d, 8);
        u32(static_cast<std::uint32_t>(u));
        u32(static_cast<std::uint32_t>(u >> 32));
    }
    // The added 1 includes the terminating zero, which is part of the stored text.
    void text(const char* t) { bytes_.insert(bytes_.end(), t, t + std::strlen(t) + 1); }
    // A track of no notes and one barline, without audio.
    void trackAfterNotes(double blockDuration, std::uint32_t blocks) {
        u32(1);
        f32(2.0f);
        f64(0.5);
        f32(0.0f);  // first bar time
        for (char16_t c : std::u16string(u"Oboe")) u16(c);
        // The name field is 64 bytes wide. The four letters written above take 8 of them, and the
        // zeros fill the rest and end the name.
        zeros(64 - 8);
        byte(2);  // key signature
        if (version_ == 4) byte(1);
        zeros(20 + 4);
        f64(blockDuration);
        u32(1024);
        u32(blocks);
        f32(20.0f);
        if (version_ >= 9) f32(1.0f);
        f32(30.0f);
        f32(3000.0f);
        u32(0);
        u32(0);
        zeros(18 + 2);
        // From here the layouts diverge. Version 5 writes six zero words, 24 bytes, and has no
        // flags byte. Version 9 writes the flags byte alone, and version 11 adds 12 bytes to it.
        // One condition wrong here shifts everything in the document section.
        if (version_ < 9) u32(0);  // no column times
        if (version_ >= 7) byte(kTrackNoWaveAudio);
        if (version_ < 9) for (int f = 0; f < 5; ++f) u32(0);
        if (version_ >= 10) {
            byte(1);
            zeros(3);
            u32(0);
            u32(0);
        }
    }
    void documentSection(std::uint16_t percussionId = 0) {
        if (version_ <= 5) {
            u32(2);
            zeros(2 * 72);
        }
        u32(3);
        u32(4);
        u32(0);
        if (version_ >= 5) u32(1);
        zeros(10 * 4 + 4 + 16);
        if (version_ >= 8) {
            u32(100);
            u32(0);
        }
        if (version_ >= 9) {
            zeros(8);
            f32(1.0f);
            u32(0);  // one track: no percussion events
            // Version 9 alone stores this 16-bit id, so for other versions the argument has no
            // effect.
            if (version_ == 9) u16(percussionId);
        }
        if (version_ >= 10) u32(0);
    }
    const std::vector<unsigned char>& bytes() const { return bytes_; }

private:
    int version_;
    std::vector<unsigned char> bytes_;
};

TEST_F(ProjectFileTest, OlderVersionsAreConverted) {
    const fs::path old = dir.path() / "old.qcx";
    {
        // Version 5: an old 2952-byte note record, skipped 72-byte records, no
        // key-signature word, audio discarded with a warning.
        OldProjectBuilder b(5);
        b.u32(1);
        b.u32(1);
        // Everything not set below stays zero, so the values checked afterwards come from these
        // few offsets or from the conversion. The frequency is at 0, the start at 4, the end at 8,
        // the pitch at 36 and the amplitude at 56. The number of notated values is at 2364, behind
        // the values themselves.
        std::vector<unsigned char> note(2952, 0);
        auto put = [&note](std::size_t at, float f) { std::memcpy(&note[at], &f, 4); };
        put(0, 330.0f);
        put(4, 1.25f);
        put(8, 2.0f);
        note[36] = 64;
        note[56] = 0x10;  // amplitude 16
        std::int32_t count = 1;
        std::memcpy(&note[2364], &count, 4);
        note[60] = 6;     // first notated value
        count = -1;
        std::memcpy(&note[2944], &count, 4);
        for (unsigned char c : note) b.byte(c);
        b.trackAfterNotes(0.01, 0);
        b.documentSection();
        writeBytes(old, b.bytes());
        ASSERT_TRUE(loadProjectFile(old, false, false, false));
        ASSERT_TRUE(lastProjectLoadSucceeded());
        // The load succeeds and still shows a box: losing the audio is a warning, not a refusal.
        EXPECT_TRUE(ui.sawText(loadResString(10700)));
        ASSERT_EQ(trackDocument().trackCount, 1u);
        const NoteRecord& n = trackRecord(0).notes[0];
        EXPECT_EQ(n.chordEntryCount, 1);
        EXPECT_FLOAT_EQ(n.chordEntries[0].frequency, 330.0f);
        EXPECT_EQ(n.chordEntries[0].pitch, 64);
        EXPECT_EQ(n.chordEntries[0].amplitude, 16);
        EXPECT_FLOAT_EQ(n.start, 1.25f);
        // No field of the old record holds -1.0, so this value has to be supplied by the
        // conversion.
        EXPECT_EQ(n.chordId, -1.0f);
        EXPECT_EQ(n.noteValueCount, 1);
        EXPECT_EQ(n.noteValues[0].valueCode, 6);
        EXPECT_EQ(trackRecord(0).tempFileNumber, kNoTempFiles);
        EXPECT_EQ(documentTiming().timeSignature.numerator, 3);
        EXPECT_TRUE(trackDocument().keySignatureSet);
    }
    {
        // Version 11: ten entry records before the count; all three in use stay.
        ui.clear();
        // The version 5 file left a warning box behind, so the list is cleared above for the final
        // check that this load shows none.
        OldProjectBuilder b(11);
        b.u32(1);
        b.u32(1);
        for (int i = 0; i < 4; ++i) b.f32(1.0f + i);
        // All ten records hold plausible data, while the count written after them says 3. The
        // reader must take the entries in first and cut them to the count later. The third entry,
        // 100 * 3 = 300, is the last one that counts.
        for (int k = 0; k < kMaxChordEntries; ++k) {
            b.f32(100.0f * (k + 1));
            b.byte(40 + k);
            b.zeros(3);
            b.u32(7);
            b.u32(0);  // no envelope
            for (int r = 0; r < 16; ++r) b.u32(static_cast<std::uint32_t>(-1));
        }
        b.byte(3);
        b.zeros(3);
        b.u32(0);
        b.byte(0);
        b.zeros(3);
        b.zeros(64 * 28);
        b.u32(static_cast<std::uint32_t>(-1));
        b.zeros(16 * 28);
        b.u32(0);
        b.zeros(12 + 4 + 4 + 4);
        b.trackAfterNotes(0.01, 4);
        b.documentSection();
        writeBytes(old, b.bytes());
        ASSERT_TRUE(loadProjectFile(old, false, false, false));
        // The message is built when the assertion fails, and the test for an empty list keeps it
        // from indexing a box that is not there.
        ASSERT_TRUE(lastProjectLoadSucceeded()) << (ui.boxes().empty() ? "" : ui.boxes()[0].text);
        const NoteRecord& n = trackRecord(0).notes[0];
        EXPECT_EQ(n.chordEntryCount, 3);
        EXPECT_FLOAT_EQ(n.chordEntries[2].frequency, 300.0f);
        EXPECT_EQ(trackRecord(0).tempFileNumber, kNoTempFiles);
        EXPECT_TRUE(ui.boxes().empty());
    }
    {
        // Version 9: the percussion id counter follows the largest stored id.
        OldProjectBuilder b(9);
        b.u32(1);
        b.u32(0);
        b.trackAfterNotes(0.01, 4);
        // With 41 as the stored id, the counter has to continue at 42, so that the next id handed
        // out does not repeat a stored one.
        b.documentSection(41);
        writeBytes(old, b.bytes());
        ASSERT_TRUE(loadProjectFile(old, false, false, false));
        ASSERT_TRUE(lastProjectLoadSucceeded());
        EXPECT_EQ(projectViewState().percussionIdCounter, 42);
    }
}

TEST_F(ProjectFileTest, TheCrashBackupKeepsItsIntervalAndRestoresAnUnsavedDocument) {
    // The clock reads this variable by reference, so assigning to it moves the time without
    // waiting.
    std::int64_t now = 0;
    setTimeCsSource([&] { return now; });
    // No analysed block: never a backup, forced or not.
    CXAddTrack(0, false, false);
    saveCrashBackup(true);
    EXPECT_FALSE(fs::exists(crashBackupPath()));

    newTrackDocument(false, false);
    buildDocument();
    const std::string before = describe();
    // Time is counted in hundredths of a second, so one minute is 6000. At 5999 no backup may
    // appear, and at exactly 6000 it must.
    appSettings().autoSavePeriod = 0;  // counts as one minute
    now = 5999;
    saveCrashBackup(false);
    EXPECT_FALSE(fs::exists(crashBackupPath()));
    now = 6000;
    saveCrashBackup(false);
    ASSERT_TRUE(fs::exists(crashBackupPath()));
    EXPECT_EQ(lastCrashBackupTime(), 6000);

    // A crash leaves the backup and the temporary files; the next start
    // restores them as an untitled, unsaved document.
    newTrackDocument(true, false);
    // The call above, with true as its first argument, empties the document but leaves the backup
    // and the temporary files, as the checks below show. View state and timing are reset as well,
    // so that they too have to come from the backup. The wave is not in the backup and survives as
    // its temporary file.
    resetProjectDocument();
    resetDocumentTiming();
    EXPECT_TRUE(restoreCrashBackup());
    EXPECT_EQ(describe(), before);
    EXPECT_EQ(trackDocumentFile().documentTitle, "Backup");
    EXPECT_TRUE(trackDocumentFile().documentPath.empty());
    EXPECT_FALSE(isTrackDocumentSaved());
    EXPECT_EQ(contentOf("0000.fw"), "RIFF wave bytes of track zero");
    deleteCrashBackup();
    // With the backup deleted there is nothing to restore, and the call reports that by returning
    // false.
    EXPECT_FALSE(restoreCrashBackup());
}

TEST_F(ProjectFileTest, AChangeMakesTheBackupDueAndDiscardingTheDocumentDeletesIt) {
    int heard = 0;
    setCrashBackupDueListener([&] { ++heard; });
    buildDocument();
    // Set directly, with no file at that path: the name recorded in the backup is what is tested.
    trackDocumentFile().documentPath = "/music/take.qcx";
    EXPECT_FALSE(crashBackupDue());
    // Building the document did not make a backup due. Marking it unsaved does, and the listener
    // hears of it once.
    setDocumentSavedState(false);
    EXPECT_TRUE(crashBackupDue());
    EXPECT_EQ(heard, 1);

    // The written backup is no longer due and names its document.
    saveCrashBackup(true);
    ASSERT_TRUE(fs::exists(crashBackupPath()));
    EXPECT_FALSE(crashBackupDue());
    EXPECT_EQ(crashBackupDocumentName(), "/music/take.qcx");

    // Let go, the document takes its backup with it; an empty document has
    // nothing to back up, so nothing stays due.
    newTrackDocument(false, false);
    EXPECT_FALSE(fs::exists(crashBackupPath()));
    EXPECT_EQ(crashBackupDocumentName(), "");
    // Marking an empty document as unsaved is the same trigger as above, but with no analysed
    // block even a forced save writes nothing and clears the request.
    setDocumentSavedState(false);
    saveCrashBackup(true);
    EXPECT_FALSE(fs::exists(crashBackupPath()));
    EXPECT_FALSE(crashBackupDue());
}

}  // namespace
}  // namespace cx
