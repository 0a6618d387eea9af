// A crash backup whose change log or wave journals are damaged, or whose
// shared folder holds names the program did not make: the restart that
// restores the backup puts back whatever can be put back, names every track
// whose audio it could not put back, keeps the audio the undo buffer kept
// for them, and never reads, moves, writes or deletes anything outside the
// shared folder or through a link. The folders are the ones the program
// writes: two recordings opened, the backup written, the first deleted, the
// folder copied as a kill leaves it; then its files are damaged as a disc or
// another program would. An Undo leaves a user's file in the undo folder
// alone.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/command_map.h"
#include "common/data_folders.h"
#include "tests/app/killed_run.h"
#include "tests/app/wave_program.h"
#include "trackdoc/crash_backup.h"
#include "trackdoc/track_store.h"
#include "trackview/bar_insertion.h"
#include "trackview/note_edit.h"
#include "trackview/track_commands.h"
#include "trackview/track_undo_ring.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using test::documentState;
using test::fileBytes;
using test::kRecordings;
using test::selectTime;
using test::TrackState;

constexpr int kDeleteCurrentTrack = 42242;
constexpr const char* kNotPutBack = "Some tracks' audio could not be put back";

void command(int id) { ASSERT_EQ(commandMap().run({id, 0, DocumentKind::Wave}), std::optional<bool>(true)) << id; }

void copyFolder(const fs::path& from, const fs::path& to) {
    fs::remove_all(to);
    fs::create_directories(to);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::uint64_t getLe(const std::string& b, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
    return v;
}
void putLe(std::string& b, std::size_t at, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}

// The change log beside the backup: its head and its entries (kind, offset,
// the journal's name).
struct ChangeLogEntry {
    std::uint32_t kind = 0;
    std::uint64_t offset = 0;
    std::string name;
};
struct ChangeLogFile {
    std::string head;
    std::vector<ChangeLogEntry> entries;
};

ChangeLogFile readChangeLog(const fs::path& path) {
    const std::string b = fileBytes(path);
    ChangeLogFile log;
    log.head = b.substr(0, 16);
    for (std::size_t at = 16; at + 20 <= b.size();) {
        ChangeLogEntry e;
        e.kind = static_cast<std::uint32_t>(getLe(b, at + 4, 4));
        e.offset = getLe(b, at + 8, 8);
        const auto length = static_cast<std::size_t>(getLe(b, at + 16, 4));
        e.name = b.substr(at + 20, length);
        log.entries.push_back(e);
        at += 20 + length;
    }
    return log;
}

void writeChangeLog(const fs::path& path, const ChangeLogFile& log) {
    std::string b = log.head;
    for (const ChangeLogEntry& e : log.entries) {
        std::string entry(20, '\0');
        putLe(entry, 0, 0x45575843, 4);
        putLe(entry, 4, e.kind, 4);
        putLe(entry, 8, e.offset, 8);
        putLe(entry, 16, e.name.size(), 4);
        b += entry + e.name;
    }
    writeBytes(path, b);
}

// The samples of a wave file (16-bit).
std::vector<std::int16_t> waveSamples(const fs::path& path) {
    const std::string b = fileBytes(path);
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const auto size = static_cast<std::size_t>(getLe(b, at + 4, 4));
        if (b.compare(at, 4, "data") == 0) {
            std::vector<std::int16_t> samples(std::min(size, b.size() - at - 8) / 2);
            for (std::size_t i = 0; i < samples.size(); ++i)
                samples[i] = static_cast<std::int16_t>(getLe(b, at + 8 + 2 * i, 2));
            return samples;
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

// Each file of a folder with its bytes.
std::map<std::string, std::string> folderFiles(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        files[e.path().lexically_relative(folder).string()] = e.is_regular_file() ? fileBytes(e.path()) : "(no file)";
    return files;
}

bool sameTrack(const TrackState& a, const TrackState& b) {
    return a.samples == b.samples && a.blocks == b.blocks && a.onsets == b.onsets;
}

// Whether the message names track `track` (counted from 0) on a line of its
// own.
bool names(const std::string& message, std::uint32_t track) {
    const std::string line = "\nTrack " + std::to_string(track + 1);
    for (std::size_t at = message.find(line); at != std::string::npos; at = message.find(line, at + 1)) {
        const std::size_t after = at + line.size();
        if (after == message.size() || message[after] == ':' || message[after] == '\n') return true;
    }
    return false;
}

// The files of the message's list of the audio the undo buffer kept.
std::vector<fs::path> keptAudioIn(const std::string& message) {
    std::vector<fs::path> kept;
    const std::size_t list = message.find("undo buffer kept is in:");
    if (list == std::string::npos) return kept;
    std::size_t at = message.find('\n', list);
    while (at != std::string::npos) {
        const std::size_t end = message.find('\n', at + 1);
        kept.emplace_back(message.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1));
        at = end;
    }
    return kept;
}

class CrashBackupDamage : public test::WaveProgram {
protected:
    // The two recordings opened and the backup written; then `edit`, and
    // the shared folder copied to `image` as a kill then leaves it. The
    // document as the backup holds it.
    std::vector<TrackState> makeImage(const fs::path& image, std::size_t recordings,
                                      const std::function<void()>& prepare, const std::function<void()>& edit) {
        std::vector<TrackState> expected;
        std::vector<fs::path> waves;
        for (std::size_t i = 0; i < recordings; ++i)
            waves.push_back(test::writeTones(docs / ("tones" + std::to_string(i) + ".wav"), kRecordings[i]));
        bridge.clear();
        resetCrashBackupState();
        run([&](MainFrame& frame) {
            frame.resize(1200, 800);
            for (const fs::path& w : waves) ASSERT_TRUE(open(w));
            ASSERT_TRUE(selectTrack(0, false));
            prepare();
            QApplication::processEvents();
            saveCrashBackup(true);
            expected = documentState();
            edit();
            copyFolder(sharedFolder(), image);
        });
        return expected;
    }
    // The first of two tracks deleted: its files go into the undo buffer's
    // keeping, the other's are renamed to its number.
    std::vector<TrackState> makeDeletionImage(const fs::path& image) {
        return makeImage(image, 2, [] {}, [] { command(kDeleteCurrentTrack); });
    }
    // The program started on the shared folder of `image` with the backup
    // restored: the document, and the message about tracks not put back.
    std::vector<TrackState> restore(const fs::path& image, std::string& message) {
        copyFolder(image, sharedFolder());
        resetCrashBackupState();
        bridge.clear();
        bridge.queueAnswers({kAnswerYes});
        std::vector<TrackState> restored;
        linkedWave = false;
        run([&](MainFrame&) {
            restored = documentState();
            for (std::int32_t n = 0; n < static_cast<std::int32_t>(kMaxTracks); ++n)
                linkedWave = linkedWave || fs::is_symlink(fs::symlink_status(trackTempFilePath(n, "fw")));
        });
        message.clear();
        for (const test::RecordedBox& box : bridge.boxes())
            if (box.text.starts_with(kNotPutBack)) message = box.text;
        return restored;
    }
    // Every track is as the backup has it or the message names it.
    static void expectPutBackOrNamed(const std::vector<TrackState>& restored, const std::vector<TrackState>& expected,
                                     const std::string& message) {
        ASSERT_EQ(restored.size(), expected.size());
        for (std::uint32_t t = 0; t < restored.size(); ++t)
            EXPECT_TRUE(sameTrack(restored[t], expected[t]) || names(message, t))
                << "track " << t + 1 << " is neither put back nor named: \"" << message << "\"";
    }
    // A track's wave was a link in the restored program.
    bool linkedWave = false;

    static fs::path logOf(const fs::path& image) { return image / (crashBackupPath().filename().string() + ".changes"); }
    // The kept wave of the deleted track in the image's undo folder.
    static fs::path keptWave(const fs::path& image) {
        for (const auto& e : fs::directory_iterator(image / "CXUndo")) {
            const std::string name = e.path().filename().string();
            if (name.starts_with("UndoW") && name.ends_with(".fw")) return e.path();
        }
        return {};
    }
};

TEST_F(CrashBackupDamage, AJournalNamedOutsideTheSharedFolderIsNotFollowed) {
    const test::TempDir images;
    const std::vector<TrackState> expected = makeDeletionImage(images.path() / "image");
    ASSERT_EQ(expected.size(), 2u);
    const ChangeLogFile log = readChangeLog(logOf(images.path() / "image"));
    ASSERT_EQ(log.entries.size(), 1u);
    const fs::path deletion = images.path() / "image" / log.entries[0].name;
    ASSERT_TRUE(fs::exists(deletion)) << log.entries[0].name;

    // A folder of the user's that holds what the journal of the deletion
    // holds, beside a take of the user's.
    const fs::path outside = docs / "outside";
    fs::create_directories(outside);
    fs::copy_file(deletion, outside / deletion.filename());
    fs::copy_file(keptWave(images.path() / "image"), outside / keptWave(images.path() / "image").filename());
    fs::copy_file(docs / "tones0.wav", outside / "my_take.wav");
    writeBytes(outside / "my_notes.txt", "notes");
    const std::map<std::string, std::string> before = folderFiles(outside);

    const struct {
        const char* name;
        std::string journal;
    } cases[] = {
        {"a name that leads out with ../", (outside / deletion.filename()).lexically_relative(sharedFolder()).string()},
        {"an absolute name", (outside / deletion.filename()).string()},
        {"a name in the undo folder that leads out", "CXUndo/../../" + (outside / deletion.filename()).lexically_relative(sharedFolder().parent_path()).string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.journal.find(outside.filename().string()), std::string::npos);
        const fs::path image = images.path() / "named";
        copyFolder(images.path() / "image", image);
        ChangeLogFile forged = log;
        forged.entries[0].name = c.journal;
        writeChangeLog(logOf(image), forged);
        std::string message;
        const std::vector<TrackState> restored = restore(image, message);
        EXPECT_EQ(folderFiles(outside), before) << "nothing outside the shared folder is moved, written or deleted";
        expectPutBackOrNamed(restored, expected, message);
        // The deleted track's audio is not taken from there.
        EXPECT_TRUE(names(message, 0));
    }
}

TEST_F(CrashBackupDamage, ALinkAmongTheKeptWavesIsNotMovedOrFollowed) {
    const test::TempDir images;
    const fs::path image = images.path() / "image";
    const std::vector<TrackState> expected = makeDeletionImage(image);
    ASSERT_EQ(expected.size(), 2u);
    // The kept wave of the deleted track is a link to a take of the user's.
    const fs::path take = docs / "my_take.wav";
    fs::copy_file(docs / "tones0.wav", take);
    const fs::path kept = keptWave(image);
    ASSERT_FALSE(kept.empty());
    fs::remove(kept);
    fs::create_symlink(take, kept);
    const std::string takeBytes = fileBytes(take);
    struct stat takeBefore {};
    ASSERT_EQ(::stat(take.c_str(), &takeBefore), 0);

    std::string message;
    const std::vector<TrackState> restored = restore(image, message);
    struct stat takeAfter {};
    ASSERT_EQ(::stat(take.c_str(), &takeAfter), 0);
    EXPECT_EQ(fileBytes(take), takeBytes);
    EXPECT_EQ(takeAfter.st_mtim.tv_sec, takeBefore.st_mtim.tv_sec);
    EXPECT_EQ(takeAfter.st_mtim.tv_nsec, takeBefore.st_mtim.tv_nsec);
    EXPECT_FALSE(linkedWave) << "no link is moved in as a track's wave";
    expectPutBackOrNamed(restored, expected, message);
    EXPECT_TRUE(names(message, 0));
    EXPECT_TRUE(sameTrack(restored[1], expected[1])) << "the other track is put back";
}

TEST_F(CrashBackupDamage, ADamagedLogOrJournalPutsBackWhatItCanAndNamesTheRest) {
    const test::TempDir images;
    const fs::path image = images.path() / "image";
    const std::vector<TrackState> expected = makeDeletionImage(image);
    ASSERT_EQ(expected.size(), 2u);
    const ChangeLogFile log = readChangeLog(logOf(image));
    ASSERT_EQ(log.entries.size(), 1u);
    ASSERT_EQ(log.entries[0].offset, 0u) << "the deletion's journal is the step's own";
    const std::string deletionJournal = log.entries[0].name;

    const struct {
        const char* name;
        std::function<void(const fs::path&)> damage;
        bool secondPutBack;  // the other track is put back
    } cases[] = {
        {"a wrong hash of the backup in the log",
         [](const fs::path& at) {
             std::string b = fileBytes(logOf(at));
             b[9] = static_cast<char>(b[9] ^ 0x10);
             writeBytes(logOf(at), b);
         },
         false},
        {"a flipped bit in the first record of the deletion's journal",
         [&](const fs::path& at) {
             std::string b = fileBytes(at / deletionJournal);
             b[0] = static_cast<char>(b[0] ^ 0x01);
             writeBytes(at / deletionJournal, b);
         },
         true},
        {"an entry offset past the journal's end",
         [&](const fs::path& at) {
             ChangeLogFile forged = log;
             forged.entries[0].offset = fs::file_size(at / deletionJournal) + 68;
             writeChangeLog(logOf(at), forged);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path damaged = images.path() / "damaged";
        copyFolder(image, damaged);
        c.damage(damaged);
        std::string message;
        const std::vector<TrackState> restored = restore(damaged, message);
        expectPutBackOrNamed(restored, expected, message);
        ASSERT_TRUE(names(message, 0)) << "the deleted track's audio cannot be put back";
        if (c.secondPutBack) {
            EXPECT_TRUE(sameTrack(restored[1], expected[1])) << "the cut is put back";
        }
        // The deleted track's audio, kept for Undo, is not deleted.
        const std::vector<fs::path> kept = keptAudioIn(message);
        EXPECT_TRUE(std::any_of(kept.begin(), kept.end(),
                                [&](const fs::path& p) { return waveSamples(p) == expected[0].samples; }))
            << message;
    }
}

// Whatever state the log is in, the audio of a track that the restore
// could not put back is not lost with the undo buffer: the message names the
// track and where the audio it kept for Undo is.
TEST_F(CrashBackupDamage, ALogCutAtAnyByteLosesNoAudioInSilence) {
    const test::TempDir images;
    const fs::path image = images.path() / "image";
    const std::vector<TrackState> expected = makeDeletionImage(image);
    ASSERT_EQ(expected.size(), 2u);
    const std::string log = fileBytes(logOf(image));
    ASSERT_GT(log.size(), 16u);
    for (std::size_t cut = 0; cut <= log.size(); ++cut) {
        SCOPED_TRACE(cut < log.size() ? "the log cut to " + std::to_string(cut) + " of " + std::to_string(log.size()) + " bytes"
                                      : std::string("the log deleted"));
        const fs::path damaged = images.path() / "cut";
        copyFolder(image, damaged);
        if (cut < log.size()) writeBytes(logOf(damaged), log.substr(0, cut));
        else fs::remove(logOf(damaged));
        std::string message;
        const std::vector<TrackState> restored = restore(damaged, message);
        expectPutBackOrNamed(restored, expected, message);
        ASSERT_EQ(restored.size(), 2u);
        if (sameTrack(restored[0], expected[0])) continue;
        const std::vector<fs::path> kept = keptAudioIn(message);
        EXPECT_TRUE(std::any_of(kept.begin(), kept.end(),
                                [&](const fs::path& p) { return waveSamples(p) == expected[0].samples; }))
            << "the deleted track's audio is kept and named: \"" << message << "\"";
    }
}

// The bytes this process has written so far.
std::uint64_t bytesWritten() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "wchar:") return value;
    return 0;
}

TEST_F(CrashBackupDamage, AFillRecordFarLargerThanItsJournalWritesNothing) {
    if (bytesWritten() == 0) GTEST_SKIP() << "the system counts no bytes written";
    const test::TempDir images;
    const fs::path image = images.path() / "image";
    // A bar of blank time put in, the backup written, then undone: the
    // restore puts the blank time in again.
    const std::vector<TrackState> expected = makeImage(
        image, 1,
        [] {
            selectTime(2.0f, 2.0f);
            ASSERT_TRUE(insertBar(1, kInsertInAllTracks, false));
        },
        [] { QTest::keyClick(canvas(), Qt::Key_Z, Qt::ControlModifier); });
    ASSERT_EQ(expected.size(), 1u);
    const ChangeLogFile log = readChangeLog(logOf(image));
    const auto undo = std::find_if(log.entries.begin(), log.entries.end(), [](const ChangeLogEntry& e) { return e.kind == 2; });
    ASSERT_NE(undo, log.entries.end()) << "the log names the Undo";
    // The journal's record of the blank time claims 2^29 bytes of it.
    const fs::path journal = image / undo->name;
    std::string b = fileBytes(journal);
    bool forged = false;
    for (std::size_t at = 0; at + 68 <= b.size();) {
        const auto kind = getLe(b, at + 4, 4);
        if (kind != 1) {
            at += 68;
            continue;
        }
        const auto h = getLe(b, at + 12, 4), removed = getLe(b, at + 24, 4), inserted = getLe(b, at + 32, 8),
                   oldEnd = getLe(b, at + 40, 8), oldSize = getLe(b, at + 48, 8);
        const auto fill = static_cast<std::int32_t>(getLe(b, at + 64, 4));
        if (fill >= 0) {
            putLe(b, at + 32, inserted + (std::uint64_t{1} << 29), 8);
            putLe(b, at + 56, getLe(b, at + 56, 8) + (std::uint64_t{1} << 29), 8);
            forged = true;
        }
        at += 68 + 2 * h + removed + (fill < 0 ? inserted : 0) + (oldSize - h - oldEnd) + 16;
    }
    ASSERT_TRUE(forged) << "the journal holds a record of blank time";
    writeBytes(journal, b);
    ASSERT_LT(b.size(), std::size_t{1} << 20);

    const std::uint64_t before = bytesWritten();
    std::string message;
    const std::vector<TrackState> restored = restore(image, message);
    EXPECT_LT(bytesWritten() - before, std::uint64_t{64} << 20) << "the restore wrote the blank time it claims";
    expectPutBackOrNamed(restored, expected, message);
    EXPECT_TRUE(names(message, 0));
}

// FNV-1a, as the journal hashes a wave.
std::uint64_t waveHash(const std::string& bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : bytes) {
        h ^= static_cast<std::uint8_t>(c);
        h *= 1099511628211ull;
    }
    return h;
}

// The bytes of a track's wave with its header plain.
std::string plainWave(const fs::path& path) {
    std::string b = fileBytes(path);
    if (b.compare(0, 4, "RIFF") != 0)
        toggleWaveHeaderBytes(reinterpret_cast<std::uint8_t*>(b.data()), std::min(b.size(), kScrambledHeaderBytes), 0);
    return b;
}

// A journal of one splice record that puts `blank` bytes of blank time at the
// end of `wave` (plain bytes), its new header saying so, as a crafted file
// may: with both hashes wrong, with the hash of the wave as it is right, or
// with both right.
enum class Hashes { Wrong, RightBefore, Right };
std::string blankTimeJournal(const std::string& wave, std::uint64_t blank, Hashes hashes) {
    std::size_t h = 12;
    while (h + 8 <= wave.size() && wave.compare(h, 4, "data") != 0) h += 8 + getLe(wave, h + 4, 4);
    h += 8;
    const std::uint64_t size = wave.size(), newSize = size + blank;
    std::string head(68, '\0');
    putLe(head, 0, 0x4A575843, 4);
    putLe(head, 4, 1, 4);                // a splice
    putLe(head, 8, 0, 4);                // of track file 0000
    putLe(head, 12, h, 4);               // header bytes
    putLe(head, 16, size - h, 8);        // at the end of the data
    putLe(head, 24, 0, 8);               // nothing removed
    putLe(head, 32, blank, 8);           // the blank put in
    putLe(head, 40, size - h, 8);        // the data's end
    putLe(head, 48, size, 8);            // the size before
    putLe(head, 56, newSize, 8);         // and after
    putLe(head, 64, 0, 4);               // filled with zero bytes
    std::string newHeader = wave.substr(0, h);
    putLe(newHeader, 4, newSize - 8, 4);
    putLe(newHeader, h - 4, newSize - h, 4);
    std::uint64_t before = waveHash(wave) ^ 1, after = 77;
    if (hashes != Hashes::Wrong) before = waveHash(wave);
    if (hashes == Hashes::Right) {
        std::string made = newHeader + wave.substr(h);
        made.append(static_cast<std::size_t>(blank), '\0');
        after = waveHash(made);
    }
    std::string trail(16, '\0');
    putLe(trail, 0, before, 8);
    putLe(trail, 8, after, 8);
    return head + wave.substr(0, h) + newHeader + trail;
}

// A journal that claims blank time of its own making, named by the log's
// entry of an Undo (once or many times), is checked against what the wave
// it restores can hold before anything is written: the restore writes no
// more than that of the same folder with its journal as the program wrote
// it, and the track is named. The writes are bounded by the free space the
// restore is told of.
TEST_F(CrashBackupDamage, ACraftedBlankIsRefusedBeforeAnythingIsWritten) {
    if (bytesWritten() == 0) GTEST_SKIP() << "the system counts no bytes written";
    const test::TempDir images;
    const fs::path image = images.path() / "image";
    // A bar of blank time put in, the backup written, then undone: the
    // restore puts the blank time in again.
    const std::vector<TrackState> expected = makeImage(
        image, 1,
        [] {
            selectTime(2.0f, 2.0f);
            ASSERT_TRUE(insertBar(1, kInsertInAllTracks, false));
        },
        [] { QTest::keyClick(canvas(), Qt::Key_Z, Qt::ControlModifier); });
    ASSERT_EQ(expected.size(), 1u);
    const ChangeLogFile log = readChangeLog(logOf(image));
    ASSERT_EQ(log.entries.size(), 1u);
    ASSERT_EQ(log.entries[0].kind, 2u) << "the log names the Undo";
    const std::string wave = plainWave(image / trackTempFilePath(0, "fw").filename());
    setFreeSpaceQuery([](const fs::path&) { return std::optional<std::uint64_t>(std::uint64_t{64} << 20); });

    // The restore of the folder as the program left it.
    std::uint64_t before = bytesWritten();
    std::string message;
    const std::vector<TrackState> asLeft = restore(image, message);
    const std::uint64_t restoreWrites = bytesWritten() - before;
    ASSERT_EQ(asLeft.size(), 1u);
    EXPECT_TRUE(sameTrack(asLeft[0], expected[0])) << message;

    const struct {
        const char* name;
        std::uint64_t blank;
        Hashes hashes;
        std::size_t entries;
    } cases[] = {
        {"a wave of 4 GiB, its hashes wrong", (std::uint64_t{1} << 32) - wave.size(), Hashes::Wrong, 1},
        {"4 MiB of blank time, its hashes wrong", 4u << 20, Hashes::Wrong, 1},
        {"4 MiB of blank time, the hash of the wave as it is right", 4u << 20, Hashes::RightBefore, 1},
        {"4 MiB of blank time, its hashes right", 4u << 20, Hashes::Right, 1},
        {"1 MiB of blank time named by 100 entries, its hashes wrong", 1u << 20, Hashes::Wrong, 100},
        {"1 MiB of blank time named by 100 entries, the hash of the wave as it is right", 1u << 20,
         Hashes::RightBefore, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path crafted = images.path() / "crafted";
        copyFolder(image, crafted);
        writeBytes(crafted / "CXUndo" / "UndoW0005", blankTimeJournal(wave, c.blank, c.hashes));
        ChangeLogFile forged = log;
        forged.entries.assign(c.entries, ChangeLogEntry{2, 0, "CXUndo/UndoW0005"});
        writeChangeLog(logOf(crafted), forged);
        before = bytesWritten();
        const std::vector<TrackState> restored = restore(crafted, message);
        const std::uint64_t written = bytesWritten() - before;
        EXPECT_LT(written, restoreWrites + (256u << 10))
            << "the restore wrote " << written << " bytes, the folder as left " << restoreWrites;
        expectPutBackOrNamed(restored, expected, message);
        EXPECT_TRUE(names(message, 0));
    }
}

TEST_F(CrashBackupDamage, AnUndoLeavesAFileOfTheUsersInTheUndoFolderAlone) {
    const fs::path wave = test::writeTones(docs / "tones.wav", kRecordings[0]);
    run([&](MainFrame& frame) {
        frame.resize(1200, 800);
        ASSERT_TRUE(open(wave));
        const TrackState before = test::trackState(0);
        // The silence before the first tone and after the last taken out:
        // two rewrites of the wave in one step.
        stripTrackEnds();
        QApplication::processEvents();
        ASSERT_NE(test::trackState(0).samples, before.samples);
        const std::map<std::string, std::string> users = {{"UndoW.part0", "the user's own file"},
                                                          {"UndoW.part1", "another of the user's files"}};
        for (const auto& [name, bytes] : users) writeBytes(trackUndoFolder() / name, bytes);
        key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_TRUE(test::trackState(0).samples == before.samples) << "the Undo puts the wave back";
        for (const auto& [name, bytes] : users) EXPECT_EQ(fileBytes(trackUndoFolder() / name), bytes) << name;
    });
}

}  // namespace
}  // namespace cx
