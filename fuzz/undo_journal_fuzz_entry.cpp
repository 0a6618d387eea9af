#include "fuzz/undo_journal_fuzz_entry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>

#include "common/app_state.h"
#include "common/data_folders.h"
#include "fuzz/fuzz_streams.h"
#include "platform/disk_space.h"
#include "trackdoc/track_record.h"
#include "trackdoc/track_temp_files.h"
#include "trackdoc/track_file_log_revert.h"
#include "trackdoc/wave_undo_journal.h"

namespace cx {

namespace {

namespace fs = std::filesystem;
using fuzzing::check;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kLogHashAt = 8;
constexpr std::size_t kFirstNameAt = 16 + 20;
constexpr std::uint8_t kRightHash = 1;
constexpr std::uint8_t kUndoAndRedo = 2;
constexpr std::uint8_t kLinkedUndoFolder = 4;
constexpr std::uint8_t kWavesAsEdited = 8;

// The journal planted outside the shared folder, in every folder the
// restore must never touch.
constexpr const char* kPlantedJournal = "UndoW0001";

struct Folders {
    fs::path root;        // the fuzzer's folder: nothing outside the shared folder may change
    fs::path linkTarget;  // what a linked undo folder leads to (made again for each input)
    fs::path target;      // the file the planted links lead to
    // The planted journal and the files it keeps, by name.
    std::map<std::string, Bytes> plantedJournal;
};

Folders& folders() {
    static Folders f;
    return f;
}

void writeFile(const fs::path& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    check(out.good());
}
void writeFile(const fs::path& path, const Bytes& bytes) { writeFile(path, bytes.data(), bytes.size()); }
void writeFile(const fs::path& path, const std::string& text) {
    writeFile(path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void putLe(Bytes& b, std::size_t at, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint64_t fnv(const Bytes& bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (const std::uint8_t b : bytes) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

// What a folder entry is, as far as anything could change it: its kind,
// size, contents, inode, permissions, times of change and where a link
// leads.
struct Entry {
    fs::file_type type = fs::file_type::none;
    std::uint64_t size = 0, hash = 0, inode = 0;
    std::uint32_t mode = 0;
    std::int64_t mtime = 0, ctime = 0;
    std::string link;
    bool operator==(const Entry&) const = default;
};
using Listing = std::map<fs::path, Entry>;

Entry entryAt(const fs::path& path) {
    Entry e;
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return e;
    e.type = S_ISREG(st.st_mode)   ? fs::file_type::regular
             : S_ISDIR(st.st_mode) ? fs::file_type::directory
             : S_ISLNK(st.st_mode) ? fs::file_type::symlink
                                   : fs::file_type::unknown;
    e.size = static_cast<std::uint64_t>(st.st_size);
    e.inode = static_cast<std::uint64_t>(st.st_ino);
    e.mode = st.st_mode;
    e.mtime = std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    e.ctime = std::int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
    std::error_code ec;
    if (e.type == fs::file_type::regular) e.hash = fnv(readFile(path));
    if (e.type == fs::file_type::symlink) e.link = fs::read_symlink(path, ec).string();
    return e;
}

// Every entry under `folder` (the folder itself too) but those under `skip`,
// without following a link.
void listInto(Listing& listing, const fs::path& folder, const fs::path& skip) {
    listing[folder] = entryAt(folder);
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path path = it->path();
        if (path == skip) continue;
        if (entryAt(path).type == fs::file_type::directory) listInto(listing, path, skip);
        else listing[path] = entryAt(path);
    }
}

// A name the program gives a file of its own in the undo folder: a journal
// or a file a journal keeps.
bool isProgramsUndoFile(const std::string& name) {
    const bool journal = name.size() == 9 && name.starts_with("UndoW") &&
                         std::all_of(name.begin() + 5, name.end(), [](char c) {
                             return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                         });
    return journal || (name.size() > 9 && isKeptByWaveUndoJournal(name, std::string_view(name).substr(0, 9)));
}

// The entries of the fuzzer's folder before a restore, and the links and the
// user's files of the shared folder.
struct Snapshot {
    Listing outside;     // everything outside the shared folder
    Listing sharedOwn;   // files of the user's and links in the shared folder
    bool linkedUndo = false;
};

Snapshot snapshot(bool linkedUndo) {
    Snapshot s;
    s.linkedUndo = linkedUndo;
    listInto(s.outside, folders().root, sharedFolder());
    for (const char* name : {"0003.fw", "UndoW.part0", "UndoW.part1", "CXUndo/UndoW0001.1.fw", "CXUndo/UndoW.part0",
                             "CXUndo/UndoW.part1"})
        s.sharedOwn[name] = entryAt(makeSharedPath(name));
    // A linked undo folder stays the link it is (a folder of the program's
    // changes with what it holds).
    if (linkedUndo) s.sharedOwn["CXUndo"] = entryAt(makeSharedPath("CXUndo"));
    return s;
}

// Nothing outside the shared folder changed, nor any file of the user's or
// link in it. When the undo folder is a link to a folder elsewhere, the
// program's own files there may come, go and change (they are the undo
// buffer's); every other entry there stays as it was.
void checkContained(const Snapshot& before) {
    const Snapshot after = snapshot(before.linkedUndo);
    check(after.sharedOwn == before.sharedOwn);
    if (!before.linkedUndo) {
        check(after.outside == before.outside);
        return;
    }
    const fs::path& undo = folders().linkTarget;
    const auto programs = [&](const fs::path& path, const Listing& listing) {
        const auto it = listing.find(path);
        return it == listing.end() || it->second.type == fs::file_type::regular;
    };
    for (const Listing* listing : {&before.outside, &after.outside}) {
        for (const auto& [path, entry] : *listing) {
            const auto a = before.outside.find(path);
            const auto b = after.outside.find(path);
            const bool same = a != before.outside.end() && b != after.outside.end() && a->second == b->second;
            if (same || path == undo) continue;
            // Only a plain file of the program's, directly in the undo folder.
            check(path.parent_path() == undo && isProgramsUndoFile(path.filename().string()) &&
                  programs(path, before.outside) && programs(path, after.outside));
        }
    }
}

// The name the log's first entry gives its journal, when it is one the
// program would write.
std::string journalName(const std::uint8_t* log, std::size_t size) {
    const std::string fallback = "CXUndo/UndoW0001";
    if (size < kFirstNameAt + fallback.size()) return fallback;
    const std::string name(reinterpret_cast<const char*>(log + kFirstNameAt), fallback.size());
    const bool ours = name.starts_with("CXUndo/UndoW") &&
                      std::all_of(name.begin() + 12, name.end(), [](char c) { return std::isxdigit(c) && !std::isupper(c); });
    return ours ? name : fallback;
}

// Cuts `removed` bytes at `at` out of the data of a track's wave (a plain
// 44-byte header).
void cutWave(std::int32_t number, std::uint32_t at, std::uint32_t removed) {
    const fs::path path = trackTempFilePath(number, "fw");
    const Bytes wave = readFile(path);
    WaveRewrite r;
    r.fileNumber = number;
    r.header.assign(wave.begin(), wave.begin() + 44);
    r.at = at;
    r.removed = removed;
    r.end = wave.size() - 44;
    putLe(r.header, 4, 36 + r.end - removed, 4);
    putLe(r.header, 40, r.end - removed, 4);
    check(rewriteWaveFile(path, r) == WaveRewriteResult::Done);
}

// A journal of the program's own making, outside the shared folder: the
// records of a cut of the first track's wave, two tracks' files kept (the
// fifth's, and the first's after the cut) and files made for the second.
// Followed from there, it would move the files it keeps into the shared
// folder, the second track's files out of it, and write the kept wave.
void plantJournal(const fs::path& folder) {
    const fs::path shared = sharedFolder();
    std::error_code ec;
    fs::remove_all(shared, ec);
    fs::create_directories(shared);
    writeFile(trackTempFilePath(0, "fw"), undoJournalFuzzWave(0));
    writeFile(trackTempFilePath(5, "fw"), undoJournalFuzzWave(1));
    writeFile(trackTempFilePath(5, "ft"), std::string("frequency table of the fifth track"));
    const fs::path journal = folder / kPlantedJournal;
    check(startWaveUndoJournal(journal, false));
    setWaveUndoJournal(journal);
    cutWave(0, 40, 120);
    check(keepTrackFilesForUndo(5) == TrackFilesKept::Kept);
    check(keepTrackFilesForUndo(0) == TrackFilesKept::Kept);
    noteTrackFilesMade(1);
    setWaveUndoJournal({});
    for (fs::directory_iterator it(folder), end; it != end; ++it) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(kPlantedJournal)) folders().plantedJournal[name] = readFile(it->path());
    }
    check(folders().plantedJournal.size() == 4);
    fs::remove_all(shared, ec);
}

void plantJournalCopy(const fs::path& folder) {
    for (const auto& [name, bytes] : folders().plantedJournal) writeFile(folder / name, bytes);
}

}  // namespace

Bytes undoJournalFuzzWave(int which) {
    const std::uint32_t frames = which == 0 ? 300 : 220;
    Bytes b(44 + 2 * frames);
    std::copy_n("RIFF", 4, b.begin());
    putLe(b, 4, b.size() - 8, 4);
    std::copy_n("WAVEfmt ", 8, b.begin() + 8);
    putLe(b, 16, 16, 4);
    putLe(b, 20, 1, 2);      // PCM
    putLe(b, 22, 1, 2);      // mono
    putLe(b, 24, 8000, 4);   // samples per second
    putLe(b, 28, 16000, 4);  // bytes per second
    putLe(b, 32, 2, 2);      // block align
    putLe(b, 34, 16, 2);     // bits
    std::copy_n("data", 4, b.begin() + 36);
    putLe(b, 40, 2 * frames, 4);
    for (std::uint32_t i = 0; i < frames; ++i) putLe(b, 44 + 2 * i, (i * (which + 3) * 977u) & 0xffffu, 2);
    return b;
}

Bytes undoJournalFuzzBackup() {
    const std::string text = "Backup of the undo journal fuzzing";
    return Bytes(text.begin(), text.end());
}

void prepareUndoJournalFuzzing(const fs::path& folder) {
    appState().makerAppDataFolder = folder / "Quillmark";
    Folders& f = folders();
    f.root = folder;
    f.plantedJournal.clear();
    // Writes beyond this are refused before they are made.
    setFreeSpaceQuery([](const fs::path&) { return std::optional<std::uint64_t>(std::uint64_t{64} << 20); });
    // Folders around the shared folder, each with a journal that holds real
    // records and the files it keeps, besides files named like the restore's
    // own: beside the shared folder ("../CXUndo"), beside the program's
    // folder ("../../outside") and above the folder a linked undo folder
    // leads to.
    const fs::path outside = folder / "outside";
    const fs::path beside = folder / "Quillmark" / "CXUndo";
    const fs::path elsewhere = folder / "elsewhere";
    for (const fs::path& p : {outside, beside, elsewhere}) fs::create_directories(p);
    plantJournal(outside);
    plantJournalCopy(beside);
    plantJournalCopy(elsewhere);
    writeFile(outside / "UndoW0001.0.fw", undoJournalFuzzWave(1));
    writeFile(outside / "0000.fw", undoJournalFuzzWave(0));
    writeFile(outside / "0001.fw", undoJournalFuzzWave(1));
    f.target = outside / "target.wav";
    writeFile(f.target, undoJournalFuzzWave(0));
    writeFile(elsewhere / "notes.txt", std::string("the user's notes"));
    f.linkTarget = elsewhere / "undo";
}

int fuzzUndoJournal(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::uint8_t choices = data[0];
    const std::size_t logBytes = std::min<std::size_t>(size - 3, std::size_t(data[1]) | std::size_t(data[2]) << 8);
    const std::uint8_t* log = data + 3;
    const std::uint8_t* journal = log + logBytes;
    const std::size_t journalBytes = size - 3 - logBytes;
    const bool linkedUndo = choices & kLinkedUndoFolder;
    const Folders& f = folders();

    // The shared folder as a crash leaves it. Its undo folder is a folder of
    // its own or a link to a folder elsewhere that holds the user's files;
    // when it is not linked, that folder holds the planted journal too.
    std::error_code ec;
    const fs::path shared = sharedFolder();
    fs::remove_all(shared, ec);
    fs::remove_all(f.linkTarget, ec);
    fs::create_directories(shared);
    fs::create_directories(f.linkTarget / "sub");
    writeFile(f.linkTarget / "my_take.wav", undoJournalFuzzWave(1));
    writeFile(f.linkTarget / "sub" / "x.txt", std::string("x"));
    if (linkedUndo) fs::create_directory_symlink(f.linkTarget, shared / "CXUndo");
    else {
        fs::create_directory(shared / "CXUndo");
        plantJournalCopy(f.linkTarget);
    }
    const Bytes backup = undoJournalFuzzBackup();
    writeFile(shared / "_CXBackupFile_", backup);
    Bytes logFile(log, log + logBytes);
    if ((choices & kRightHash) && logFile.size() >= kLogHashAt + 8) putLe(logFile, kLogHashAt, fnv(backup), 8);
    writeFile(shared / "_CXBackupFile_.changes", logFile);
    const fs::path journalPath = shared / journalName(log, logBytes);
    writeFile(journalPath, journal, journalBytes);
    writeFile(trackTempFilePath(0, "fw"), undoJournalFuzzWave(0));
    writeFile(trackTempFilePath(1, "fw"), undoJournalFuzzWave(1));
    writeFile(shared / "CXUndo" / "UndoW0001.0.fw", undoJournalFuzzWave(0));
    // Files of the user's named as the restore's scratch files.
    for (const fs::path& folder : {shared, shared / "CXUndo"}) {
        writeFile(folder / "UndoW.part0", std::string("the user's part 0"));
        writeFile(folder / "UndoW.part1", std::string("the user's part 1"));
    }
    fs::create_symlink(f.target, shared / "0003.fw");
    fs::create_symlink(f.target, shared / "CXUndo" / "UndoW0001.1.fw");
    setWaveUndoJournal({});
    // The waves as the journal's edits left them: it is applied once as a
    // Redo would.
    if (choices & kWavesAsEdited) {
        WaveUndoRestore redo;
        if (redo.prepare(journalPath, false) && redo.placeFiles()) redo.commit();
    }

    const Snapshot before = snapshot(linkedUndo);
    const TrackFileLogResult result = revertTrackFileLog(shared / "_CXBackupFile_.changes", shared / "_CXBackupFile_");
    check(!result.anyNumber || result.outcome == TrackFileLogRevert::Incomplete);
    check(result.doubtful.empty() || result.outcome == TrackFileLogRevert::Incomplete);
    for (const std::int32_t n : result.doubtful) check(n >= 0 && (n < static_cast<std::int32_t>(kMaxTracks) || n == kSpareTrackFileNumber));
    for (const fs::path& kept : result.keptAudio) check(kept.parent_path() == shared);
    checkContained(before);

    if (choices & kUndoAndRedo) {
        for (const bool backwards : {true, false}) {
            WaveUndoRestore restore;
            if (restore.prepare(journalPath, backwards) && restore.placeFiles()) restore.commit();
            checkContained(before);
        }
    }
    return 0;
}

}  // namespace cx
