// The NIFF file being built: a big-endian RIFF form ("RIFX") held in memory
// until it is complete. Lists nest; a chunk stays open for its tags until the
// next chunk or list starts or its list ends, and then gets its length and,
// when that length is odd, a zero pad byte. A tag is its id byte, its size
// byte and its data, padded with a zero byte to an even size. Every value is
// written most significant byte first.
//
// Every operation answers whether it could be done; an operation that
// cannot (a chunk outside any list, a tag without a chunk, a malformed id, a
// form past 4 GiB) writes nothing and leaves the storage marked as failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "exchange/niff_output.h"
#include "exchange/niff_strings.h"

namespace cx {

// One entry of the chunk-length table: a chunk id and where the tags of such
// a chunk start (the length of its required part); -1 for a chunk that takes
// no tags.
struct NiffChunkLength {
    std::string_view id;
    std::int32_t tagOffset = 0;
};

// Every chunk type this program writes, in the byte order of the ids.
std::span<const NiffChunkLength> niffDefaultChunkLengths();

class NiffStorage : public NiffOutput {
public:
    // The form "RIFX" of the given type; only as the first thing written.
    bool StartForm(std::string_view formType);
    bool StartList(std::string_view listType);
    // Ends the open chunk and the innermost open list (or the form).
    bool EndList();
    bool StartChunk(std::string_view id, std::span<const NiffValue> values);
    bool AddTag(int id, std::span<const NiffValue> values);
    // The chunk "clt " with the default chunk-length table.
    bool StoreDefaultClt();
    // Appends the strings, each followed by a zero byte, to the open chunk
    // and sets each entry's offset from the start of the chunk's data.
    // Returns how many were stored.
    int StoreStrings(std::vector<NiffStringEntry>& entries);

    void chunk(std::string_view id, std::span<const NiffValue> values) override { StartChunk(id, values); }
    void tag(int id, std::span<const NiffValue> values) override { AddTag(id, values); }

    bool failed() const { return failed_; }
    // The form was started and every list and the form have ended.
    bool complete() const { return formStarted_ && open_.empty(); }
    int openLists() const { return static_cast<int>(open_.size()); }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    bool fail();
    bool usable() const { return !failed_ && formStarted_ && !open_.empty(); }
    void putId(std::string_view id);
    void put32(std::uint32_t value);
    bool putValues(std::span<const NiffValue> values);
    bool patchSize(std::size_t header);
    bool finishChunk();

    std::vector<std::uint8_t> bytes_;
    // Offsets of the headers of the open lists (the form first).
    std::vector<std::size_t> open_;
    // Offset of the header of the chunk still open for tags.
    std::size_t chunk_ = 0;
    bool chunkOpen_ = false;
    bool formStarted_ = false;
    bool failed_ = false;
};

}  // namespace cx
