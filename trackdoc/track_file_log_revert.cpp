#include "trackdoc/track_file_log_revert.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdio>
#include <iterator>
#include <map>
#include <optional>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

#include "common/safe_save.h"
#include "platform/regular_file.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/project_file.h"
#include "trackdoc/track_file_log.h"
#include "trackdoc/track_temp_files.h"
#include "trackdoc/wav_file_object.h"
#include "trackdoc/wave_journal_records.h"
#include "trackdoc/wave_undo_journal.h"

namespace cx {

namespace {

namespace fs = std::filesystem;
using namespace wave_journal;
using namespace track_file_log;

// The tracks' file numbers whose files a restore could not put back.
struct Doubt {
    std::set<std::int32_t> numbers;
    bool every = false;  // which is not known: any of them
    void place(std::uint64_t p) {
        if (isTrackFileNumber(p)) numbers.insert(static_cast<std::int32_t>(p));
    }
    // Every number a journal names.
    void journal(const JournalContents& c) {
        if (!c.damaged.empty()) every = true;
        for (const Record& r : c.records) {
            if (r.kind == kRecordMoved) {
                place(r.at);
                place(r.removed);
            } else {
                place(static_cast<std::uint64_t>(r.fileNumber));
            }
        }
    }
};

// Moves the files of one place back to another, each only where it is and
// nothing is in its way (a crash may have moved some of them and not the
// others); false when one is in the way or cannot be moved. Only the
// program's own files are moved: a link stays where it is.
bool moveFilesBack(const fs::path& journalPath, std::uint64_t from, std::uint64_t to) {
    bool ok = true;
    for (std::string_view ext : kTrackTempExtensions) {
        const fs::path source = placePath(journalPath, from, ext);
        const fs::path destination = placePath(journalPath, to, ext);
        const fs::file_type type = typeAt(source);
        if (type == fs::file_type::not_found) continue;
        if (type != fs::file_type::regular || !isFree(destination)) {
            ok = false;
            continue;
        }
        std::error_code ec;
        fs::rename(source, destination, ec);
        ok = ok && !ec;
    }
    return ok;
}

// What the backup's tracks allow of their waves.
struct BackupWaves {
    // None: the backup cannot be read.
    std::optional<std::vector<ProjectTrackWave>> tracks;
    // The most bytes of data that the wave of any of them holds: a whole
    // block more than its blocks (what is left of a block at the end of a
    // wave is not analysed).
    std::uint64_t largestData = 0;
};

BackupWaves backupWaves(const fs::path& backup) {
    BackupWaves w;
    w.tracks = readProjectTrackWaves(backup, true);
    if (w.tracks)
        for (const ProjectTrackWave& t : *w.tracks)
            if (t.hasWave && t.fileNumber >= 0)
                w.largestData = std::max(w.largestData, (std::uint64_t{t.blockCount} + 1) * t.blockSize * t.frameBytes);
    return w;
}

// Every track of the backup that has a wave finds one that holds its blocks.
bool everyTrackFindsItsWave(const BackupWaves& w) {
    if (!w.tracks) return true;
    return std::all_of(w.tracks->begin(), w.tracks->end(), [](const ProjectTrackWave& t) {
        return !t.hasWave || t.fileNumber < 0 || trackWaveHoldsBlocks(t.fileNumber, t.blockSize, t.blockCount);
    });
}

// Takes a wave back across one rewrite: when it is what the rewrite left it
// is spliced back; when it is what the rewrite found, the rewrite was never
// made. Anything else is left as it is (false), and so is a wave the splice
// would make larger than the one it starts from and than any wave of the
// backup's tracks (`largestData` bytes of data): nothing is written for it.
bool spliceBack(std::FILE* j, const Record& r, std::uint64_t largestData) {
    const fs::path path = trackTempFilePath(r.fileNumber, "fw");
    std::lock_guard<std::mutex> lock(waveFileMutex());
    const Stream in(openOwnRegularFile(path));
    if (!in) return false;
    bool known = false;
    const bool toggled = headerToggled(in.get(), known);
    const std::uint64_t size = sizeOf(in.get());
    std::uint64_t hash = 0;
    bool ok = known && hashWave(in.get(), toggled, hash);
    if (ok && size == r.oldSize && hash == r.hashBefore) return true;
    if (!ok || size != r.newSize || hash != r.hashAfter) return false;
    if (r.oldSize > std::max(size, r.headerBytes + largestData)) return false;
    SafeSave save(path, SafeSave::Links::Replaced);
    if (!save.isOpen()) return false;
    WaveInput input(in.get(), toggled);
    WaveOutput output(save.file(), toggled);
    return spliceAcross(j, r, true, input, output) && save.commit();
}

// The undo folder beside the log: a folder, or a symbolic link to a folder
// elsewhere (a place the user chose for it), which is then the undo folder.
// Only names of the program's own are looked for in it, and no link inside
// it is followed.
bool isUndoFolder(const fs::path& folder) {
    std::error_code ec;
    return fs::is_directory(fs::status(folder, ec));
}

// A journal that a log names, read once for all the entries that name it.
struct LoggedJournal {
    Stream file;
    JournalContents contents;
};

LoggedJournal& loggedJournal(std::map<fs::path, LoggedJournal>& journals, const fs::path& path) {
    auto [it, added] = journals.try_emplace(path);
    if (added && isUndoFolder(path.parent_path())) {
        it->second.file.reset(openOwnRegularFile(path));
        if (it->second.file) readRecords(it->second.file.get(), it->second.contents, true);
    }
    return it->second;
}

// Undoes the records of a journal that lie in [from, to), the last first. A
// wave that an input fed is left as the input made it, as Undo leaves it.
// One that cannot be undone does not stop the others: none of them changes a
// file that is not exactly as it expects.
void revertAppended(const fs::path& journalPath, const LoggedJournal& j, std::uint64_t from, std::uint64_t to,
                    std::uint64_t largestData, Doubt& doubt) {
    const JournalContents& c = j.contents;
    // A journal that is gone, or records that are not there (an entry made
    // just before a crash names the journal's end): what they changed is
    // not known.
    if (!j.file || from > c.size) {
        doubt.every = true;
        return;
    }
    for (const auto& [begin, end] : c.damaged)
        if (end > from && begin < to) doubt.every = true;
    const auto first = std::lower_bound(c.records.begin(), c.records.end(), from,
                                        [](const Record& r, std::uint64_t at) { return r.offset < at; });
    const bool atRecord = first != c.records.end() && first->offset == from;
    if (!atRecord && from < c.size && !(c.cut && from == c.cutAt)) doubt.every = true;
    const auto last = std::lower_bound(first, c.records.end(), to,
                                       [](const Record& r, std::uint64_t at) { return r.offset < at; });
    std::set<std::int32_t> fed;
    for (auto it = first; it != last; ++it)
        if (it->kind == kRecordFedByInput) fed.insert(it->fileNumber);
    for (auto it = std::make_reverse_iterator(last); it != std::make_reverse_iterator(first); ++it) {
        if (it->kind == kRecordMoved) {
            if (!moveFilesBack(journalPath, it->removed, it->at)) {
                doubt.place(it->at);
                doubt.place(it->removed);
            }
        } else if (it->kind == kRecordSplice && fed.count(it->fileNumber) == 0 && !spliceBack(j.file.get(), *it, largestData)) {
            doubt.place(static_cast<std::uint64_t>(it->fileNumber));
        }
    }
}

// A name for a kept wave in `folder` that nothing has: "Kept audio
// UndoWxxxx.<n>.wav", or with " (2)", " (3)" ... before ".wav".
std::optional<fs::path> freeKeptAudioName(const fs::path& folder, const std::string& stem) {
    for (int n = 1; n < 1000; ++n) {
        const fs::path to =
            folder / ("Kept audio " + stem + (n == 1 ? std::string() : " (" + std::to_string(n) + ")") + ".wav");
        if (isFree(to)) return to;
    }
    return std::nullopt;
}

// The waves kept for Undo ("UndoWxxxx.<n>.fw") go from the undo folder, which
// the restored document's load empties, to the shared folder as "Kept audio
// UndoWxxxx.<n>.wav", with a plain header; their new paths. A wave that
// cannot be renamed into the shared folder (an undo folder linked to another
// drive) takes that name in the undo folder, which its emptying leaves.
std::vector<fs::path> moveKeptWavesOut(const fs::path& sharedFolderPath) {
    std::vector<fs::path> moved;
    const fs::path folder = sharedFolderPath / kUndoFolderName;
    if (!isUndoFolder(folder)) return moved;
    std::vector<fs::path> kept;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::size_t serial = kJournalPrefix.size() + 5;
        if (name.size() < serial + 4 || !name.starts_with(kJournalPrefix) || name[serial - 1] != '.' ||
            !isLowerHex(name.substr(kJournalPrefix.size(), 4)) || !name.ends_with(".fw"))
            continue;
        const std::string_view digits = std::string_view(name).substr(serial, name.size() - serial - 3);
        if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        if (isPlainFile(it->path())) kept.push_back(it->path());
    }
    std::sort(kept.begin(), kept.end());
    for (const fs::path& from : kept) {
        std::optional<fs::path> to;
        for (const fs::path& place : {sharedFolderPath, folder}) {
            to = freeKeptAudioName(place, from.stem().string());
            if (!to) continue;
            fs::rename(from, *to, ec);
            if (!ec) break;
            to.reset();
        }
        if (!to) continue;
        setWaveHeaderScrambled(*to, false);
        moved.push_back(*to);
    }
    return moved;
}

// Undoes what the log names, the last entry first (see revertTrackFileLog).
TrackFileLogResult followLogBack(const fs::path& log, const fs::path& backup, std::uint64_t largestData) {
    TrackFileLogResult result;
    const LogContents contents = readLog(log, backup);
    if (contents.state == LogContents::State::Missing) return result;
    Doubt doubt;
    // A log that is not this backup's, or whose entries stop making sense:
    // what it does not say may have changed any track's files.
    if (contents.state == LogContents::State::Unreadable || contents.damaged) doubt.every = true;
    if (contents.entries.empty() && !doubt.every) return result;

    std::map<fs::path, LoggedJournal> journals;
    // Where the records of a journal that a later entry covers begin.
    std::map<fs::path, std::uint64_t> laterFrom;
    for (auto it = contents.entries.rbegin(); it != contents.entries.rend(); ++it) {
        if (it->kind == LogEntry::Unrecorded) {
            // What came before a change that nothing recorded cannot be
            // undone.
            doubt.every = true;
            break;
        }
        LoggedJournal& j = loggedJournal(journals, it->journal);
        if (it->kind == LogEntry::Appended) {
            const auto later = laterFrom.find(it->journal);
            std::uint64_t to = later == laterFrom.end() ? UINT64_MAX : later->second;
            if (to < it->offset) to = UINT64_MAX;
            revertAppended(it->journal, j, it->offset, to, largestData, doubt);
            laterFrom[it->journal] = it->offset;
            continue;
        }
        // The journal applied the other way; it is strict: nothing changes
        // unless every wave and file is as the journal expects.
        WaveUndoRestore restore;
        const bool redo = it->kind == LogEntry::Redone;
        if (!j.file) {
            doubt.every = true;
        } else if (!restore.prepare(it->journal, redo, j.file.get(), j.contents, largestData) ||
                   !restore.placeFiles() || !restore.commit()) {
            doubt.journal(j.contents);
        }
    }
    result.outcome = doubt.every || !doubt.numbers.empty() ? TrackFileLogRevert::Incomplete
                                                           : TrackFileLogRevert::Reverted;
    result.doubtful = std::move(doubt.numbers);
    result.anyNumber = doubt.every;
    return result;
}

}  // namespace

bool trackWaveHoldsBlocks(std::int32_t fileNumber, std::uint32_t blockSize, std::uint32_t blockCount) {
    const fs::path path = trackTempFilePath(fileNumber, "fw");
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    std::array<std::uint8_t, 4096> head{};
    const ::ssize_t n = ::read(fd, head.data(), head.size());
    const ::off_t size = ::lseek(fd, 0, SEEK_END);
    ::close(fd);
    if (n < 12 || size < n) return false;
    const auto got = static_cast<std::size_t>(n);
    if (std::memcmp(head.data(), "RIFF", 4) != 0) toggleWaveHeaderBytes(head.data(), got, 0);
    if (std::memcmp(head.data(), "RIFF", 4) != 0 || std::memcmp(&head[8], "WAVE", 4) != 0) return false;
    std::uint64_t frameBytes = 0;
    for (std::size_t at = 12; at + 8 <= got;) {
        const std::uint64_t chunk = getLe(&head[at + 4], 4);
        if (std::memcmp(&head[at], "fmt ", 4) == 0 && at + 22 <= got) frameBytes = getLe(&head[at + 20], 2);
        if (std::memcmp(&head[at], "data", 4) == 0) {
            if (frameBytes == 0 || blockSize == 0) return false;
            const std::uint64_t data = std::min<std::uint64_t>(chunk, static_cast<std::uint64_t>(size) - (at + 8));
            return data / frameBytes / blockSize == blockCount;
        }
        at += 8 + chunk + (chunk & 1);
    }
    return false;
}

TrackFileLogResult revertTrackFileLog(const fs::path& log, const fs::path& backup) {
    // Nothing is logged while the log is followed back.
    stopLogging();
    const BackupWaves waves = backupWaves(backup);
    TrackFileLogResult result = followLogBack(log, backup, waves.largestData);
    // Audio kept for Undo may be the only copy of a track's audio that could
    // not be put back: whenever the log could not be followed to its start,
    // or a track of the backup does not find the wave its blocks need,
    // whatever the log says, it is not left to go with the undo folder.
    if (result.outcome == TrackFileLogRevert::Incomplete || !everyTrackFindsItsWave(waves))
        result.keptAudio = moveKeptWavesOut(log.parent_path());
    return result;
}

}  // namespace cx
