// The records of a wave undo journal (trackdoc/wave_undo_journal.h) as they
// lie on disc, reading them back, and taking a wave across one of them: what
// the journal of the step in progress and the crash backup's restore
// (trackdoc/track_file_log_revert.h) both work with.
//
// A record starts with a fixed head: magic, kind, the temporary-file number,
// the header length, six counts and the fill value. A splice record follows
// it with the bytes of the rewrite (the old header, the new header, the bytes
// cut out, the bytes put in unless they are a fill, and whatever followed the
// end of the track's audio) and a hash of the whole file before and after; a
// record of a move or of a wave an input feeds is its head alone.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "trackdoc/wave_undo_journal.h"

namespace cx::wave_journal {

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

// A file of a journal's keeping: "<journal>.<serial>.<extension>".
std::filesystem::path keptFilePath(const std::filesystem::path& journalPath, std::uint64_t serial,
                                   std::string_view extension);
// The file of a place with an extension.
std::filesystem::path placePath(const std::filesystem::path& journalPath, std::uint64_t place,
                                std::string_view extension);
// A place's number is one of the tracks' file numbers.
bool isTrackFileNumber(std::uint64_t number);

// What is at a path, not following a link.
std::filesystem::file_type typeAt(const std::filesystem::path& path);
bool isPlainFile(const std::filesystem::path& path);
bool isFree(const std::filesystem::path& path);

struct StreamCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using Stream = std::unique_ptr<std::FILE, StreamCloser>;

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

void putLe(std::uint8_t* at, std::uint64_t v, int bytes);
std::uint64_t getLe(const std::uint8_t* at, int bytes);
bool seekTo(std::FILE* f, std::uint64_t at);
std::uint64_t sizeOf(std::FILE* f);
bool flushToDisc(std::FILE* f);

// A wave read from its start to its end as plain bytes (a toggled header is
// toggled back as it is read), every byte hashed.
class WaveInput {
public:
    WaveInput(std::FILE* f, bool scrambled) : f_(f), scrambled_(scrambled) {}
    bool read(std::uint8_t* p, std::size_t n);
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
    bool write(const std::uint8_t* p, std::size_t n);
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
    bool run(const Splice& s, std::uint64_t inputSize);
    SpliceFailure failure;

private:
    bool failInput();
    bool failOutput();
    // Moves n input bytes to the output and/or the keep.
    bool pump(std::uint64_t n, bool toOutput, bool toKeep);
    bool putBytes(const WaveBytes& b, bool toKeep);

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

// The fixed head of a record as it is written.
std::array<std::uint8_t, kRecordHeadBytes> recordHead(const Record& r);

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

// Reads a journal. Strict, it stops at the first damage (false); lenient, it
// reads on from the next record that reads whole, so that what the records
// there say can still be undone.
bool readRecords(std::FILE* f, JournalContents& journal, bool lenient);

// Takes a wave across one record of journal j: the input is the wave as the
// record left it (backwards) or found it (forwards), the output receives it
// as the record found it (backwards) or left it (forwards). Both sides must
// be exactly what the record says, by size and hash.
bool spliceAcross(std::FILE* j, const Record& r, bool backwards, WaveInput& input, WaveOutput& output);

// Whether a wave's header is toggled; false with `known` false when the file
// is no wave.
bool headerToggled(std::FILE* f, bool& known);

// The plain bytes of a wave from its start (its header toggled back when it
// is toggled) hashed as WaveInput hashes them; the file is rewound.
bool hashWave(std::FILE* f, bool toggled, std::uint64_t& hash);

}  // namespace cx::wave_journal
