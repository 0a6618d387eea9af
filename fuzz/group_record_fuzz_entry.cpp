/*
 * Drives the group reader and the percussion-event reader with the same bytes under five version
 * numbers, and aborts through check when a result breaks a rule. A group that reads is also
 * written out, read again and compared by its frame and harmonic counts. Each pass opens its own
 * temporary streams and fills its own records.
 */
#include "fuzz/group_record_fuzz_entry.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/groups/group_records.h"
#include "engine/groups/harmonic_group.h"
#include "fuzz/fuzz_streams.h"
#include "trackdoc/percussion_event.h"

namespace cx {
namespace {

using fuzzing::check;
using fuzzing::contents;
using fuzzing::streamOf;

void fuzzGroup(const std::uint8_t* data, std::size_t size, int version, bool withSerial) {
    std::FILE* in = streamOf(data, size);
    HarmonicGroup g;
    const bool read = readHarmonicGroup(in, g, version, false, withSerial);
    std::fclose(in);
    if (!read || g.startFrame == -1) return;
    check(g.harmonicCount <= kMaxGroupHarmonics && g.endFrame >= g.startFrame);
    check(g.fundamental.size() >= static_cast<std::size_t>(g.frameCount()));
    std::FILE* out = std::tmpfile();
    check(writeHarmonicGroup(out, &g, false, withSerial));
    const std::vector<std::uint8_t> first = contents(out);
    std::fclose(out);
    std::FILE* again = streamOf(first.data(), first.size());
    HarmonicGroup back;
    // writeHarmonicGroup takes no version, so its output is read as kGroupRecordVersion whatever
    // version the input was read with.
    check(readHarmonicGroup(again, back, kGroupRecordVersion, false, withSerial));
    std::fclose(again);
    check(back.frameCount() == g.frameCount() && back.harmonicCount == g.harmonicCount);
}

void fuzzEvent(const std::uint8_t* data, std::size_t size, int version) {
    std::FILE* in = streamOf(data, size);
    PercussionEvent e{};
    const bool read = readPercussionEvent(in, e, version);
    std::fclose(in);
    if (!read) {
        // A refused read must leave no energies behind, because this early return skips the free
        // below.
        check(e.energies == nullptr);
        return;
    }
    if (e.startFrame != -1 || e.frameCount > 0) {
        check(e.highBand >= e.lowBand && e.selected == 0);
        // Touch every energy the event claims to own.
        float sum = 0.0f;
        // highBand is exclusive: 3 frames over bands 2 to 6 give 3 * (6 - 2) = 12 values.
        const std::size_t values = static_cast<std::size_t>(e.frameCount) * (e.highBand - e.lowBand);
        for (std::size_t i = 0; i < values; ++i) sum += e.energies[i];
        (void)sum;
    }
    std::free(e.energies);
}

}  // namespace

int fuzzGroupRecordReader(const std::uint8_t* data, std::size_t size) {
    for (int version : {9, 10, 11, 13, 14}) {
        fuzzGroup(data, size, version, false);
        fuzzGroup(data, size, version, true);
        fuzzEvent(data, size, version);
    }
    return 0;
}

}  // namespace cx
