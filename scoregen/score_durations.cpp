/*
 * Works out written durations in ticks from an entry's value, dots and tuplet share, and passes
 * them on as seconds, fractions and layout room. noteValueForSpan goes the other way: it picks a
 * value for a stretch of a bar and returns its length, so a caller fills a gap by calling it again
 * from the new position. The remaining functions step through a voice's notes or walk an entry's
 * symbol bytes, and leave both unchanged.
 */
#include "scoregen/score_durations.h"

#include <cmath>
#include <span>

#include "score/score_model.h"
#include "score/staff_record.h"
#include "scoregen/track_notes.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/track_record.h"

namespace cx {

std::uint32_t valueCodeTicks(int code) {
    if (code < 0) code = 0;
    // The highest code gives 8 << 20 = 8388608 ticks, which stays well within 32 bits.
    if (code > 20) code = 20;
    return 8u << code;
}

std::uint32_t scoreEventTicks(const NoteValueEntry& entry, bool group) {
    const std::uint32_t base = valueCodeTicks(entry.valueCode);
    if (entry.tupletActual != entry.tupletNormal && entry.tupletActual >= 1) {
        // Integer division truncates: a triplet quarter gives 256 x 2 / 3 = 170, and three of them
        // 510. With group set, the last member returns the exact 512 instead.
        if (!group) return base * entry.tupletNormal / entry.tupletActual;
        return entry.tupletPosition == 2 ? valueCodeTicks(entry.tupletUnitCode) * entry.tupletNormal : 0;
    }
    std::uint32_t ticks = base;
    for (int d = 1; d <= entry.dots && d < 32; ++d) ticks += base >> d;
    return ticks;
}

std::uint32_t noteValueForSpan(NoteValueEntry& entry, std::uint32_t position, std::uint32_t span, int beats,
                               int beatCode) {
    entry.tupletNormal = 1;
    entry.tupletActual = 1;
    entry.beamOrBars = 0;
    const std::uint32_t t = valueCodeTicks(beatCode);

    bool compound = beats % 3 == 0;
    if (!compound && beats % 2 != 0) {
        // Odd metres such as 5 and 7: the first 3n - 3 beats are compound,
        // the rest simple. A one-beat bar has no compound part.
        const int n = static_cast<int>(std::floor(beats / 3.0 + 0.5));
        // 5 beats give n = 2, so the first 3 are compound and 2 are simple; 7 beats also give n =
        // 2 and split 3 + 4. A span that crosses s is cut there.
        const long s = static_cast<long>(3 * n - 3) * static_cast<long>(t);
        if (s > 0) {
            if (static_cast<long>(position) < s) {
                compound = true;
                if (static_cast<long>(position) + static_cast<long>(span) > s)
                    span = static_cast<std::uint32_t>(s - static_cast<long>(position));
            } else {
                position -= static_cast<std::uint32_t>(s);
            }
        }
    }

    const int m = compound ? beatCode : 8;
    auto result = [&](int code, int dots) {
        entry.valueCode = static_cast<std::uint8_t>(code);
        entry.dots = static_cast<std::uint8_t>(dots);
        return scoreEventTicks(entry, false);
    };
    for (int i = 0; i <= m; ++i) {
        const std::uint32_t v = valueCodeTicks(i);
        if (v > span) break;
        const std::uint32_t divisor = compound && v == t ? 3 : 2;
        // The first value whose grid index is not a multiple of the divisor is the largest that
        // may start here: at 384 in 4/4, 384 / 128 = 3 is odd, so an eighth is returned. In a
        // compound metre the beats group in threes instead of twos.
        if ((position / v) % divisor != 0) return result(i, 0);
    }
    // In 6/8 at position 0 with 768 ticks free this gives a dotted quarter (code 5, one dot), one
    // whole beat group.
    if (compound && span >= 3 * t && (position / t) % 3 == 0) return result(m + 1, 1);
    // On a strong position the largest value that fits is taken. A span under 8 ticks still gives
    // code 0, so the result is at least 8 ticks.
    int best = 0;
    for (int i = 0; i <= m; ++i)
        if (valueCodeTicks(i) <= span) best = i;
    return result(best, 0);
}

namespace {
// Ticks of one beat of 1/denominator; 0 for a denominator that is not
// positive.
double beatTicks(std::int32_t denominator) {
    if (denominator <= 0) return 0.0;
    // A denominator of 4 gives 7 - 2 = 5 and so 8 x 32 = 256 ticks; 8 gives 128.
    const int exponent = static_cast<int>(std::trunc(7.0 - std::log2(static_cast<double>(denominator))));
    return 8.0 * std::pow(2.0, exponent);
}
}  // namespace

float ticksToSeconds(std::int32_t ticks, std::int32_t denominator) {
    const double beat = beatTicks(denominator);
    if (beat <= 0.0) return 0.0f;
    const int tempo = documentTiming().timeSignature.tempo;
    return static_cast<float>(ticks / beat * 60.0 / tempo);
}

float scoreEventSeconds(const NoteValueEntry& entry, std::int32_t beats, std::int32_t denominator, bool useBarRest,
                        bool group) {
    if (useBarRest && entry.beamOrBars != 0) {
        const double ticks = static_cast<double>(entry.beamOrBars) * beats * beatTicks(denominator);
        return ticksToSeconds(static_cast<std::int32_t>(ticks), denominator);
    }
    return ticksToSeconds(static_cast<std::int32_t>(scoreEventTicks(entry, group)), denominator);
}

void reduceTickFraction(std::int32_t ticks, std::int32_t denominator, std::int32_t& numeratorOut,
                        std::int32_t& denominatorOut) {
    std::int64_t n = static_cast<std::int64_t>(ticks) * denominator;
    std::int64_t d = static_cast<std::int64_t>(denominator) * kTicksPerWhole;
    // 384 ticks in 4/4 start as 1536/4096 and halve down to 3/8; 512 ticks stop at 2/4, because
    // the lower term may not pass the denominator.
    while (n % 2 == 0 && d != denominator && d % 2 == 0) {
        n /= 2;
        d /= 2;
    }
    numeratorOut = static_cast<std::int32_t>(n);
    denominatorOut = static_cast<std::int32_t>(d);
}

double durationSpacing(const NoteValueEntry& entry, double factor) {
    double q = scoreEventTicks(entry, false) / 256.0;
    if (q > 4.0) q = 4.0;
    const double s = 2.0 * q * factor;
    return s > 0.5 ? s : 0.5;
}

std::uint32_t nextNoteInVoice(std::uint32_t noteIndex, const TrackRecord& track, int staff, int voice) {
    for (std::uint32_t i = noteIndex + 1; i < track.noteCount; ++i) {
        const NoteRecord& n = track.notes[i];
        if (!isNoteShown(track, i) || n.extraNoteValueCount == -1) continue;
        if (n.staff == staff && n.voice == voice) return i;
    }
    return track.noteCount;
}

namespace {

std::span<const std::uint8_t> entryBytes(const NoteValueEntry& entry) {
    if (entry.symbolBytes == nullptr) return {};
    return {entry.symbolBytes, entry.symbolByteCount};
}

int signedLow7(std::uint8_t b) { return (b & 0x80) ? -(b & 0x7F) : (b & 0x7F); }

}  // namespace

bool findTupletMark(const NoteValueEntry& entry, int& count, int& value) {
    bool found = false;
    // count and value are written only when a record matches, so a caller must test the result
    // first.
    for (RecordWalker w(entryBytes(entry), scoreModel().scoreFileVersion); !w.atEnd(); w.next()) {
        const std::uint8_t* r = w.record();
        if (recordKind(r) != SymbolKind::Group || groupSubtype(r) != 2) continue;
        count = r[3];
        value = signedLow7(r[4]);
        found = true;
    }
    return found;
}

bool findLineMark(const NoteValueEntry& entry, int& position, int& count, int& value) {
    bool found = false;
    for (RecordWalker w(entryBytes(entry), scoreModel().scoreFileVersion); !w.atEnd(); w.next()) {
        const std::uint8_t* r = w.record();
        if (recordKind(r) != SymbolKind::Group || groupSubtype(r) != 1) continue;
        position = groupSpan(r) * 8;
        count = r[3];
        value = signedLow7(r[4]);
        found = true;
    }
    return found;
}

int findRestStyle(const NoteValueEntry& entry, int& style) {
    int last = 0;
    for (RecordWalker w(entryBytes(entry), scoreModel().scoreFileVersion); !w.atEnd(); w.next()) {
        const std::uint8_t* r = w.record();
        // Kept for each record, whether or not it is a rest; style keeps its old value when there
        // is no rest.
        last = w.length();
        if (recordKind(r) == SymbolKind::Rest) style = (r[1] >> 2) & 3;
    }
    return last;
}

bool readNoteHead(const NoteValueEntry& entry, NoteHeadFields& out) {
    bool found = false;
    for (RecordWalker w(entryBytes(entry), scoreModel().scoreFileVersion); !w.atEnd(); w.next()) {
        const std::uint8_t* r = w.record();
        if (recordKind(r) != SymbolKind::Chord) continue;
        NoteHeadFields f;
        // Byte 5 exists only with a head, so a headless record is not read there.
        if (chordHeadCount(r) > 0) {
            f.position = r[5] & 0x1F;
            f.accidental = r[5] >> 5;
        }
        f.crossStaff = (r[2] >> 3) & 3;
        f.articulation = r[2] >> 5;
        f.marks = r[3] & 0x7F;
        f.cue = (r[3] & 0x80) != 0;
        f.headShape = r[4] & 3;
        f.grace = (r[4] & 0x04) != 0;
        f.stemDown = (r[4] & 0x20) != 0;
        f.beamed = (r[4] & 0x40) != 0;
        f.beamBreak = (r[4] & 0x80) != 0;
        out = f;
        found = true;
    }
    return found;
}

}  // namespace cx
