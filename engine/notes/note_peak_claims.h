// Taking a recognised note's peaks out of the frequency-table blocks so that
// they neither start nor feed another note. A peak that only this note
// explains loses its amplitude (its saved amplitude stays, so the next
// recognition pass can restore it); a peak that a harmonic of a higher note
// of some instrument may also explain is only marked as claimed, and is
// cleared once every such other harmonic has been accounted for. Loud
// re-attacks inside the note's span keep their peaks so that a repeated note
// of the same pitch can still be found.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/notes/note_template.h"

namespace cx {

// A harmonic whose peaks were only marked, with the other harmonics that may
// share them.
struct ClaimedHarmonic {
    float frequency = 0.0f;
    std::uint32_t firstBlock = 0;
    std::uint32_t endBlock = 0;
    std::array<float, kMaxSampleHarmonics> sharedFrequencies{};
    std::uint32_t sharedCount = 0;
};

// The module's list of claimed harmonics; the recognition empties it at the
// end of each pitch scan.
std::vector<std::unique_ptr<ClaimedHarmonic>>& claimedHarmonics();

void claimNotePeaks(std::uint32_t block, const NoteTemplate& tpl, const MatchRecord& record, bool unused);

// Non-zero when the harmonic's peaks over blocks a..b may also belong to a
// harmonic of a higher note; then a ClaimedHarmonic is appended.
int findSharedHarmonics(const NoteTemplate& tpl, const SampleHarmonic& harmonic, std::uint32_t a, std::uint32_t b);

void claimHarmonicPeaks(std::uint32_t block, const SampleHarmonic& harmonic, const BlockSpan& extent, float duration,
                        const MatchRecord& record, bool unused, bool markOnly);

// Accounts for a harmonic of frequency f over blocks a..b in the list;
// returns the number of list records visited.
std::uint32_t releaseClaimedHarmonic(std::uint32_t a, std::uint32_t b, float f);

}  // namespace cx
