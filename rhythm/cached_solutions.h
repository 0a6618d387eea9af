// Precomputed rhythm solutions of the set time signature, consulted by the
// solution search before it searches a hypothesis itself. One read-only file
// per time signature, "bclsls_<numerator>_<denominator>" in the data
// folder's resources folder, is loaded whole when the signature is set:
//
//   offset 0  uint32  total file length
//   offset 4  byte    version (1)
//   offset 5  uint32  entry count
//   offset 9  entries in key order, each: the key of a rhythm input
//             (7 + 2n bytes, see CRhythmInput::encodeKey), a byte m, and m
//             stored solutions (a count byte k and k items of 7 bytes).
//
// Every count and offset of a file is checked when it is read; a damaged
// file is refused as a whole and the search simply runs. While no file is
// loaded every lookup finds nothing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "rhythm/rhythm_input.h"

namespace cx {

class CHypothesis;

class CCachedSolutions {
public:
    static constexpr std::uint8_t kVersion = 1;
    // Bytes of the header after the length word: version and entry count.
    static constexpr std::size_t kImageHeader = 5;
    // Inputs larger than this (finest units or events) are never looked up.
    static constexpr int kMaxUnits = 16;
    static constexpr std::size_t kMaxEvents = 16;
    // The stored rhythms lie on the node's finest units: an input with an
    // event farther than this (in units) from its unit is not one of them.
    static constexpr double kMaxOffGrid = 0.25;

    // "bclsls_<numerator>_<denominator>".
    static std::string fileName(std::int32_t numerator, std::int32_t denominator);

    // Loads the file of this signature unless it is the one loaded. A
    // missing file loads nothing, silently; a file that cannot be opened is
    // reported and the signature is not recorded.
    void open(std::int32_t numerator, std::int32_t denominator);
    // Replaces the loaded image and entry table with the file's; a damaged
    // file is reported and leaves nothing loaded.
    void readFile(std::FILE* file);

    // The cheapest stored solution of the entry that matches the input, or
    // none (too large an input, events off the finest units, no entry,
    // nothing loaded). Stored solutions
    // that do not place every event of h exactly once are passed over.
    std::unique_ptr<CCachedSolution> findBestSolution(const CRhythmInput& input, const CHypothesis& h) const;
    // Whether a hypothesis of this size may be looked up at all (a cheap
    // test before its input is built).
    static bool mayHold(const CHypothesis& h);

    std::uint32_t count() const { return count_; }
    std::int32_t loadedNumerator() const { return loadedNumerator_; }
    std::int32_t loadedDenominator() const { return loadedDenominator_; }

    // Entry i of the table: its key and the bytes after it up to the next
    // entry (the solution count and the solutions).
    const std::uint8_t* entryKey(std::uint32_t i) const { return image_.data() + offsets_[i]; }
    std::size_t entrySize(std::uint32_t i) const { return offsets_[i + 1] - offsets_[i]; }

    static void deleteInstance();

private:
    void clear();

    std::vector<std::uint8_t> image_;
    // Start of every entry in the image, and the end of the last one.
    std::vector<std::size_t> offsets_;
    std::uint32_t count_ = 0;
    std::int32_t loadedNumerator_ = 0;
    std::int32_t loadedDenominator_ = 0;
};

CCachedSolutions& getCachedSolutions();

}  // namespace cx
