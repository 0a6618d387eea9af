/*
 * Builds the file in a single byte vector, writing each header with a length of zero and filling
 * the length in once the end is known. open_ works as a stack of header offsets with the form at
 * the bottom, and chunk_ marks the one chunk that can still take tags. StartForm has to come
 * first, and each StartList needs its EndList, with one more EndList for the form. Once an
 * operation fails, failed_ stays set and the later writing calls are refused.
 */
#include "exchange/niff_storage.h"

#include <array>
#include <limits>

namespace cx {

namespace {
// Four bytes of id and four of length; a stored length does not count them.
constexpr std::size_t kHeaderBytes = 8;
constexpr std::size_t kMaxTagData = 255;

// Exactly four printable ASCII characters. Shorter ids are filled up with spaces, as in "tie ".
bool isFourCc(std::string_view id) {
    if (id.size() != 4) return false;
    for (char c : id)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
    return true;
}

// Lengths of the required parts in the published NIFF 6b layouts.
constexpr std::array<NiffChunkLength, 30> kChunkLengths{{
    {"acdl", 1}, {"artc", 2}, {"augd", 0}, {"barl", 4}, {"beam", 2},  {"chrd", 4}, {"clef", 3}, {"clt ", -1},
    {"dynm", 1}, {"gtgr", 6}, {"gttb", 2}, {"hrpn", 1}, {"keys", 1},  {"lyrc", 5}, {"nnfo", 14}, {"note", 6},
    {"part", 15}, {"pghd", 0}, {"rept", 3}, {"rest", 6}, {"slur", 0}, {"stbl", -1}, {"stem", 0}, {"sthd", 0},
    {"syhd", 0}, {"text", 4}, {"tie ", 0}, {"time", 2}, {"tmsl", 5}, {"tupl", 0},
}};
}  // namespace

std::span<const NiffChunkLength> niffDefaultChunkLengths() { return kChunkLengths; }

bool NiffStorage::fail() {
    failed_ = true;
    return false;
}

void NiffStorage::putId(std::string_view id) {
    for (char c : id) bytes_.push_back(static_cast<std::uint8_t>(c));
}

void NiffStorage::put32(std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes_.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
}

// The widths are all checked before the first byte is written, so a bad one leaves the buffer as
// it was. A negative value goes out in two's complement: -1 in 16 bits gives FF FF.
bool NiffStorage::putValues(std::span<const NiffValue> values) {
    for (const NiffValue& v : values)
        if (v.bits != 8 && v.bits != 16 && v.bits != 32) return false;
    for (const NiffValue& v : values) {
        const auto u = static_cast<std::uint64_t>(v.value);
        for (int shift = v.bits - 8; shift >= 0; shift -= 8)
            bytes_.push_back(static_cast<std::uint8_t>((u >> shift) & 0xFF));
    }
    return true;
}

// Fills in the length of the chunk or list whose header starts at this offset, counting up to the
// current end of the buffer. It must therefore run before any pad byte is added.
bool NiffStorage::patchSize(std::size_t header) {
    const std::size_t size = bytes_.size() - header - kHeaderBytes;
    if (size > std::numeric_limits<std::uint32_t>::max()) return false;
    for (int i = 0; i < 4; ++i)
        bytes_[header + 4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((size >> (24 - 8 * i)) & 0xFF);
    return true;
}

// Does nothing when no chunk is open, so callers need not check. A chunk with 5 data bytes gets
// the length 5 and then one pad byte, 14 bytes in all with its header.
bool NiffStorage::finishChunk() {
    if (!chunkOpen_) return true;
    chunkOpen_ = false;
    if (!patchSize(chunk_)) return false;
    if ((bytes_.size() - chunk_) % 2 != 0) bytes_.push_back(0);
    return true;
}

bool NiffStorage::StartForm(std::string_view formType) {
    if (failed_ || formStarted_ || !isFourCc(formType)) return fail();
    formStarted_ = true;
    // The form goes on the same stack as the lists, which is why the last EndList closes it.
    open_.push_back(bytes_.size());
    putId("RIFX");
    put32(0);
    putId(formType);
    return true;
}

bool NiffStorage::StartList(std::string_view listType) {
    if (!usable() || !isFourCc(listType)) return fail();
    // The previous chunk must get its length and padding before new bytes follow, or its length
    // would cover them too.
    if (!finishChunk()) return fail();
    open_.push_back(bytes_.size());
    putId("LIST");
    put32(0);
    putId(listType);
    return true;
}

bool NiffStorage::EndList() {
    if (!usable()) return fail();
    if (!finishChunk()) return fail();
    const std::size_t header = open_.back();
    open_.pop_back();
    // A list's data is its type and whole, padded subchunks: always even.
    if (!patchSize(header)) return fail();
    return true;
}

bool NiffStorage::StartChunk(std::string_view id, std::span<const NiffValue> values) {
    if (!usable() || !isFourCc(id)) return fail();
    if (!finishChunk()) return fail();
    const std::size_t header = bytes_.size();
    putId(id);
    put32(0);
    if (!putValues(values)) {
        // Takes back the id and the empty length, so no partial chunk remains.
        bytes_.resize(header);
        return fail();
    }
    chunk_ = header;
    chunkOpen_ = true;
    return true;
}

bool NiffStorage::AddTag(int id, std::span<const NiffValue> values) {
    if (!usable() || !chunkOpen_ || id < 0 || id > 255) return fail();
    const std::size_t start = bytes_.size();
    bytes_.push_back(static_cast<std::uint8_t>(id));
    // Placeholder for the size byte, which is known only after the values are written.
    bytes_.push_back(0);
    if (!putValues(values) || bytes_.size() - start - 2 > kMaxTagData) {
        bytes_.resize(start);
        return fail();
    }
    // The size leaves out the pad byte: a tag with three 8-bit values stores size 3 and takes 2 +
    // 3 + 1 = 6 bytes.
    const std::size_t size = bytes_.size() - start - 2;
    bytes_[start + 1] = static_cast<std::uint8_t>(size);
    if (size % 2 != 0) bytes_.push_back(0);
    return true;
}

bool NiffStorage::StoreDefaultClt() {
    std::vector<NiffValue> values;
    values.reserve(kChunkLengths.size() * 2);
    for (const NiffChunkLength& e : kChunkLengths) {
        std::uint32_t id = 0;
        // Packs the characters with the first one highest, so "tie " becomes 0x74696520 and comes
        // out in reading order. A tag offset of -1 is stored as FF FF FF FF.
        for (char c : e.id) id = (id << 8) | static_cast<unsigned char>(c);
        values.push_back({32, id});
        values.push_back({32, e.tagOffset});
    }
    return StartChunk("clt ", values);
}

int NiffStorage::StoreStrings(std::vector<NiffStringEntry>& entries) {
    if (!usable() || !chunkOpen_) {
        fail();
        return 0;
    }
    const std::size_t data = chunk_ + kHeaderBytes;
    int stored = 0;
    for (NiffStringEntry& e : entries) {
        // Measured from the end of the chunk header. In a chunk without values, "Ab" gets offset 0
        // and "C" offset 3, after two letters and a zero byte.
        const std::size_t offset = bytes_.size() - data;
        if (offset > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
            fail();
            break;
        }
        e.offset = static_cast<std::int32_t>(offset);
        bytes_.insert(bytes_.end(), e.narrow.begin(), e.narrow.end());
        bytes_.push_back(0);
        ++stored;
    }
    return stored;
}

}  // namespace cx
