/*
 * Loads the stored solutions of one time signature into memory and answers lookups from them. open
 * picks the file and hands it to readFile, which takes in the whole image and walks it once to
 * record where each entry starts. findBestSolution encodes the input as a key, finds its entry by
 * binary search and scores that entry's solutions against the hypothesis. Lookups index image_
 * through offsets_ on the strength of that walk, so these two and count_ must change together;
 * clear resets all three.
 */
#include "rhythm/cached_solutions.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <new>
#include <ostream>

#include "common/data_folders.h"
#include "common/debug_stream.h"
#include "common/file_helpers.h"
#include "common/message_boxes.h"
#include "rhythm/hypothesis.h"

namespace cx {

namespace {

// Created by the first getCachedSolutions call. deleteInstance destroys it, so references handed
// out earlier dangle and the next call starts with nothing loaded.
std::unique_ptr<CCachedSolutions> instance;

constexpr char kCannotOpenText[] = "Couldn't open cached solutions file";
constexpr char kCorruptText[] = "Error reading binary cached solutions file\n\nFile corrupt.";
constexpr char kNoMemoryText[] = "Error reading binary cached solutions file (1).";
constexpr char kShortReadText[] = "Error reading binary cached solutions file (2).";
constexpr char kTableText[] = "Error reading binary cached solutions file (3).";
constexpr char kVersionText[] = "Error reading binary cached solutions file\n\nVersion != 1.";
// Entry counts from here on cannot be given a table.
constexpr std::uint32_t kCountLimit = 1u << 30;
// The smallest entry: a key without events and the solution count.
constexpr std::size_t kSmallestEntry = 8;

// Assembles the value low byte first, so neither the host's byte order nor the alignment of p
// matters. The hex bytes 10 01 00 00 give 272.
std::uint32_t uint32At(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Whether the items of a stored solution name every event of h once.
bool placesEachEventOnce(const CCachedSolution& solution, const CHypothesis& h) {
    // A note's position in this map is its ordinal, which stored items use in place of the note
    // index. The lower_bound below needs the map in ascending order.
    const std::vector<std::uint32_t> ordinals = noteOrdinalMap(h);
    std::vector<std::pair<std::uint8_t, int>> named;
    for (const CCachedSolution::Item& item : solution.items)
        for (int k = 0; k < item.eventCount; ++k) named.emplace_back(item.events[k].ordinal, item.events[k].isEnd);
    if (named.size() != h.events.size()) return false;
    std::vector<std::pair<std::uint8_t, int>> held;
    for (const CEvent* e : h.events.events) {
        const auto at = std::lower_bound(ordinals.begin(), ordinals.end(), e->noteIndex);
        held.emplace_back(static_cast<std::uint8_t>(at - ordinals.begin()), e->isNoteStart() ? 0 : 1);
    }
    // The two lists may come in different orders, so both are sorted before comparing. A duplicate
    // standing in for a missing event keeps the sizes equal but fails here.
    std::sort(named.begin(), named.end());
    std::sort(held.begin(), held.end());
    return named == held;
}

}  // namespace

std::string CCachedSolutions::fileName(std::int32_t numerator, std::int32_t denominator) {
    char name[48];
    std::snprintf(name, sizeof name, "bclsls_%d_%d", numerator, denominator);
    return name;
}

void CCachedSolutions::clear() {
    image_.clear();
    image_.shrink_to_fit();
    offsets_.clear();
    offsets_.shrink_to_fit();
    count_ = 0;
}

void CCachedSolutions::open(std::int32_t numerator, std::int32_t denominator) {
    // 0/0 means that no signature is recorded, so a numerator of 0 must not pass for one already
    // loaded.
    if (numerator == loadedNumerator_ && denominator == loadedDenominator_ && numerator != 0) return;
    // Forgotten first, so that the return after a failed open leaves nothing recorded and the next
    // call tries again.
    loadedNumerator_ = 0;
    loadedDenominator_ = 0;
    clear();
    const std::filesystem::path path = makeResourcePath(fileName(numerator, denominator));
    if (!fileExists(path)) {
        // A missing file is recorded too; repeated calls for this signature then return at the top
        // without testing the disk.
        loadedNumerator_ = numerator;
        loadedDenominator_ = denominator;
        return;
    }
    std::FILE* file = fileOpen(path, kFileRead, true);
    if (file == nullptr) {
        showErrorText(kCannotOpenText);
        return;
    }
    readFile(file);
    fileClose(file);
    // Recorded whatever readFile made of the file, so a refused one is not read and reported again
    // on each call for the same signature.
    loadedNumerator_ = numerator;
    loadedDenominator_ = denominator;
}

void CCachedSolutions::readFile(std::FILE* file) {
    clear();
    const std::int64_t size = fileSize(file);
    // Shorter than the length word and the header: there is nothing to read.
    if (size < 4 + static_cast<std::int64_t>(kImageHeader)) {
        showErrorText(kShortReadText);
        return;
    }
    std::uint8_t word[4];
    if (fileSeek(file, 0) != nullptr || fileRead(file, word, sizeof word) != 0) {
        showErrorText(kShortReadText);
        return;
    }
    if (static_cast<std::int64_t>(uint32At(word)) != size) showErrorText(kCorruptText);

    try {
        // The image leaves out the length word, so its positions are file offsets less 4: version
        // at 0, entry count at 1, entries from 5.
        image_.resize(static_cast<std::size_t>(size - 4));
    } catch (const std::bad_alloc&) {
        clear();
        showErrorText(kNoMemoryText);
        return;
    }
    if (fileRead(file, image_.data(), image_.size()) != 0) {
        clear();
        showErrorText(kShortReadText);
        return;
    }
    if (image_[0] != kVersion) {
        clear();
        showErrorText(kVersionText);
        return;
    }
    const std::uint32_t count = uint32At(image_.data() + 1);
    debugStream() << count << '\n' << std::flush;
    if (count >= kCountLimit) {
        clear();
        showErrorText(kTableText);
        return;
    }
    // The count is held against the bytes present before any table is reserved, so a small file
    // cannot demand a huge one. An image of 45 bytes has room for at most (45 - 5) / 8 = 5
    // entries.
    const std::size_t end = image_.size();
    // Every entry takes at least kSmallestEntry bytes.
    if (count > (end - kImageHeader) / kSmallestEntry) {
        clear();
        showErrorText(kCorruptText);
        return;
    }
    try {
        offsets_.reserve(static_cast<std::size_t>(count) + 1);
    } catch (const std::bad_alloc&) {
        clear();
        showErrorText(kTableText);
        return;
    }

    // Walk the entries; each must lie wholly inside the image.
    std::size_t p = kImageHeader;
    // p is tested first because end - p is unsigned and would wrap if p lay past the end.
    const auto remains = [&](std::size_t bytes) { return p <= end && bytes <= end - p; };
    for (std::uint32_t i = 0; i < count; ++i) {
        offsets_.push_back(p);
        bool sound = remains(7);
        if (sound) {
            // Byte 6 of the key holds its event count, which is why seven bytes had to be present
            // first. With 2 events the key takes 7 + 4 = 11 bytes, the solution count sits at 11
            // and the first solution at 12.
            const std::size_t keyBytes = 7 + 2 * static_cast<std::size_t>(image_[p + 6]);
            sound = remains(keyBytes + 1);
            if (sound) {
                const std::uint8_t m = image_[p + keyBytes];
                p += keyBytes + 1;
                for (std::uint8_t s = 0; s < m && sound; ++s) {
                    // The first test guards the read of the item count in the second. A solution
                    // of 3 items takes 1 + 21 = 22 bytes.
                    sound = remains(1) && remains(1 + 7 * static_cast<std::size_t>(image_[p]));
                    if (sound) p += 1 + 7 * static_cast<std::size_t>(image_[p]);
                }
            }
        }
        if (!sound) {
            clear();
            showErrorText(kCorruptText);
            return;
        }
    }
    // One extra offset closes the last entry, so entrySize can subtract neighbours for it as well.
    offsets_.push_back(p);
    // Set only once the whole walk has passed; until then count_ is 0 and lookups find nothing.
    count_ = count;
}

bool CCachedSolutions::mayHold(const CHypothesis& h) {
    return h.events.size() <= kMaxEvents && h.node != nullptr && h.node->getUnitsInNode() <= kMaxUnits;
}

std::unique_ptr<CCachedSolution> CCachedSolutions::findBestSolution(const CRhythmInput& input,
                                                                     const CHypothesis& h) const {
    if (count_ == 0) return nullptr;
    const std::size_t n = input.events.size();
    if (input.rawUnits > kMaxUnits || n > kMaxEvents || input.rawLevel >= input.rawLevelCount - 1) return nullptr;
    // Rounded to the units, a triplet in a node of sixteenths has the key of
    // a sixteenth, an eighth and a sixteenth, whose stored solution would
    // write it so; such an input is searched.
    if (input.offGrid > kMaxOffGrid) return nullptr;
    // Large enough for the biggest n let through above: 7 + 2 x 16 = 39 bytes.
    std::array<std::uint8_t, 7 + 2 * kMaxEvents> key{};
    if (input.encodeKey(key.data(), 7 + 2 * n) <= 0) return nullptr;

    // Entries below low sort before the key and those from high on do not, so the loop ends at the
    // first entry not less than the key. That can be count_ or a different key, hence the test
    // after the loop. The search relies on the file's key order.
    std::uint32_t low = 0;
    std::uint32_t high = count_;
    while (low < high) {
        const std::uint32_t mid = low + (high - low) / 2;
        if (compareRhythmKeys(entryKey(mid), key.data()) < 0)
            low = mid + 1;
        else
            high = mid;
    }
    if (low >= count_ || compareRhythmKeys(entryKey(low), key.data()) != 0) return nullptr;

    const std::uint8_t* entry = entryKey(low);
    const std::size_t size = entrySize(low);
    const std::size_t keyBytes = 7 + 2 * static_cast<std::size_t>(entry[6]);
    const std::uint8_t m = entry[keyBytes];
    std::size_t at = keyBytes + 1;
    std::unique_ptr<CCachedSolution> best;
    double bestCost = 0.0;
    for (std::uint8_t s = 0; s < m; ++s) {
        auto solution = std::make_unique<CCachedSolution>();
        std::size_t used = 0;
        // Without a decoded length the start of the next solution is unknown, so the rest of the
        // entry is given up. A best found so far still stands.
        if (!solution->decode(entry + at, size - at, &used)) break;
        at += used;
        if (!placesEachEventOnce(*solution, h)) continue;
        const double cost = solution->score(h, nullptr);
        // A negative cost rules a solution out; without this test it would win as the cheapest.
        if (cost < 0.0) continue;
        // Strictly less, so of equal costs the one stored first is kept.
        if (!best || cost < bestCost) {
            best = std::move(solution);
            bestCost = cost;
        }
    }
    return best;
}

void CCachedSolutions::deleteInstance() { instance.reset(); }

CCachedSolutions& getCachedSolutions() {
    if (!instance) instance = std::make_unique<CCachedSolutions>();
    return *instance;
}

}  // namespace cx
