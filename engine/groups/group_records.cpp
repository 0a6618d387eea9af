/*
 * Saves harmonic groups and percussion events as little-endian binary records and loads them back,
 * including records of older versions. A record opens with a tag, where 0 stands for an absent
 * item, and its fields follow in a fixed order that writer and reader must share. Writers produce
 * the newest layout, while readers branch on the version they are given. Reading goes through a
 * bounded input whose failure is sticky, so a run of fields can be read first and checked once
 * afterwards.
 */
#include "engine/groups/group_records.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/file_helpers.h"
#include "engine/groups/group_store.h"
#include "engine/groups/harmonic_group.h"
#include "engine/instruments/timbre_characteristics.h"
#include "engine/instruments/training_database.h"
#include "trackdoc/percussion_event.h"

namespace cx {
namespace {

// A bounded little-endian reader over the rest of a file: every read fails
// once the file ends, and counts are checked against the bytes that remain.
class RecordInput {
public:
    // The budget is everything from the current position to the end of the file, not the length of
    // one record. A stream whose size or position cannot be had starts out failed.
    explicit RecordInput(std::FILE* f) : f_(f) {
        const std::int64_t size = fileSize(f);
        const std::int64_t at = fileTell(f);
        remaining_ = (size >= 0 && at >= 0 && size >= at) ? size - at : 0;
        ok_ = size >= 0 && at >= 0;
    }
    bool ok() const { return ok_; }
    void fail() { ok_ = false; }
    // Whether count items of size bytes can still be read.
    bool has(std::uint64_t count, std::uint64_t size) {
        if (!ok_) return false;
        // Dividing instead of multiplying keeps a huge count from overflowing. With 20 bytes left
        // and items of 8, 20 / 8 = 2, so a count of 3 fails. The failure sticks, as for a short
        // read.
        if (size != 0 && count > static_cast<std::uint64_t>(remaining_) / size) ok_ = false;
        return ok_;
    }
    bool bytes(void* out, std::size_t n) {
        if (!ok_ || static_cast<std::int64_t>(n) > remaining_ || fileRead(f_, out, n) != 0) {
            ok_ = false;
            // A failed read yields zeros, so the value readers return 0 rather than uninitialised
            // bytes. Callers must ask ok() to tell that from a stored 0.
            std::memset(out, 0, n);
            return false;
        }
        remaining_ -= static_cast<std::int64_t>(n);
        return true;
    }
    std::uint8_t u8() {
        std::uint8_t b = 0;
        bytes(&b, 1);
        return b;
    }
    std::uint16_t u16() {
        std::uint8_t b[2];
        bytes(b, 2);
        return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
    }
    std::int16_t i16() { return static_cast<std::int16_t>(u16()); }
    std::int32_t i32() {
        std::uint8_t b[4];
        bytes(b, 4);
        // Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more is not
        // shifted into the sign bit of an int.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
                                         (static_cast<std::uint32_t>(b[2]) << 16) |
                                         (static_cast<std::uint32_t>(b[3]) << 24));
    }
    float f32() {
        const std::uint32_t bits = static_cast<std::uint32_t>(i32());
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    void skip(std::size_t n) {
        // Skipping reads the bytes in pieces, 100 as 64 and 36, which keeps remaining_ in step
        // with the file and notices an early end.
        std::uint8_t scratch[64];
        while (n > 0 && ok_) {
            const std::size_t k = std::min(n, sizeof scratch);
            bytes(scratch, k);
            n -= k;
        }
    }

private:
    std::FILE* f_;
    std::int64_t remaining_ = 0;
    bool ok_ = true;
};

void writeI16(std::FILE* f, std::int16_t v) { fileWriteInt16(f, static_cast<std::uint16_t>(v)); }
void writeI32(std::FILE* f, std::int32_t v) { fileWriteInt32(f, static_cast<std::uint32_t>(v)); }

// A group's per-frame arrays are the bulk of its record: each goes out in one
// write, in the same little-endian bytes as values written one at a time (a
// write per value locks the stream per value; a track holds thousands of
// groups of hundreds of frames).
// n floats, 0 for every frame when `values` is null.
void writeFloatArray(std::FILE* f, const float* values, std::int32_t n) {
    if (n <= 0) return;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(n) * 4);
    for (std::int32_t i = 0; i < n; ++i)
        storeLittleEndian(&bytes[static_cast<std::size_t>(i) * 4], std::bit_cast<std::uint32_t>(values ? values[i] : 0.0f), 4);
    // The count written is not looked at here; the record writer asks fileStreamOk once at its
    // end.
    std::fwrite(bytes.data(), 1, bytes.size(), f);
}

// The low and high bins of n frames, a pair per frame; 0s when null.
void writeBinPairs(std::FILE* f, const std::int16_t* low, const std::int16_t* high, std::int32_t n) {
    if (n <= 0) return;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(n) * 4);
    for (std::int32_t i = 0; i < n; ++i) {
        unsigned char* out = &bytes[static_cast<std::size_t>(i) * 4];
        // Frame i takes bytes 4i to 4i + 3, low bin first. A bin of -1 is stored as 0xFFFF and
        // comes back as -1 through i16().
        storeLittleEndian(out, static_cast<std::uint16_t>(low ? low[i] : 0), 2);
        storeLittleEndian(out + 2, static_cast<std::uint16_t>(high ? high[i] : 0), 2);
    }
    std::fwrite(bytes.data(), 1, bytes.size(), f);
}

bool readFailed(HarmonicGroup& group, bool database = false) {
    freeHarmonicGroup(group, database);
    // Both frames become -1 so that a half-read range does not outlive the freed arrays. The false
    // result lets callers free and return in one statement.
    group.startFrame = -1;
    group.endFrame = -1;
    return false;
}

// The database form of the timbre block: the sample descriptor.
void writeSampleDescriptor(std::FILE* f, const TrainingGroupInfo& d) {
    writeI32(f, d.id);
    // The label has no length in the file: every element of the array goes out, two bytes each, so
    // changing the array's size changes the layout.
    for (char16_t c : d.label) {
        fileWriteByte(f, c & 0xFF);
        fileWriteByte(f, c >> 8);
    }
    fileWriteByte(f, d.type);
    fileWriteByte(f, d.family);
    writeI32(f, static_cast<std::int32_t>(d.styleBits));
    fileWriteByte(f, d.pitch);
    for (float v : d.harmonicProfileBySum) fileWriteFloat(f, v);
    for (float v : d.harmonicProfileByMax) fileWriteFloat(f, v);
    // The count ahead of each pair block lets a reader built with another count step over the
    // block and still find the next field.
    writeI32(f, kCharacteristicPairs);
    for (const CharacteristicPair& p : d.characteristics) {
        fileWriteFloat(f, p.mean);
        fileWriteFloat(f, p.deviation);
    }
    writeI32(f, kTimbreCharacteristics);
    for (const CalibrationPair& p : d.calibration) {
        fileWriteFloat(f, p.score);
        fileWriteFloat(f, p.threshold);
    }
}

// Reads the descriptor; `recompute` tells whether a counted block had
// another count than the writer's (its pairs are then read and dropped).
// False on a short or damaged block.
bool readSampleDescriptor(RecordInput& in, TrainingGroupInfo& d, bool& recompute) {
    d.id = in.i32();
    for (char16_t& c : d.label) c = static_cast<char16_t>(in.u16());
    // The last character is forced to zero so the label is terminated even when the stored one
    // fills the array.
    d.label.back() = u'\0';
    d.type = in.u8();
    d.family = in.u8();
    d.styleBits = static_cast<std::uint32_t>(in.i32());
    d.pitch = in.u8();
    for (float& v : d.harmonicProfileBySum) v = in.f32();
    for (float& v : d.harmonicProfileByMax) v = in.f32();
    recompute = false;
    const std::int32_t m = in.i32();
    // A pair is two floats, 8 bytes. A negative or oversized count is refused here, before it is
    // cast to a size for skipping.
    if (!in.ok() || m < 0 || !in.has(static_cast<std::uint64_t>(m), 8)) return false;
    // Pairs are taken only when the count matches exactly; otherwise 10 stored pairs mean 80 bytes
    // skipped, and d.characteristics keeps what it held. The caller then computes the
    // characteristics again.
    if (m == kCharacteristicPairs) {
        for (CharacteristicPair& p : d.characteristics) {
            p.mean = in.f32();
            p.deviation = in.f32();
        }
    } else {
        in.skip(static_cast<std::size_t>(m) * 8);
        recompute = true;
    }
    const std::int32_t c = in.i32();
    if (!in.ok() || c < 0 || !in.has(static_cast<std::uint64_t>(c), 8)) return false;
    // The calibration block follows the same rule, and a mismatch in either block is enough to set
    // recompute.
    if (c == kTimbreCharacteristics) {
        for (CalibrationPair& p : d.calibration) {
            p.score = in.f32();
            p.threshold = in.f32();
        }
    } else {
        in.skip(static_cast<std::size_t>(c) * 8);
        recompute = true;
    }
    return in.ok();
}

}  // namespace

// The record does not say whether it is in database form or carries the serial, so
// readHarmonicGroup must be given the same two flags or every later field shifts.
bool writeHarmonicGroup(std::FILE* f, const HarmonicGroup* group, bool database, bool withSerial) {
    if (!group) {
        writeI32(f, 0);
        return fileStreamOk(f);
    }
    // Refused before the first byte is written, so the file is left as it was.
    if (database && !group->sampleDescriptor) return false;
    const std::int32_t n = group->frameCount();
    writeI32(f, kHarmonicGroupTag);
    writeI32(f, group->startFrame);
    // The end is derived from the frame count used for the arrays, not taken from endFrame, so the
    // reader's end minus start equals their length: start 100 with 20 frames writes 120.
    writeI32(f, group->startFrame + n);
    writeFloatArray(f, group->fundamental.data(), n);
    writeFloatArray(f, group->frameMarks.data(), n);
    for (const InstrumentCandidate& c : group->timbre.instrumentCandidates) {
        writeI32(f, c.trainingGroupId);
        fileWriteByte(f, c.score);
        // Three zero bytes pad each candidate to 8 bytes; the reader skips them.
        fileWriteByte(f, 0);
        fileWriteByte(f, 0);
        fileWriteByte(f, 0);
    }
    fileWriteByte(f, group->voice);
    fileWriteInt16(f, group->flags);
    writeI32(f, group->chainId);
    if (withSerial) writeI32(f, group->groupId);
    if (database) {
        writeSampleDescriptor(f, *group->sampleDescriptor);
    } else {
        for (float v : group->timbre.harmonicProfileBySum) fileWriteFloat(f, v);
        for (float v : group->timbre.harmonicProfileByMax) fileWriteFloat(f, v);
        writeI32(f, kCharacteristicPairs);
        for (const CharacteristicPair& p : group->timbre.characteristics) {
            fileWriteFloat(f, p.mean);
            fileWriteFloat(f, p.deviation);
        }
    }
    // The reader rejects a count above kMaxGroupHarmonics, so the count is capped before it is
    // written.
    const int count = std::min<int>(group->harmonicCount, kMaxGroupHarmonics);
    fileWriteByte(f, count);
    for (int h = 0; h < count; ++h) {
        const GroupHarmonic* g = group->harmonics[static_cast<std::size_t>(h)];
        // A missing harmonic is written as zeros at full length, 8n + 6 bytes like the others, so
        // the reader needs no marker for it.
        fileWriteByte(f, g ? g->selected : 0);
        fileWriteByte(f, g ? g->number : 0);
        writeFloatArray(f, g ? g->amplitudes : nullptr, n);
        writeBinPairs(f, g ? g->lowBins : nullptr, g ? g->highBins : nullptr, n);
        fileWriteFloat(f, g ? g->ratio : 0.0f);
    }
    fileWriteFloat(f, group->inharmonicity);
    return fileStreamOk(f);
}

bool readHarmonicGroup(std::FILE* f, HarmonicGroup& group, int version, bool database, bool withSerial) {
    RecordInput in(f);
    const std::int32_t tag = in.i32();
    if (!in.ok()) return readFailed(group);
    if (tag == 0) {
        // An absent group is a successful read: the caller tells it by startFrame -1, and the
        // other fields are left untouched.
        group.startFrame = -1;
        return true;
    }
    const std::int32_t start = in.i32();
    const std::int32_t end = in.i32();
    if (!in.ok() || end < start) return readFailed(group, database);
    // Widening before the subtraction avoids signed overflow: -2000000000 to 2000000000 gives
    // 4000000000 frames, which the size check can then refuse.
    const auto n64 = static_cast<std::uint64_t>(static_cast<std::int64_t>(end) - start);
    // The fundamentals and the marks must be in the file before anything is
    // allocated for them.
    if (!in.has(n64, 8)) return readFailed(group, database);
    const auto n = static_cast<std::uint32_t>(n64);
    // An empty group still asks for arrays of one frame, while the read loops run n times and so
    // leave them alone.
    const std::uint32_t frames = std::max<std::uint32_t>(n, 1);
    if (!allocateHarmonicGroupArrays(group, frames, database)) return readFailed(group, database);
    if (database && !group.sampleDescriptor) {
        group.sampleDescriptor = newTrainingGroupInfo();
        if (!group.sampleDescriptor) return readFailed(group, database);
    }
    group.startFrame = start;
    group.endFrame = end;
    for (std::uint32_t i = 0; i < n; ++i) group.fundamental[i] = in.f32();
    for (std::uint32_t i = 0; i < n; ++i) group.frameMarks[i] = in.f32();
    for (InstrumentCandidate& c : group.timbre.instrumentCandidates) {
        c.trainingGroupId = in.i32();
        c.score = in.u8();
        in.skip(3);
    }
    group.voice = in.u8();
    // Flags grew from one byte to two at version 14.
    group.flags = version >= 14 ? in.u16() : in.u8();
    group.chainId = in.i32();
    if (withSerial) group.groupId = in.i32();
    // Records below version 11 outside the database form have no timbre block, so these zeros are
    // what such a group ends up with.
    group.timbre.harmonicProfileBySum.fill(0.0f);
    group.timbre.harmonicProfileByMax.fill(0.0f);
    group.timbre.characteristics.fill(CharacteristicPair{});
    bool recompute = false;
    if (database) {
        TrainingGroupInfo& d = *group.sampleDescriptor;
        if (!readSampleDescriptor(in, d, recompute)) return readFailed(group, database);
        // The group's own timbre is filled from the descriptor, since the database form stores
        // these values just once.
        group.timbre.harmonicProfileBySum = d.harmonicProfileBySum;
        group.timbre.harmonicProfileByMax = d.harmonicProfileByMax;
        group.timbre.characteristics = d.characteristics;
    } else if (version >= 11) {
        for (float& v : group.timbre.harmonicProfileBySum) v = in.f32();
        for (float& v : group.timbre.harmonicProfileByMax) v = in.f32();
        const std::int32_t m = in.i32();
        if (!in.ok() || m < 0 || !in.has(static_cast<std::uint64_t>(m), 8)) return readFailed(group, database);
        for (std::int32_t i = 0; i < m; ++i) {
            CharacteristicPair p;
            p.mean = in.f32();
            p.deviation = in.f32();
            // All m pairs are read to keep the position right. Pairs beyond the array are dropped,
            // and slots without a stored pair stay zero.
            if (i < kCharacteristicPairs) group.timbre.characteristics[static_cast<std::size_t>(i)] = p;
        }
    }
    const int count = in.u8();
    // The count is checked before it is used to index the harmonics array.
    if (!in.ok() || count > kMaxGroupHarmonics) return readFailed(group, database);
    group.harmonicCount = static_cast<std::uint8_t>(count);
    for (int h = 0; h < count; ++h) {
        // A database harmonic is allocated once its arrays are known to be
        // in the file.
        if (database && (!in.has(n64 + 1, 8) || !allocateGroupHarmonic(group, h, frames)))
            return readFailed(group, database);
        GroupHarmonic* g = group.harmonics[static_cast<std::size_t>(h)];
        // Outside the database form this loop allocates nothing, so a slot that is still empty
        // ends the read.
        if (!g) return readFailed(group, database);
        g->selected = in.u8();
        g->number = in.u8();
        if (version < 14) in.skip(4);
        if (!in.has(n64, 8)) return readFailed(group, database);
        for (std::uint32_t i = 0; i < n; ++i) g->amplitudes[i] = in.f32();
        if (version >= 14) {
            for (std::uint32_t i = 0; i < n; ++i) {
                g->lowBins[i] = in.i16();
                g->highBins[i] = in.i16();
            }
        } else {
            for (std::uint32_t i = 0; i < n; ++i) {
                // Before version 14 a second float array follows in place of the bin pairs, also 4
                // bytes per frame. It scales the first, so 0.5 and 0.8 give 0.4, and the bins are
                // set to 0.
                g->amplitudes[i] *= in.f32();
                g->lowBins[i] = 0;
                g->highBins[i] = 0;
            }
        }
        g->ratio = in.f32();
    }
    group.inharmonicity = version >= 14 ? in.f32() : 0.0f;
    if (!in.ok()) return readFailed(group, database);
    // Left until the whole record is in, so the frames and harmonics are loaded when the
    // characteristics are computed. Only the database form can set recompute.
    if (recompute) computeGroupCharacteristics(group, nullptr);
    return true;
}

bool writePercussionEvent(std::FILE* f, const PercussionEvent* e) {
    if (!e) {
        writeI32(f, 0);
        return fileStreamOk(f);
    }
    // A band range that is empty or reversed counts as 0 bands. The high band is then written as
    // lowBand + bands, so 10 to 4 is stored as 10 to 10 with no energies, which the reader
    // accepts.
    const int bands = e->highBand > e->lowBand ? e->highBand - e->lowBand : 0;
    writeI32(f, kPercussionEventTag);
    writeI32(f, e->id);
    fileWriteByte(f, e->drumKey);
    writeI16(f, e->flags);
    writeI32(f, e->startFrame);
    writeI16(f, e->skipStart);
    writeI16(f, e->skipEnd);
    fileWriteInt16(f, e->frameCount);
    fileWriteByte(f, e->lowBand);
    fileWriteByte(f, e->lowBand + bands);
    fileWriteByte(f, e->selected);
    const std::size_t values = static_cast<std::size_t>(e->frameCount) * static_cast<std::size_t>(bands);
    for (std::size_t i = 0; i < values; ++i) fileWriteFloat(f, e->energies ? e->energies[i] : 0.0f);
    return fileStreamOk(f);
}

bool readPercussionEvent(std::FILE* f, PercussionEvent& e, int version) {
    RecordInput in(f);
    e = PercussionEvent{};
    const std::int32_t tag = in.i32();
    if (!in.ok()) return false;
    if (tag == 0) {
        // A zero tag succeeds with startFrame -1, the same sign of absence as for a group.
        e.startFrame = -1;
        return true;
    }
    // Ids were 16 bits wide before version 10 and are sign-extended on reading.
    e.id = version >= 10 ? in.i32() : in.i16();
    e.drumKey = in.u8();
    e.flags = version >= 14 ? in.i16() : static_cast<std::int16_t>(in.u8());
    e.startFrame = in.i32();
    e.skipStart = in.i16();
    e.skipEnd = in.i16();
    e.frameCount = in.u16();
    e.lowBand = in.u8();
    e.highBand = in.u8();
    if (!in.ok() || e.highBand < e.lowBand) return false;
    const std::uint64_t bands = static_cast<std::uint64_t>(e.highBand - e.lowBand);
    // One-byte bands and a two-byte frame count limit this to 255 x 65535 = 16711425 values, so
    // the product cannot overflow.
    const std::uint64_t values = bands * e.frameCount;
    if (version >= 14) {
        in.u8();  // the selection is not kept
        if (!in.has(values, 4)) return false;
    } else if (!in.has(bands, 4)) {
        return false;
    }
    if (values > 0) {
        // Zeroed memory matters for older versions, whose energies are not loaded and stay 0. The
        // block comes from calloc, so it must be released with std::free.
        e.energies = static_cast<float*>(std::calloc(values, sizeof(float)));
        if (!e.energies) return false;
    }
    if (version >= 14) {
        for (std::uint64_t i = 0; i < values; ++i) e.energies[i] = in.f32();
    } else {
        in.skip(bands * 4);
    }
    if (!in.ok()) {
        // A failed read gives the energies back and clears the pointer, so the caller has nothing
        // to free; the other fields keep what was read.
        std::free(e.energies);
        e.energies = nullptr;
        return false;
    }
    e.selected = 0;
    return true;
}

}  // namespace cx
