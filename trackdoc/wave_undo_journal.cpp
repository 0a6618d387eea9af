#include "trackdoc/wave_undo_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>

#include "common/file_helpers.h"
#include "common/message_boxes.h"
#include "common/safe_save.h"
#include "platform/disk_space.h"
#include "platform/regular_file.h"
#include "trackdoc/crash_backup.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/track_record.h"
#include "trackdoc/track_temp_files.h"
#include "trackdoc/wav_file_object.h"

namespace cx {

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kRecordMagic = 0x4A575843;  // "CXWJ"
constexpr std::uint32_t kRecordSplice = 1;
constexpr std::uint32_t kRecordFedByInput = 2;
// The files of one place are moved to another: its first two counts name
// the places.
constexpr std::uint32_t kRecordMoved = 3;
// A place of a track's temporary files: a temporary-file number (below this
// value), or this value plus the offset of the record that moved files into
// the journal's keeping or made them.
constexpr std::uint64_t kKeptPlace = 0x10000;
// The fixed part of a record: magic, kind, file number, header length, six
// counts and the fill value.
constexpr std::size_t kRecordHeadBytes = 4 + 4 + 4 + 4 + 6 * 8 + 4;
constexpr std::size_t kRecordTrailBytes = 16;
// Counts beyond these mark a damaged record (a wave file holds less than
// 4 GiB).
constexpr std::uint64_t kMaxWaveBytes = std::uint64_t{1} << 32;
constexpr std::uint32_t kMaxHeaderBytes = 1u << 20;
constexpr std::size_t kPiece = 1u << 16;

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

// A file of a journal's keeping: "<journal>.<serial>.<extension>".
fs::path keptFilePath(const fs::path& journalPath, std::uint64_t serial, std::string_view extension) {
    return journalPath.parent_path() /
           (journalPath.filename().string() + "." + std::to_string(serial) + "." + std::string(extension));
}

// The file of a place with an extension.
fs::path placePath(const fs::path& journalPath, std::uint64_t place, std::string_view extension) {
    return place < kKeptPlace ? trackTempFilePath(static_cast<std::int32_t>(place), extension)
                              : keptFilePath(journalPath, place - kKeptPlace, extension);
}

// A place's number is one of the tracks' file numbers.
bool isTrackFileNumber(std::uint64_t number) {
    return number < kMaxTracks || number == static_cast<std::uint64_t>(kSpareTrackFileNumber);
}

// What is at a path, not following a link.
fs::file_type typeAt(const fs::path& path) {
    std::error_code ec;
    const fs::file_status s = fs::symlink_status(path, ec);
    if (ec && s.type() != fs::file_type::not_found) return fs::file_type::unknown;
    return s.type();
}
bool isPlainFile(const fs::path& path) { return typeAt(path) == fs::file_type::regular; }
bool isFree(const fs::path& path) { return typeAt(path) == fs::file_type::not_found; }


struct StreamCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using Stream = std::unique_ptr<std::FILE, StreamCloser>;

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

// FNV-1a over a stream of bytes: tells one wave from another.
class StreamHash {
public:
    void add(const std::uint8_t* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            h_ ^= p[i];
            h_ *= 1099511628211ull;
        }
    }
    std::uint64_t value() const { return h_; }

private:
    std::uint64_t h_ = 14695981039346656037ull;
};

void putLe(std::uint8_t* at, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint64_t getLe(const std::uint8_t* at, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | at[i];
    return v;
}

bool seekTo(std::FILE* f, std::uint64_t at) { return std::fseek(f, static_cast<long>(at), SEEK_SET) == 0; }

std::uint64_t sizeOf(std::FILE* f) {
    if (std::fseek(f, 0, SEEK_END) != 0) return 0;
    const long n = std::ftell(f);
    std::rewind(f);
    return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

// A wave read from its start to its end as plain bytes (a toggled header is
// toggled back as it is read), every byte hashed.
class WaveInput {
public:
    WaveInput(std::FILE* f, bool scrambled) : f_(f), scrambled_(scrambled) {}
    bool read(std::uint8_t* p, std::size_t n) {
        if (std::fread(p, 1, n, f_) != n) return false;
        if (scrambled_) toggleWaveHeaderBytes(p, n, pos_);
        hash_.add(p, n);
        pos_ += n;
        return true;
    }
    std::uint64_t hash() const { return hash_.value(); }

private:
    std::FILE* f_;
    bool scrambled_;
    std::uint64_t pos_ = 0;
    StreamHash hash_;
};

// A wave written from its start, hashed as plain bytes, its header toggled
// on the way out when the wave it replaces was toggled.
class WaveOutput {
public:
    WaveOutput(std::FILE* f, bool scrambled) : f_(f), scrambled_(scrambled) {}
    bool write(const std::uint8_t* p, std::size_t n) {
        hash_.add(p, n);
        if (scrambled_ && pos_ < kScrambledHeaderBytes) {
            std::array<std::uint8_t, kScrambledHeaderBytes> head{};
            const std::size_t k = std::min<std::size_t>(n, kScrambledHeaderBytes - pos_);
            std::memcpy(head.data(), p, k);
            toggleWaveHeaderBytes(head.data(), k, pos_);
            if (std::fwrite(head.data(), 1, k, f_) != k) return false;
            pos_ += k;
            p += k;
            n -= k;
        }
        if (n > 0 && std::fwrite(p, 1, n, f_) != n) return false;
        pos_ += n;
        return true;
    }
    std::uint64_t size() const { return pos_; }
    std::uint64_t hash() const { return hash_.value(); }

private:
    std::FILE* f_;
    bool scrambled_;
    std::uint64_t pos_ = 0;
    StreamHash hash_;
};

// Where the bytes a splice drops and puts in are kept (the journal); no
// file: nothing is kept.
struct Keep {
    std::FILE* f = nullptr;
    bool ok = true;
    void put(const std::uint8_t* p, std::size_t n) {
        if (f && ok) ok = std::fwrite(p, 1, n, f) == n;
    }
};

// A splice of a wave: the output is `header` in place of the input's first
// header.size() bytes, the input's data [0, at), the insert, the input's
// data [at + skip, keepEnd), then `append`. The whole input is read.
struct Splice {
    std::vector<std::uint8_t> header;
    std::uint64_t at = 0;
    std::uint64_t skip = 0;
    std::uint64_t keepEnd = 0;
    WaveBytes insert;
    WaveBytes append;
};

struct SpliceFailure {
    bool input = false;   // the input was short or unreadable
    bool output = false;  // the output could not be written
    bool source = false;  // an insert could not be read
};

class Splicer {
public:
    Splicer(WaveInput& in, WaveOutput& out, Keep& keep) : in_(in), out_(out), keep_(keep), buffer_(kPiece) {}

    // The keep receives the input's header, the new header, the skipped
    // bytes, the insert (when it is not a fill) and the input after keepEnd.
    bool run(const Splice& s, std::uint64_t inputSize) {
        const std::uint64_t h = s.header.size();
        if (s.at + s.skip > s.keepEnd || h + s.keepEnd > inputSize) return failInput();
        std::vector<std::uint8_t> old(s.header.size());
        if (!old.empty() && !in_.read(old.data(), old.size())) return failInput();
        keep_.put(old.data(), old.size());
        keep_.put(s.header.data(), s.header.size());
        if (!out_.write(s.header.data(), s.header.size())) return failOutput();
        return pump(s.at, true, false) && pump(s.skip, false, true) && putBytes(s.insert, s.insert.fill < 0) &&
               pump(s.keepEnd - s.at - s.skip, true, false) && pump(inputSize - h - s.keepEnd, false, true) &&
               putBytes(s.append, false);
    }
    SpliceFailure failure;

private:
    bool failInput() {
        failure.input = true;
        return false;
    }
    bool failOutput() {
        failure.output = true;
        return false;
    }
    // Moves n input bytes to the output and/or the keep.
    bool pump(std::uint64_t n, bool toOutput, bool toKeep) {
        while (n > 0) {
            const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(n, buffer_.size()));
            if (!in_.read(buffer_.data(), k)) return failInput();
            if (toOutput && !out_.write(buffer_.data(), k)) return failOutput();
            if (toKeep) keep_.put(buffer_.data(), k);
            n -= k;
        }
        return true;
    }
    bool putBytes(const WaveBytes& b, bool toKeep) {
        if (b.bytes == 0) return true;
        if (b.fill >= 0) {
            std::vector<std::uint8_t> run(static_cast<std::size_t>(std::min<std::uint64_t>(b.bytes, kPiece)),
                                          static_cast<std::uint8_t>(b.fill));
            for (std::uint64_t left = b.bytes; left > 0;) {
                const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(left, run.size()));
                if (!out_.write(run.data(), k)) return failOutput();
                left -= k;
            }
            return true;
        }
        if (!b.file || !seekTo(b.file, b.offset)) {
            failure.source = true;
            return false;
        }
        for (std::uint64_t left = b.bytes; left > 0;) {
            const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer_.size()));
            if (std::fread(buffer_.data(), 1, k, b.file) != k) {
                failure.source = true;
                return false;
            }
            if (!out_.write(buffer_.data(), k)) return failOutput();
            if (toKeep) keep_.put(buffer_.data(), k);
            left -= k;
        }
        return true;
    }

    WaveInput& in_;
    WaveOutput& out_;
    Keep& keep_;
    std::vector<std::uint8_t> buffer_;
};

// One record of a journal, with where its byte ranges lie in the journal.
struct Record {
    std::uint64_t offset = 0;  // where the record starts
    std::uint32_t kind = 0;
    std::int32_t fileNumber = 0;
    std::uint32_t headerBytes = 0;
    std::uint64_t at = 0, removed = 0, inserted = 0, oldEnd = 0, oldSize = 0, newSize = 0;
    std::int32_t fill = -1;
    std::uint64_t oldHeaderAt = 0, newHeaderAt = 0, removedAt = 0, insertedAt = 0, tailAt = 0, tailBytes = 0;
    std::uint64_t hashBefore = 0, hashAfter = 0;
};

std::array<std::uint8_t, kRecordHeadBytes> recordHead(const Record& r) {
    std::array<std::uint8_t, kRecordHeadBytes> b{};
    putLe(&b[0], kRecordMagic, 4);
    putLe(&b[4], r.kind, 4);
    putLe(&b[8], static_cast<std::uint32_t>(r.fileNumber), 4);
    putLe(&b[12], r.headerBytes, 4);
    const std::uint64_t counts[6] = {r.at, r.removed, r.inserted, r.oldEnd, r.oldSize, r.newSize};
    for (int i = 0; i < 6; ++i) putLe(&b[16 + 8 * static_cast<std::size_t>(i)], counts[i], 8);
    putLe(&b[64], static_cast<std::uint32_t>(r.fill), 4);
    return b;
}

// The header a rewrite put on a wave describes the wave it made: its RIFF
// size and the size of its data chunk, which ends the header, agree with the
// new size. (The header of the wave it found is whatever that file held.)
bool headerDescribes(std::vector<std::uint8_t> head, std::uint64_t size) {
    const std::size_t h = head.size();
    if (h < 20 || size < h) return false;
    if (std::memcmp(head.data(), "RIFF", 4) != 0) toggleWaveHeaderBytes(head.data(), h, 0);
    return std::memcmp(head.data(), "RIFF", 4) == 0 && getLe(&head[4], 4) == size - 8 &&
           std::memcmp(&head[h - 8], "data", 4) == 0 && getLe(&head[h - 4], 4) == size - h;
}

// Reads the record at `at` of a journal of `size` bytes; false when no whole
// record that makes sense starts there. `next` is where the one after it
// starts.
bool readRecord(std::FILE* f, std::uint64_t size, std::uint64_t at, Record& r, std::uint64_t& next) {
    std::array<std::uint8_t, kRecordHeadBytes> b{};
    if (size - at < kRecordHeadBytes || !seekTo(f, at) || std::fread(b.data(), 1, b.size(), f) != b.size())
        return false;
    if (getLe(&b[0], 4) != kRecordMagic) return false;
    r = Record{};
    r.offset = at;
    r.kind = static_cast<std::uint32_t>(getLe(&b[4], 4));
    r.fileNumber = static_cast<std::int32_t>(getLe(&b[8], 4));
    r.headerBytes = static_cast<std::uint32_t>(getLe(&b[12], 4));
    std::uint64_t* counts[6] = {&r.at, &r.removed, &r.inserted, &r.oldEnd, &r.oldSize, &r.newSize};
    for (int i = 0; i < 6; ++i) *counts[i] = getLe(&b[16 + 8 * static_cast<std::size_t>(i)], 8);
    r.fill = static_cast<std::int32_t>(getLe(&b[64], 4));
    at += kRecordHeadBytes;
    next = at;
    if (r.kind == kRecordFedByInput) return r.fileNumber >= 0 && isTrackFileNumber(static_cast<std::uint64_t>(r.fileNumber));
    if (r.kind == kRecordMoved) {
        // Each place is a track's number or the keeping this record names.
        for (const std::uint64_t place : {r.at, r.removed})
            if (!isTrackFileNumber(place) && place != kKeptPlace + r.offset) return false;
        return r.at != r.removed;
    }
    if (r.kind != kRecordSplice || r.fileNumber < 0 || !isTrackFileNumber(static_cast<std::uint64_t>(r.fileNumber)))
        return false;
    // The counts must describe one rewrite of one file, and every byte it
    // kept must lie in the journal.
    const std::uint64_t h = r.headerBytes;
    if (h == 0 || h > kMaxHeaderBytes || r.fill < -1 || r.fill > 255) return false;
    for (const std::uint64_t* c : counts)
        if (*c > kMaxWaveBytes) return false;
    if (r.at + r.removed > r.oldEnd || h + r.oldEnd > r.oldSize ||
        r.newSize != h + r.oldEnd - r.removed + r.inserted || r.newSize > kMaxWaveBytes)
        return false;
    r.tailBytes = r.oldSize - h - r.oldEnd;
    const std::uint64_t body = 2 * h + r.removed + (r.fill < 0 ? r.inserted : 0) + r.tailBytes;
    if (size - at < body + kRecordTrailBytes) return false;
    r.oldHeaderAt = at;
    r.newHeaderAt = at + h;
    r.removedAt = r.newHeaderAt + h;
    r.insertedAt = r.removedAt + r.removed;
    r.tailAt = r.insertedAt + (r.fill < 0 ? r.inserted : 0);
    // The new size, which a fill is not backed by the journal's bytes for,
    // must be the one the new header gives the wave.
    std::vector<std::uint8_t> header(h);
    if (!seekTo(f, r.newHeaderAt) || std::fread(header.data(), 1, h, f) != h || !headerDescribes(header, r.newSize))
        return false;
    at = r.tailAt + r.tailBytes;
    std::array<std::uint8_t, kRecordTrailBytes> t{};
    if (!seekTo(f, at) || std::fread(t.data(), 1, t.size(), f) != t.size()) return false;
    r.hashBefore = getLe(&t[0], 8);
    r.hashAfter = getLe(&t[8], 8);
    next = at + kRecordTrailBytes;
    return true;
}

// Where the next record magic at or after `from` starts (`size` when there
// is none).
std::uint64_t nextMagic(std::FILE* f, std::uint64_t size, std::uint64_t from) {
    std::uint8_t magic[4];
    putLe(magic, kRecordMagic, 4);
    std::vector<std::uint8_t> buffer(kPiece + 3);
    for (std::uint64_t at = from; at + 4 <= size;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - at));
        if (!seekTo(f, at) || std::fread(buffer.data(), 1, n, f) != n) return size;
        const auto* hit = static_cast<const std::uint8_t*>(::memmem(buffer.data(), n, magic, 4));
        if (hit) return at + static_cast<std::uint64_t>(hit - buffer.data());
        if (n < 4) break;
        at += n - 3;
    }
    return size;
}

}  // namespace

// The records of a journal, and the stretches of it where no record could
// be read (damage).
struct JournalContents {
    std::vector<Record> records;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> damaged;
    std::uint64_t size = 0;
    // The last record is cut short from here to the end.
    bool cut = false;
    std::uint64_t cutAt = 0;
};

namespace {

// Whether the bytes from `at` to the end are the start of a record that was
// being written (a wave's rewrite, the only record longer than its head).
bool isCutRecord(std::FILE* f, std::uint64_t size, std::uint64_t at) {
    std::array<std::uint8_t, kRecordHeadBytes> b{};
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size - at, b.size()));
    if (!seekTo(f, at) || std::fread(b.data(), 1, n, f) != n) return false;
    std::uint8_t magic[4];
    putLe(magic, kRecordMagic, 4);
    if (std::memcmp(b.data(), magic, std::min<std::size_t>(n, 4)) != 0) return false;
    if (n < b.size()) return true;
    const std::uint64_t h = getLe(&b[12], 4);
    std::uint64_t c[6];
    for (int i = 0; i < 6; ++i) c[i] = getLe(&b[16 + 8 * static_cast<std::size_t>(i)], 8);
    const auto fill = static_cast<std::int32_t>(getLe(&b[64], 4));
    const auto number = static_cast<std::int32_t>(getLe(&b[8], 4));
    if (getLe(&b[4], 4) != kRecordSplice || number < 0 || !isTrackFileNumber(static_cast<std::uint64_t>(number)) ||
        h == 0 || h > kMaxHeaderBytes || fill < -1 || fill > 255 ||
        std::any_of(std::begin(c), std::end(c), [](std::uint64_t v) { return v > kMaxWaveBytes; }))
        return false;
    const auto [cutAt, removed, inserted, oldEnd, oldSize, newSize] = std::tuple(c[0], c[1], c[2], c[3], c[4], c[5]);
    if (cutAt + removed > oldEnd || h + oldEnd > oldSize || newSize != h + oldEnd - removed + inserted) return false;
    const std::uint64_t body = 2 * h + removed + (fill < 0 ? inserted : 0) + (oldSize - h - oldEnd);
    return size - at < kRecordHeadBytes + body + kRecordTrailBytes;
}

// Reads a journal. Strict, it stops at the first damage (false); lenient, it
// reads on from the next record that reads whole, so that what the records
// there say can still be undone.
bool readRecords(std::FILE* f, JournalContents& journal, bool lenient) {
    const std::uint64_t size = sizeOf(f);
    journal.size = size;
    std::uint64_t at = 0;
    while (at < size) {
        Record r;
        std::uint64_t next = 0;
        if (readRecord(f, size, at, r, next)) {
            journal.records.push_back(r);
            at = next;
            continue;
        }
        if (!lenient) {
            journal.damaged.emplace_back(at, size);
            return false;
        }
        // A record that a crash cut short: the change it began was never
        // made.
        if (isCutRecord(f, size, at)) {
            journal.cut = true;
            journal.cutAt = at;
            break;
        }
        // The damage reaches to the next record that reads whole.
        std::uint64_t resume = nextMagic(f, size, at + 1);
        while (resume < size && !readRecord(f, size, resume, r, next)) resume = nextMagic(f, size, resume + 1);
        journal.damaged.emplace_back(at, resume);
        at = resume;
    }
    return journal.damaged.empty();
}

bool readBytes(std::FILE* f, std::uint64_t at, std::vector<std::uint8_t>& out) {
    return seekTo(f, at) && (out.empty() || std::fread(out.data(), 1, out.size(), f) == out.size());
}

// Takes a wave across one record of journal j: the input is the wave as the
// record left it (backwards) or found it (forwards), the output receives it
// as the record found it (backwards) or left it (forwards). Both sides must
// be exactly what the record says, by size and hash.
bool spliceAcross(std::FILE* j, const Record& r, bool backwards, WaveInput& input, WaveOutput& output) {
    Splice s;
    s.header.resize(r.headerBytes);
    s.at = r.at;
    if (!readBytes(j, backwards ? r.oldHeaderAt : r.newHeaderAt, s.header)) return false;
    if (backwards) {
        s.skip = r.inserted;
        s.keepEnd = r.newSize - r.headerBytes;
        s.insert = {r.removed, -1, j, r.removedAt};
        s.append = {r.tailBytes, -1, j, r.tailAt};
    } else {
        s.skip = r.removed;
        s.keepEnd = r.oldEnd;
        s.insert = r.fill >= 0 ? WaveBytes{r.inserted, r.fill, nullptr, 0} : WaveBytes{r.inserted, -1, j, r.insertedAt};
    }
    Keep none;
    Splicer splicer(input, output, none);
    return splicer.run(s, backwards ? r.newSize : r.oldSize) && input.hash() == (backwards ? r.hashAfter : r.hashBefore) &&
           output.size() == (backwards ? r.oldSize : r.newSize) &&
           output.hash() == (backwards ? r.hashBefore : r.hashAfter);
}

// Whether a wave's header is toggled; false with `known` false when the file
// is no wave.
bool headerToggled(std::FILE* f, bool& known) {
    std::uint8_t head[4] = {};
    known = std::fread(head, 1, 4, f) == 4;
    std::rewind(f);
    if (!known) return false;
    if (std::memcmp(head, "RIFF", 4) == 0) return false;
    toggleWaveHeaderBytes(head, 4, 0);
    known = std::memcmp(head, "RIFF", 4) == 0;
    return true;
}

bool flushToDisc(std::FILE* f) { return std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0; }

// The plain bytes of a wave from its start (its header toggled back when it
// is toggled) hashed as WaveInput hashes them; the file is rewound.
bool hashWave(std::FILE* f, bool toggled, std::uint64_t& hash) {
    const std::uint64_t size = sizeOf(f);
    WaveInput input(f, toggled);
    std::vector<std::uint8_t> buffer(kPiece);
    for (std::uint64_t left = size; left > 0;) {
        const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
        if (!input.read(buffer.data(), k)) return false;
        left -= k;
    }
    hash = input.hash();
    std::rewind(f);
    return true;
}

// ---------------------------------------------------------------- the crash backup's change log

constexpr std::uint32_t kLogMagic = 0x4C575843;       // "CXWL"
constexpr std::uint32_t kLogEntryMagic = 0x45575843;  // "CXWE"
constexpr std::uint32_t kLogVersion = 1;
constexpr std::size_t kLogHeadBytes = 16;        // magic, version, hash of the backup
constexpr std::size_t kLogEntryHeadBytes = 20;   // magic, kind, offset, length of the journal's name
constexpr std::uint32_t kLongestLogName = 4096;

// What an entry of the log says happened after the backup was written.
enum class LogEntry : std::uint32_t {
    Appended = 1,    // a journal's records from an offset on
    Undone = 2,      // a journal applied backwards (Undo)
    Redone = 3,      // a journal applied forwards (Redo)
    Unrecorded = 4,  // a change that no journal keeps: nothing before it can be undone
};

struct ChangeLog {
    fs::path file;             // empty: no backup, nothing is logged
    fs::path appendingTo;      // the journal whose later records the last entry covers
    std::set<fs::path> named;  // the journals the entries name
    bool changed = false;      // an entry has been written
    bool unrecorded = false;
};
ChangeLog changeLog;

bool fileHash(const fs::path& path, std::uint64_t& hash) {
    std::FILE* f = std::fopen(path.c_str(), "rbe");
    if (!f) return false;
    StreamHash h;
    std::vector<std::uint8_t> buffer(kPiece);
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) h.add(buffer.data(), n);
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    hash = h.value();
    return ok;
}

// Appends an entry and flushes it to disc before the change it announces is
// made. A log that cannot take an entry is deleted: one that misses a change
// must never be followed.
void writeLogEntry(LogEntry kind, const fs::path& journalPath, std::uint64_t offset) {
    if (changeLog.file.empty()) return;
    const std::string name =
        journalPath.empty() ? std::string() : journalPath.lexically_relative(changeLog.file.parent_path()).string();
    std::vector<std::uint8_t> bytes(kLogEntryHeadBytes + name.size());
    putLe(&bytes[0], kLogEntryMagic, 4);
    putLe(&bytes[4], static_cast<std::uint32_t>(kind), 4);
    putLe(&bytes[8], offset, 8);
    putLe(&bytes[16], name.size(), 4);
    std::memcpy(bytes.data() + kLogEntryHeadBytes, name.data(), name.size());
    std::FILE* f = std::fopen(changeLog.file.c_str(), "abe");
    bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && flushToDisc(f);
    if (f) ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        std::error_code ec;
        fs::remove(changeLog.file, ec);
        changeLog = ChangeLog{};
        return;
    }
    changeLog.changed = true;
    changeLog.appendingTo = kind == LogEntry::Appended ? journalPath : fs::path();
    if (kind == LogEntry::Unrecorded) changeLog.unrecorded = true;
    else changeLog.named.insert(journalPath);
}

// The tracks' files are about to change: the backup is due at once.
void trackFilesChanging() { markCrashBackupAudioChanged(); }

// A journal is about to take a record at `offset`.
void logJournalRecord(const fs::path& journalPath, std::uint64_t offset) {
    trackFilesChanging();
    if (changeLog.appendingTo != journalPath) writeLogEntry(LogEntry::Appended, journalPath, offset);
}

// The tracks' files are about to change in a way that no journal keeps.
void logUnrecordedChange() {
    trackFilesChanging();
    if (!changeLog.unrecorded) writeLogEntry(LogEntry::Unrecorded, {}, 0);
}

// A journal is about to be deleted or started again: what the log says of it
// can no longer be undone.
void logJournalDiscarded(const fs::path& journalPath) {
    if (changeLog.named.count(journalPath) > 0) logUnrecordedChange();
    if (changeLog.appendingTo == journalPath) changeLog.appendingTo.clear();
}

struct LogRecord {
    LogEntry kind;
    fs::path journal;
    std::uint64_t offset = 0;
};

// A log holds at most this many entries: an entry announces an edit, and the
// log starts again with every backup, which follows the edits at once.
constexpr std::size_t kMostLogEntries = 1u << 16;
// The undo folder beside the log, which holds the journals ("UndoW" and the
// ring slot in four lower-case hexadecimal digits).
constexpr std::string_view kUndoFolderName = "CXUndo";
constexpr std::string_view kJournalPrefix = "UndoW";

bool isLowerHex(std::string_view digits) {
    return std::all_of(digits.begin(), digits.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A journal's name in the form the program writes it into a log: the
// journal's path from the log's folder.
bool isJournalName(std::string_view name) {
    const std::size_t folder = kUndoFolderName.size() + 1;
    return name.size() == folder + kJournalPrefix.size() + 4 && name.starts_with(kUndoFolderName) &&
           name[kUndoFolderName.size()] == '/' && name.substr(folder, kJournalPrefix.size()) == kJournalPrefix &&
           isLowerHex(name.substr(folder + kJournalPrefix.size()));
}

struct LogContents {
    enum class State {
        Missing,     // there is no log
        Unreadable,  // there is one, but not of this backup or too damaged to follow
        Read,
    } state = State::Missing;
    std::vector<LogRecord> entries;
    // Bytes after the entries that are no entry: a crash cut the last one
    // short (it announced a change that was never made), or the log is
    // damaged.
    bool cut = false;
    // An entry that is whole but makes no sense: what follows is not known.
    bool damaged = false;
};

// The entries of the log of `backup`.
LogContents readLog(const fs::path& log, const fs::path& backup) {
    LogContents contents;
    if (isFree(log)) return contents;
    contents.state = LogContents::State::Unreadable;
    const Stream f(openOwnRegularFile(log));
    if (!f) return contents;
    std::array<std::uint8_t, kLogHeadBytes> head{};
    std::uint64_t backupHash = 0;
    if (std::fread(head.data(), 1, head.size(), f.get()) != head.size() || getLe(&head[0], 4) != kLogMagic ||
        getLe(&head[4], 4) != kLogVersion || !fileHash(backup, backupHash) || getLe(&head[8], 8) != backupHash)
        return contents;
    contents.state = LogContents::State::Read;
    for (;;) {
        std::array<std::uint8_t, kLogEntryHeadBytes> b{};
        const std::size_t n = std::fread(b.data(), 1, b.size(), f.get());
        if (n == 0) break;
        const auto kind = static_cast<std::uint32_t>(getLe(&b[4], 4));
        const auto length = static_cast<std::uint32_t>(getLe(&b[16], 4));
        if (n < b.size()) {
            contents.cut = true;
            break;
        }
        if (getLe(&b[0], 4) != kLogEntryMagic || kind < 1 || kind > 4 || length > kLongestLogName ||
            contents.entries.size() >= kMostLogEntries) {
            contents.damaged = true;
            break;
        }
        std::string name(length, '\0');
        if (length > 0 && std::fread(name.data(), 1, length, f.get()) != length) {
            contents.cut = true;
            break;
        }
        LogRecord e;
        e.kind = static_cast<LogEntry>(kind);
        e.offset = getLe(&b[8], 8);
        // A journal is named as the program names it, in the undo folder
        // beside the log; a change that no journal keeps names none.
        const bool named = e.kind != LogEntry::Unrecorded;
        if (named ? !isJournalName(name) : !name.empty() || e.offset != 0) {
            contents.damaged = true;
            break;
        }
        if (named) e.journal = log.parent_path() / name;
        contents.entries.push_back(e);
    }
    return contents;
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
    std::FILE* f = std::fopen(journal.file.c_str(), "abe");
    bool ok = f && std::fwrite(head.data(), 1, head.size(), f) == head.size() && flushToDisc(f);
    if (f) ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        fs::resize_file(journal.file, at, ec);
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
    std::FILE* f = std::fopen(journal.file.c_str(), "abe");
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
    SafeSave save(path);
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
        if (keepIt) fs::resize_file(journal.file, journalBefore, ec);
    };
    if (keepIt) {
        const auto size = fs::file_size(journal.file, ec);
        journalBefore = ec ? 0 : size;
        logJournalRecord(journal.file, journalBefore);
        keep.f = std::fopen(journal.file.c_str(), "abe");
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
    std::error_code ec;
    if (keepExisting && (journal.givenUp.count(file) > 0 || fs::exists(file, ec))) return true;
    logJournalDiscarded(file);
    deleteKeptFiles({file});
    journal.givenUp.erase(file);
    if (file == journal.file) journal.fedByInput.clear();
    std::FILE* f = std::fopen(file.c_str(), "wbe");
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
    if (!changeLog.named.empty()) logUnrecordedChange();
    changeLog.named.clear();
    changeLog.appendingTo.clear();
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
    fs::resize_file(journal.file, *serial, ec);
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
    if (logBefore_ >= 0 && !changeLog.file.empty()) {
        fs::resize_file(changeLog.file, static_cast<std::uint64_t>(logBefore_), ec);
        changeLog.appendingTo.clear();
    }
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
    return prepareFrom(j.get(), contents, false);
}

bool WaveUndoRestore::prepare(const fs::path& journalPath, bool backwards, std::FILE* file,
                              const JournalContents& contents) {
    abandon();
    journal_ = journalPath;
    backwards_ = backwards;
    return prepareFrom(file, contents, true);
}

bool WaveUndoRestore::prepareFrom(std::FILE* j, const JournalContents& contents, bool acceptDone) {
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
    for (std::size_t wi = 0; ok && wi < waves.size(); ++wi) {
        std::vector<const Record*>& chain = waves[wi].chain;
        if (fed.count(waves[wi].now) > 0) continue;
        // Each rewrite found the file the one before left.
        for (std::size_t k = 1; k < chain.size(); ++k)
            if (chain[k - 1]->hashAfter != chain[k]->hashBefore || chain[k - 1]->newSize != chain[k]->oldSize)
                ok = false;
        if (!ok) break;
        if (backwards) std::reverse(chain.begin(), chain.end());

        // The wave is read where it is now; the last rewrite is written
        // beside the place where the restored state has it.
        const fs::path live = placePath(journalPath, waves[wi].now, "fw");
        const fs::path target = placePath(journalPath, waves[wi].then, "fw");
        // Neither is a link: the wave read and the one replaced are the
        // program's own files.
        if (!isPlainFile(target) && !isFree(target)) {
            ok = false;
            break;
        }
        std::lock_guard<std::mutex> lock(waveFileMutex());
        Stream current(openOwnRegularFile(live));
        bool known = false;
        const bool liveToggled = current && headerToggled(current.get(), known);
        if (!current || !known) {
            ok = false;
            break;
        }
        // After a crash a wave may already be what the restore makes of it:
        // an Undo or Redo writes its log entry before it puts the new waves
        // in place, and a crash in between leaves them as they were. Such a
        // wave is left as it is (the renames still take it to its place).
        if (acceptDone) {
            const Record& first = *chain.front();
            const Record& last = *chain.back();
            const std::uint64_t size = sizeOf(current.get());
            std::uint64_t hash = 0;
            if (hashWave(current.get(), liveToggled, hash)) {
                const bool asFound = size == (backwards ? first.newSize : first.oldSize) &&
                                     hash == (backwards ? first.hashAfter : first.hashBefore);
                const bool asMade = size == (backwards ? last.oldSize : last.newSize) &&
                                    hash == (backwards ? last.hashBefore : last.hashAfter);
                if (asMade && !asFound) continue;
            }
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
                save = std::make_unique<SafeSave>(target);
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
    if (!moves_.empty() || !saves_.empty()) {
        trackFilesChanging();
        if (!changeLog.file.empty()) {
            std::error_code ec;
            const auto size = fs::file_size(changeLog.file, ec);
            writeLogEntry(backwards_ ? LogEntry::Undone : LogEntry::Redone, journal_, 0);
            if (!ec && !changeLog.file.empty()) logBefore_ = static_cast<std::int64_t>(size);
        }
    }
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

// ---------------------------------------------------------------- the crash backup's change log

namespace {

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

// Takes a wave back across one rewrite: when it is what the rewrite left it
// is spliced back; when it is what the rewrite found, the rewrite was never
// made. Anything else is left as it is (false).
bool spliceBack(std::FILE* j, const Record& r) {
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
    SafeSave save(path);
    if (!save.isOpen()) return false;
    WaveInput input(in.get(), toggled);
    WaveOutput output(save.file(), toggled);
    return spliceAcross(j, r, true, input, output) && save.commit();
}

// A journal that a log names, read once for all the entries that name it.
struct LoggedJournal {
    Stream file;
    JournalContents contents;
};

LoggedJournal& loggedJournal(std::map<fs::path, LoggedJournal>& journals, const fs::path& path) {
    auto [it, added] = journals.try_emplace(path);
    // The undo folder is a folder of the program's, not a link to another.
    if (added && typeAt(path.parent_path()) == fs::file_type::directory) {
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
                    Doubt& doubt) {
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
        } else if (it->kind == kRecordSplice && fed.count(it->fileNumber) == 0 && !spliceBack(j.file.get(), *it)) {
            doubt.place(static_cast<std::uint64_t>(it->fileNumber));
        }
    }
}

// The waves kept for Undo ("UndoWxxxx.<n>.fw") go from the undo folder, which
// the restored document's load empties, to the shared folder as "Kept audio
// UndoWxxxx.<n>.wav", with a plain header; their new paths.
std::vector<fs::path> moveKeptWavesOut(const fs::path& sharedFolderPath) {
    std::vector<fs::path> moved;
    const fs::path folder = sharedFolderPath / kUndoFolderName;
    if (typeAt(folder) != fs::file_type::directory) return moved;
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
        fs::path to = sharedFolderPath / ("Kept audio " + from.stem().string() + ".wav");
        if (!isFree(to)) continue;
        fs::rename(from, to, ec);
        if (ec) continue;
        setWaveHeaderScrambled(to, false);
        moved.push_back(to);
    }
    return moved;
}

}  // namespace

bool startTrackFileLog(const fs::path& log, const fs::path& backup) {
    changeLog = ChangeLog{};
    std::uint64_t hash = 0;
    std::array<std::uint8_t, kLogHeadBytes> head{};
    putLe(&head[0], kLogMagic, 4);
    putLe(&head[4], kLogVersion, 4);
    bool ok = fileHash(backup, hash);
    putLe(&head[8], hash, 8);
    if (ok) {
        SafeSave save(log);
        ok = save.file() && std::fwrite(head.data(), 1, head.size(), save.file()) == head.size() && save.commit();
    }
    if (!ok) {
        // A log of an earlier backup never names this one's hash, but it
        // goes all the same.
        std::error_code ec;
        fs::remove(log, ec);
        return false;
    }
    changeLog.file = log;
    return true;
}

void endTrackFileLog(const fs::path& log) {
    changeLog = ChangeLog{};
    std::error_code ec;
    fs::remove(log, ec);
}

bool trackFilesChangedSinceBackup() { return changeLog.changed; }

TrackFileLogResult revertTrackFileLog(const fs::path& log, const fs::path& backup) {
    // Nothing is logged while the log is followed back.
    changeLog = ChangeLog{};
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
            revertAppended(it->journal, j, it->offset, to, doubt);
            laterFrom[it->journal] = it->offset;
            continue;
        }
        // The journal applied the other way; it is strict: nothing changes
        // unless every wave and file is as the journal expects.
        WaveUndoRestore restore;
        const bool redo = it->kind == LogEntry::Redone;
        if (!j.file) {
            doubt.every = true;
        } else if (!restore.prepare(it->journal, redo, j.file.get(), j.contents) || !restore.placeFiles() ||
                   !restore.commit()) {
            doubt.journal(j.contents);
        }
    }
    result.outcome = doubt.every || !doubt.numbers.empty() ? TrackFileLogRevert::Incomplete
                                                           : TrackFileLogRevert::Reverted;
    result.doubtful = std::move(doubt.numbers);
    result.anyNumber = doubt.every;
    // Audio kept for Undo may be the only copy of a track's audio that could
    // not be put back: it is not left to go with the undo folder.
    if (result.outcome == TrackFileLogRevert::Incomplete) result.keptAudio = moveKeptWavesOut(log.parent_path());
    return result;
}

}  // namespace cx
