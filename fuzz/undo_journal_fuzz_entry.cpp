#include "fuzz/undo_journal_fuzz_entry.h"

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

struct Folders {
    fs::path outside;  // beside the shared folder: must never change
    std::map<std::string, Bytes> outsideFiles;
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

std::map<std::string, Bytes> filesIn(const fs::path& folder) {
    std::map<std::string, Bytes> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        files[it->path().filename().string()] = readFile(it->path());
    return files;
}

// Nothing outside the shared folder changed, and the links in it are where
// they were.
void checkContained() {
    check(filesIn(folders().outside) == folders().outsideFiles);
    std::error_code ec;
    for (const fs::path& link : {makeSharedPath("0003.fw"), makeSharedPath("CXUndo/UndoW0001.1.fw")})
        check(fs::is_symlink(fs::symlink_status(link, ec)));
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
    f.outside = folder / "outside";
    fs::create_directories(f.outside);
    // Files named as the restore's own would be, outside the shared folder.
    writeFile(f.outside / "UndoW0001", Bytes(68, 0x43));
    writeFile(f.outside / "UndoW0001.0.fw", undoJournalFuzzWave(1));
    writeFile(f.outside / "0000.fw", undoJournalFuzzWave(0));
    writeFile(f.outside / "target.wav", undoJournalFuzzWave(0));
    f.outsideFiles = filesIn(f.outside);
    // Writes beyond this are refused before they are made.
    setFreeSpaceQuery([](const fs::path&) { return std::optional<std::uint64_t>(std::uint64_t{64} << 20); });
}

int fuzzUndoJournal(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::uint8_t choices = data[0];
    const std::size_t logBytes = std::min<std::size_t>(size - 3, std::size_t(data[1]) | std::size_t(data[2]) << 8);
    const std::uint8_t* log = data + 3;
    const std::uint8_t* journal = log + logBytes;
    const std::size_t journalBytes = size - 3 - logBytes;

    // The shared folder as a crash leaves it.
    std::error_code ec;
    const fs::path shared = sharedFolder();
    fs::remove_all(shared, ec);
    fs::create_directories(shared / "CXUndo");
    const Bytes backup = undoJournalFuzzBackup();
    writeFile(shared / "_CXBackupFile_", backup);
    Bytes logFile(log, log + logBytes);
    if ((choices & 1) && logFile.size() >= kLogHashAt + 8) putLe(logFile, kLogHashAt, fnv(backup), 8);
    writeFile(shared / "_CXBackupFile_.changes", logFile);
    const fs::path journalPath = shared / journalName(log, logBytes);
    writeFile(journalPath, journal, journalBytes);
    writeFile(trackTempFilePath(0, "fw"), undoJournalFuzzWave(0));
    writeFile(trackTempFilePath(1, "fw"), undoJournalFuzzWave(1));
    writeFile(shared / "CXUndo" / "UndoW0001.0.fw", undoJournalFuzzWave(0));
    fs::create_symlink(folders().outside / "target.wav", shared / "0003.fw");
    fs::create_symlink(folders().outside / "target.wav", shared / "CXUndo" / "UndoW0001.1.fw");

    setWaveUndoJournal({});
    const TrackFileLogResult result = revertTrackFileLog(shared / "_CXBackupFile_.changes", shared / "_CXBackupFile_");
    check(!result.anyNumber || result.outcome == TrackFileLogRevert::Incomplete);
    check(result.doubtful.empty() || result.outcome == TrackFileLogRevert::Incomplete);
    for (const std::int32_t n : result.doubtful) check(n >= 0 && (n < static_cast<std::int32_t>(kMaxTracks) || n == kSpareTrackFileNumber));
    for (const fs::path& kept : result.keptAudio) check(kept.parent_path() == shared);
    checkContained();

    if (choices & 2) {
        for (const bool backwards : {true, false}) {
            WaveUndoRestore restore;
            if (restore.prepare(journalPath, backwards) && restore.placeFiles()) restore.commit();
            checkContained();
        }
    }
    return 0;
}

}  // namespace cx
