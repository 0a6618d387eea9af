#include "trackdoc/wave_undo_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

#include "common/file_helpers.h"
#include "common/message_boxes.h"
#include "common/safe_save.h"
#include "platform/disk_space.h"
#include "platform/regular_file.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/track_file_log.h"
#include "trackdoc/track_record.h"
#include "trackdoc/track_temp_files.h"
#include "trackdoc/wave_journal_records.h"

namespace cx {

namespace {

namespace fs = std::filesystem;
using namespace wave_journal;
using namespace track_file_log;

struct JournalState {
    fs::path file;
    // The numbers whose waves an input feeds in this journal (marked once).
    std::set<std::int32_t> fedByInput;
    // Journals given up: their steps are not restored.
    std::set<fs::path> givenUp;
};
JournalState journal;

// A journal is set and keeps what changes.
bool journalInUse() { return !journal.file.empty() && journal.givenUp.count(journal.file) == 0; }

// A scratch file for a wave between two rewrites, in `folder`: a file with no
// name where the file system makes one (it goes when it is closed), else one
// made new under `name` and unlinked at once. Nothing that is there already
// is opened, truncated or deleted.
std::FILE* newScratchFile(const fs::path& folder, const std::string& name) {
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && errno != ENOENT && errno != ENOTDIR && errno != EACCES) {
        const fs::path path = folder / name;
        fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) ::unlink(path.c_str());
    }
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "w+b");
    if (!f) ::close(fd);
    return f;
}

bool anyTrackFile(std::int32_t number) {
    std::error_code ec;
    for (std::string_view ext : kTrackTempExtensions)
        if (fs::exists(fs::symlink_status(trackTempFilePath(number, ext), ec))) return true;
    return false;
}

// Deletes the files that journals keep (one pass over each folder): only
// names a journal gives them, never following a link.
void deleteKeptFiles(const std::vector<fs::path>& journals) {
    std::map<fs::path, std::vector<std::string>> names;
    for (const fs::path& j : journals) names[j.parent_path()].push_back(j.filename().string());
    for (const auto& [folder, journalNames] : names) {
        removeOwnEntries(
            folder,
            [&journalNames = journalNames](std::string_view name) {
                return std::any_of(journalNames.begin(), journalNames.end(),
                                   [&](const std::string& j) { return isKeptByWaveUndoJournal(name, j); });
            },
            OwnFolders::Left);
    }
}

// A move of a track's files as the journal writes it down.
enum class MoveKind { Rename, Keep, Make };

// Writes down a move and flushes it to disc: a rename of number `a`'s files
// to number `b`, or number `a`'s files going into the journal's keeping, or
// made from nothing (that is, from the keeping, where Undo puts them). The
// offset of the record, which names its keeping; none, with the journal as
// it was, when it could not be written.
std::optional<std::uint64_t> writeMove(MoveKind kind, std::int32_t a, std::int32_t b) {
    std::error_code ec;
    const std::uint64_t at = fs::file_size(journal.file, ec);
    // A journal that is gone would start again with this record alone.
    if (ec) return std::nullopt;
    logJournalRecord(journal.file, at);
    const std::uint64_t kept = kKeptPlace + at;
    Record r;
    r.kind = kRecordMoved;
    const auto first = static_cast<std::uint64_t>(a);
    const auto second = static_cast<std::uint64_t>(b);
    r.at = kind == MoveKind::Make ? kept : first;
    r.removed = kind == MoveKind::Keep ? kept : kind == MoveKind::Make ? first : second;
    const auto head = recordHead(r);
    std::FILE* f = appendOwnFile(journal.file);
    bool ok = f && std::fwrite(head.data(), 1, head.size(), f) == head.size() && flushToDisc(f);
    if (f) ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        resizeOwnFile(journal.file, at);
        return std::nullopt;
    }
    return at;
}

}  // namespace

void setWaveUndoJournal(const fs::path& file) {
    if (file == journal.file) return;
    journal.file = file;
    journal.fedByInput.clear();
}

const fs::path& waveUndoJournal() { return journal.file; }

void markWaveFedByInput(std::int32_t fileNumber) {
    if (!journalInUse() || journal.fedByInput.count(fileNumber) > 0) return;
    std::error_code ec;
    const std::uint64_t at = fs::file_size(journal.file, ec);
    if (!ec) logJournalRecord(journal.file, at);
    Record r;
    r.kind = kRecordFedByInput;
    r.fileNumber = fileNumber;
    const auto head = recordHead(r);
    std::FILE* f = appendOwnFile(journal.file);
    if (!f) return;
    const bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size();
    if (std::fclose(f) == 0 && ok) journal.fedByInput.insert(fileNumber);
}

WaveRewriteResult rewriteWaveFile(const fs::path& path, const WaveRewrite& rewrite) {
    if (!rewrite.keepForUndo) markWaveFedByInput(rewrite.fileNumber);
    const bool keepIt = rewrite.keepForUndo && journalInUse();
    // The wave is the program's own file, never a link.
    std::FILE* in = openOwnRegularFile(path);
    if (!in) return WaveRewriteResult::Failed;
    const std::uint64_t inputSize = sizeOf(in);
    const std::uint64_t h = rewrite.header.size();
    if (rewrite.at + rewrite.removed > rewrite.end || h + rewrite.end > inputSize) {
        std::fclose(in);
        return WaveRewriteResult::Failed;
    }
    SafeSave save(path, SafeSave::Links::Replaced);
    if (!save.isOpen()) {
        std::fclose(in);
        return WaveRewriteResult::Failed;
    }
    // The journal grows by the record; a record that is not complete and on
    // disc is cut off again and the wave left as it was.
    Keep keep;
    std::error_code ec;
    std::uint64_t journalBefore = 0;
    auto cutJournal = [&] {
        if (keepIt) resizeOwnFile(journal.file, journalBefore);
    };
    if (keepIt) {
        const auto size = fs::file_size(journal.file, ec);
        journalBefore = ec ? 0 : size;
        logJournalRecord(journal.file, journalBefore);
        keep.f = appendOwnFile(journal.file);
        if (!keep.f) {
            std::fclose(in);
            return WaveRewriteResult::NotKept;
        }
        Record r;
        r.kind = kRecordSplice;
        r.fileNumber = rewrite.fileNumber;
        r.headerBytes = static_cast<std::uint32_t>(h);
        r.at = rewrite.at;
        r.removed = rewrite.removed;
        r.inserted = rewrite.insert.bytes;
        r.oldEnd = rewrite.end;
        r.oldSize = inputSize;
        r.newSize = h + rewrite.end - rewrite.removed + rewrite.insert.bytes;
        r.fill = rewrite.insert.fill;
        const auto head = recordHead(r);
        keep.put(head.data(), head.size());
    } else if (rewrite.keepForUndo) {
        logUnrecordedChange();
    }
    WaveInput input(in, false);
    WaveOutput output(save.file(), false);
    Splicer splicer(input, output, keep);
    Splice s;
    s.header = rewrite.header;
    s.at = rewrite.at;
    s.skip = rewrite.removed;
    s.keepEnd = rewrite.end;
    s.insert = rewrite.insert;
    const bool spliced = splicer.run(s, inputSize);
    std::fclose(in);
    bool kept = true;
    if (keepIt) {
        std::uint8_t trail[kRecordTrailBytes];
        putLe(trail, input.hash(), 8);
        putLe(trail + 8, output.hash(), 8);
        keep.put(trail, sizeof trail);
        kept = keep.ok && flushToDisc(keep.f);
        kept = std::fclose(keep.f) == 0 && kept;
    }
    if (!spliced || !kept) {
        save.abandon();
        cutJournal();
        return spliced ? WaveRewriteResult::NotKept : WaveRewriteResult::Failed;
    }
    if (!save.commit()) {
        cutJournal();
        return WaveRewriteResult::Failed;
    }
    return WaveRewriteResult::Done;
}

// ---------------------------------------------------------------- the tracks' files

bool startWaveUndoJournal(const fs::path& file, bool keepExisting) {
    // The journal kept is the program's own file; a link in its place is not
    // (it is replaced by a new journal, as a missing one is).
    if (keepExisting && (journal.givenUp.count(file) > 0 || isPlainFile(file))) return true;
    logJournalDiscarded(file);
    deleteKeptFiles({file});
    journal.givenUp.erase(file);
    if (file == journal.file) journal.fedByInput.clear();
    std::FILE* f = createOwnFile(file);
    return f && std::fclose(f) == 0;
}

void deleteWaveUndoJournals(const std::vector<fs::path>& files) {
    if (files.empty()) return;
    for (const fs::path& file : files) {
        logJournalDiscarded(file);
        std::error_code ec;
        fs::remove(file, ec);
        journal.givenUp.erase(file);
    }
    deleteKeptFiles(files);
}

void forgetWaveUndoJournals() {
    // The undo folder has been emptied with every journal the log names.
    forgetLoggedJournals();
    journal.givenUp.clear();
}

bool isKeptByWaveUndoJournal(std::string_view name, std::string_view journalName) {
    // "<journal>.<serial>.<extension>", the serial in decimal digits.
    if (journalName.empty() || !name.starts_with(journalName) || name.size() <= journalName.size() + 1 ||
        name[journalName.size()] != '.')
        return false;
    const std::string_view rest = name.substr(journalName.size() + 1);
    const std::size_t dot = rest.find('.');
    if (dot == 0 || dot == std::string_view::npos ||
        rest.find_first_not_of("0123456789") != dot)
        return false;
    const std::string_view extension = rest.substr(dot + 1);
    return std::find(std::begin(kTrackTempExtensions), std::end(kTrackTempExtensions), extension) !=
           std::end(kTrackTempExtensions);
}

bool isWaveUndoScratchFile(std::string_view name) { return name == "UndoW.part0" || name == "UndoW.part1"; }

TrackFilesKept keepTrackFilesForUndo(std::int32_t number) {
    if (!journalInUse()) return TrackFilesKept::NoJournal;
    const std::optional<std::uint64_t> serial = writeMove(MoveKind::Keep, number, 0);
    if (!serial) return TrackFilesKept::NotKept;
    // Renamed, never copied: a keeping that the file system refuses (another
    // drive) keeps nothing.
    std::vector<std::pair<fs::path, fs::path>> moved;
    bool ok = true;
    for (std::string_view ext : kTrackTempExtensions) {
        const fs::path from = trackTempFilePath(number, ext);
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(from, ec))) continue;
        const fs::path to = keptFilePath(journal.file, *serial, ext);
        fs::rename(from, to, ec);
        if (ec) {
            ok = false;
            break;
        }
        moved.emplace_back(from, to);
    }
    if (ok) return TrackFilesKept::Kept;
    std::error_code ec;
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) fs::rename(it->second, it->first, ec);
    resizeOwnFile(journal.file, *serial);
    return TrackFilesKept::NotKept;
}

void noteTrackFilesRenamed(std::int32_t from, std::int32_t to) {
    if (from == to) return;
    if (!journalInUse()) {
        if (anyTrackFile(from)) logUnrecordedChange();
        return;
    }
    // The rename must not take the place of files it would replace.
    if (anyTrackFile(to) && keepTrackFilesForUndo(to) != TrackFilesKept::Kept) {
        giveUpWaveUndoJournal();
        return;
    }
    if (!writeMove(MoveKind::Rename, from, to)) giveUpWaveUndoJournal();
}

void noteTrackFilesMade(std::int32_t number) {
    if (!journalInUse()) return;
    if (anyTrackFile(number) && keepTrackFilesForUndo(number) != TrackFilesKept::Kept) {
        giveUpWaveUndoJournal();
        return;
    }
    if (!writeMove(MoveKind::Make, number, 0)) giveUpWaveUndoJournal();
}

void noteTrackFilesDeleted(std::int32_t number) {
    if (anyTrackFile(number)) logUnrecordedChange();
}

void giveUpWaveUndoJournal() {
    if (!journalInUse()) return;
    const fs::path file = journal.file;
    logJournalDiscarded(file);
    journal.givenUp.insert(file);
    std::error_code ec;
    fs::remove(file, ec);
    // What it kept can no longer be put back.
    deleteKeptFiles({file});
    showErrorText("The undo buffer in the 'Quillmark Shared' folder could not keep a track's audio files: the last "
                  "edit cannot be undone.");
}

// ---------------------------------------------------------------- restoring

WaveUndoRestore::WaveUndoRestore() = default;
WaveUndoRestore::~WaveUndoRestore() { abandon(); }

void WaveUndoRestore::abandon() {
    saves_.clear();
    // The files placed go back, the last first.
    std::error_code ec;
    for (auto it = placed_.rbegin(); it != placed_.rend(); ++it) fs::rename(it->to, it->from, ec);
    placed_.clear();
    moves_.clear();
    // Nothing has changed after all: the log's entry is taken back.
    takeBackLogEntry(logBefore_);
    logBefore_ = -1;
}

bool WaveUndoRestore::prepare(const fs::path& journalPath, bool backwards) {
    abandon();
    journal_ = journalPath;
    backwards_ = backwards;
    if (journal.givenUp.count(journalPath) > 0) return false;
    const Stream j(openOwnRegularFile(journalPath));
    JournalContents contents;
    if (!j || !readRecords(j.get(), contents, false)) return false;
    return prepareFrom(j.get(), contents, std::nullopt);
}

bool WaveUndoRestore::prepare(const fs::path& journalPath, bool backwards, std::FILE* file,
                              const JournalContents& contents, std::uint64_t largestData) {
    abandon();
    journal_ = journalPath;
    backwards_ = backwards;
    return prepareFrom(file, contents, largestData);
}

bool WaveUndoRestore::prepareFrom(std::FILE* j, const JournalContents& contents,
                                  std::optional<std::uint64_t> largestData) {
    const fs::path& journalPath = journal_;
    const bool backwards = backwards_;
    if (!contents.damaged.empty()) return false;
    const std::vector<Record>& records = contents.records;
    // The moves of the tracks' files, in the order they were made.
    std::vector<const Record*> moved;
    for (const Record& r : records)
        if (r.kind == kRecordMoved) moved.push_back(&r);
    // Where the file a record names is when the journal has been read to its
    // end, and where it was when the journal began.
    const auto atEnd = [&](const Record& r) {
        std::uint64_t place = static_cast<std::uint64_t>(r.fileNumber);
        for (const Record* m : moved)
            if (m->offset > r.offset && m->at == place) place = m->removed;
        return place;
    };
    const auto atStart = [&](const Record& r) {
        std::uint64_t place = static_cast<std::uint64_t>(r.fileNumber);
        for (auto it = moved.rbegin(); it != moved.rend(); ++it)
            if ((*it)->offset < r.offset && (*it)->removed == place) place = (*it)->at;
        return place;
    };
    // Each rewritten wave by where it is now (in the order the waves were
    // first rewritten) and where it goes; a wave an input fed is left as it is.
    struct Wave {
        std::uint64_t now = 0, then = 0;
        std::vector<const Record*> chain;
    };
    std::vector<Wave> waves;
    std::set<std::uint64_t> fed;
    for (const Record& r : records) {
        if (r.kind == kRecordMoved) continue;
        const std::uint64_t now = backwards ? atEnd(r) : atStart(r);
        if (r.kind == kRecordFedByInput) {
            fed.insert(now);
            continue;
        }
        auto w = std::find_if(waves.begin(), waves.end(), [&](const Wave& x) { return x.now == now; });
        if (w == waves.end()) {
            waves.push_back({now, backwards ? atStart(r) : atEnd(r), {}});
            w = waves.end() - 1;
        }
        w->chain.push_back(&r);
    }
    // The waves written must fit on the disc, which is asked before any is.
    std::uint64_t needed = 0;
    for (const Wave& w : waves)
        if (fed.count(w.now) == 0)
            for (const Record* r : w.chain) needed += backwards ? r->oldSize : r->newSize;
    const auto free = freeDiskSpace(trackTempFilePath(0, "fw").parent_path());
    bool ok = !free || needed <= *free;
    // Every wave is looked at before any is written: its chain of rewrites
    // holds together, and the places it is read from and written to are the
    // program's own files (neither is a link).
    std::vector<bool> leftAsItIs(waves.size(), false);
    for (std::size_t wi = 0; ok && wi < waves.size(); ++wi) {
        std::vector<const Record*>& chain = waves[wi].chain;
        if (fed.count(waves[wi].now) > 0) continue;
        // Each rewrite found the file the one before left.
        for (std::size_t k = 1; k < chain.size(); ++k)
            if (chain[k - 1]->hashAfter != chain[k]->hashBefore || chain[k - 1]->newSize != chain[k]->oldSize)
                ok = false;
        if (!ok) break;
        if (backwards) std::reverse(chain.begin(), chain.end());
        const fs::path target = placePath(journalPath, waves[wi].then, "fw");
        if (!isPlainFile(target) && !isFree(target)) {
            ok = false;
            break;
        }
        if (!largestData) continue;
        // The crash restore reads the wave whole first. After a crash a wave
        // may already be what the restore makes of it: an Undo or Redo writes
        // its log entry before it puts the new waves in place, and a crash in
        // between leaves them as they were. Such a wave is left as it is (the
        // renames still take it to its place). Any other wave must be exactly
        // the one the journal starts from, and no wave made on the way may be
        // larger than it and than the largest wave restored: a journal that
        // claims more than that writes nothing.
        std::lock_guard<std::mutex> lock(waveFileMutex());
        const Stream current(openOwnRegularFile(placePath(journalPath, waves[wi].now, "fw")));
        bool known = false;
        const bool toggled = current && headerToggled(current.get(), known);
        std::uint64_t hash = 0;
        if (!current || !known || !hashWave(current.get(), toggled, hash)) {
            ok = false;
            break;
        }
        const std::uint64_t size = sizeOf(current.get());
        const Record& first = *chain.front();
        const Record& last = *chain.back();
        const bool asFound = size == (backwards ? first.newSize : first.oldSize) &&
                             hash == (backwards ? first.hashAfter : first.hashBefore);
        const bool asMade = size == (backwards ? last.oldSize : last.newSize) &&
                            hash == (backwards ? last.hashBefore : last.hashAfter);
        if (asMade && !asFound) {
            leftAsItIs[wi] = true;
            continue;
        }
        ok = asFound && std::all_of(chain.begin(), chain.end(), [&](const Record* r) {
                 return (backwards ? r->oldSize : r->newSize) <= std::max(size, r->headerBytes + *largestData);
             });
    }
    for (std::size_t wi = 0; ok && wi < waves.size(); ++wi) {
        const std::vector<const Record*>& chain = waves[wi].chain;
        if (fed.count(waves[wi].now) > 0 || leftAsItIs[wi]) continue;
        // The wave is read where it is now; the last rewrite is written
        // beside the place where the restored state has it.
        const fs::path live = placePath(journalPath, waves[wi].now, "fw");
        const fs::path target = placePath(journalPath, waves[wi].then, "fw");
        std::lock_guard<std::mutex> lock(waveFileMutex());
        Stream current(openOwnRegularFile(live));
        bool known = false;
        const bool liveToggled = current && headerToggled(current.get(), known);
        if (!current || !known) {
            ok = false;
            break;
        }
        bool currentToggled = liveToggled;
        for (std::size_t k = 0; ok && k < chain.size(); ++k) {
            const Record& r = *chain[k];
            const bool last = k + 1 == chain.size();
            if (sizeOf(current.get()) != (backwards ? r.newSize : r.oldSize)) {
                ok = false;
                break;
            }
            // The last rewrite goes beside the wave's place, the ones before
            // it to scratch files made new in the shared folder.
            std::unique_ptr<SafeSave> save;
            Stream scratch;
            std::FILE* out = nullptr;
            if (last) {
                save = std::make_unique<SafeSave>(target, SafeSave::Links::Replaced);
                out = save->file();
            } else {
                scratch.reset(newScratchFile(target.parent_path(), "UndoW.part" + std::to_string(k % 2)));
                out = scratch.get();
            }
            if (!out) {
                ok = false;
                break;
            }
            WaveInput input(current.get(), currentToggled);
            WaveOutput output(out, last && liveToggled);
            ok = spliceAcross(j, r, backwards, input, output);
            if (last) {
                current.reset();
                if (ok) saves_.push_back(std::move(save));
            } else {
                ok = ok && std::fflush(out) == 0 && seekTo(out, 0);
                current = std::move(scratch);
                currentToggled = false;
            }
        }
    }
    // The renames that take the tracks' files to their places: the moves
    // undone from the last (Undo) or made again from the first (Redo). No
    // rename may land on a file that is there: the files are as the journal
    // left them, or they are not moved at all.
    std::map<std::uint64_t, std::vector<std::string_view>> present;
    bool linked = false;
    const auto filesAt = [&](std::uint64_t place) -> std::vector<std::string_view>& {
        auto [it, added] = present.try_emplace(place);
        if (added) {
            for (std::string_view ext : kTrackTempExtensions) {
                const fs::file_type type = typeAt(placePath(journalPath, place, ext));
                if (type == fs::file_type::not_found) continue;
                // Only the program's own files are moved, never a link.
                if (type != fs::file_type::regular) linked = true;
                it->second.push_back(ext);
            }
        }
        return it->second;
    };
    for (std::size_t k = 0; ok && k < moved.size(); ++k) {
        const Record& m = *moved[backwards ? moved.size() - 1 - k : k];
        const std::uint64_t from = backwards ? m.removed : m.at;
        const std::uint64_t to = backwards ? m.at : m.removed;
        std::vector<std::string_view>& source = filesAt(from);
        if (source.empty()) continue;
        std::vector<std::string_view>& destination = filesAt(to);
        if (!destination.empty() || linked) {
            ok = false;
            break;
        }
        for (std::string_view ext : source)
            moves_.push_back({placePath(journalPath, from, ext), placePath(journalPath, to, ext)});
        destination.swap(source);
    }
    if (!ok) abandon();
    return ok;
}

bool WaveUndoRestore::placeFiles() {
    // The crash backup's log hears of the restore before any file changes.
    if (!moves_.empty() || !saves_.empty()) logBefore_ = logJournalApplied(journal_, backwards_);
    std::lock_guard<std::mutex> lock(waveFileMutex());
    for (const Move& m : moves_) {
        std::error_code ec;
        fs::rename(m.from, m.to, ec);
        if (ec) {
            for (auto it = placed_.rbegin(); it != placed_.rend(); ++it) fs::rename(it->to, it->from, ec);
            placed_.clear();
            return false;
        }
        placed_.push_back(m);
    }
    moves_.clear();
    return true;
}

bool WaveUndoRestore::commit() {
    bool ok = true;
    std::lock_guard<std::mutex> lock(waveFileMutex());
    for (auto& save : saves_) ok = save->commit() && ok;
    saves_.clear();
    placed_.clear();
    logBefore_ = -1;
    return ok;
}


}  // namespace cx
