#include "trackdoc/wave_journal_records.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <system_error>
#include <tuple>

#include "trackdoc/track_record.h"
#include "trackdoc/track_temp_files.h"
#include "trackdoc/wav_file_object.h"

namespace cx::wave_journal {

namespace fs = std::filesystem;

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

bool WaveInput::read(std::uint8_t* p, std::size_t n) {
    if (std::fread(p, 1, n, f_) != n) return false;
    if (scrambled_) toggleWaveHeaderBytes(p, n, pos_);
    hash_.add(p, n);
    pos_ += n;
    return true;
}

bool WaveOutput::write(const std::uint8_t* p, std::size_t n) {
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

bool Splicer::run(const Splice& s, std::uint64_t inputSize) {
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

bool Splicer::failInput() {
    failure.input = true;
    return false;
}

bool Splicer::failOutput() {
    failure.output = true;
    return false;
}

bool Splicer::pump(std::uint64_t n, bool toOutput, bool toKeep) {
    while (n > 0) {
        const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(n, buffer_.size()));
        if (!in_.read(buffer_.data(), k)) return failInput();
        if (toOutput && !out_.write(buffer_.data(), k)) return failOutput();
        if (toKeep) keep_.put(buffer_.data(), k);
        n -= k;
    }
    return true;
}

bool Splicer::putBytes(const WaveBytes& b, bool toKeep) {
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

namespace {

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

}  // namespace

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

namespace {

bool readBytes(std::FILE* f, std::uint64_t at, std::vector<std::uint8_t>& out) {
    return seekTo(f, at) && (out.empty() || std::fread(out.data(), 1, out.size(), f) == out.size());
}

}  // namespace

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

}  // namespace cx::wave_journal
