/*
 * Checks that cached rhythm solutions read from arbitrary bytes have the layout the cache reports.
 * The bytes go through a stdio stream into a local cache; its entries are then walked in order,
 * and each is decoded solution by solution until its bytes are used up exactly. A file that leaves
 * no entries passes at once.
 */
#include "fuzz/rhythm_cache_fuzz_entry.h"

#include <cstdio>

#include "fuzz/fuzz_streams.h"
#include "rhythm/cached_solutions.h"

namespace cx {

using fuzzing::check;

int fuzzRhythmCacheReader(const std::uint8_t* data, std::size_t size) {
    CCachedSolutions cache;
    std::FILE* f = fuzzing::streamOf(data, size);
    cache.readFile(f);
    std::fclose(f);
    const std::uint32_t count = cache.count();
    if (count == 0) return 0;
    // The entries follow each other from the header on, inside the file.
    check(size >= 4 + CCachedSolutions::kImageHeader);
    const std::uint8_t* first = cache.entryKey(0);
    const std::uint8_t* end = cache.entryKey(count - 1) + cache.entrySize(count - 1);
    // The subtraction cannot wrap, as the size was just checked to cover both parts.
    check(static_cast<std::size_t>(end - first) <= size - 4 - CCachedSolutions::kImageHeader);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = cache.entryKey(i);
        const std::size_t entrySize = cache.entrySize(i);
        if (i + 1 < count) check(entry + entrySize == cache.entryKey(i + 1));
        check(entrySize >= 8);
        // Byte 6 counts two-byte items after seven fixed bytes: a 3 there makes a key of 13 bytes,
        // with the solution count at offset 13.
        const std::size_t keyBytes = 7 + 2 * static_cast<std::size_t>(entry[6]);
        check(keyBytes < entrySize);
        const std::uint8_t solutions = entry[keyBytes];
        std::size_t at = keyBytes + 1;
        for (std::uint8_t s = 0; s < solutions; ++s) {
            CCachedSolution solution;
            std::size_t used = 0;
            check(solution.decode(entry + at, entrySize - at, &used));
            check(used >= 1 && used <= entrySize - at);
            check(solution.items.size() == entry[at]);
            at += used;
        }
        check(at == entrySize);
    }
    return 0;
}

}  // namespace cx
