/*
 * Turns the provisional slur and tie groups of a written page into their final records, and works
 * out time signatures and voice lengths for a bar. Each staff stream is walked by two passes in a
 * fixed order: the first replaces a group's chord count with a duration and voice, and the second
 * reads that duration back to find the group's last note and decide whether it is a tie. Both
 * passes overwrite bytes in place, so no record moves and a dropped group stays behind as a void
 * record. The time signature search uses the same record walk but changes nothing in the streams.
 */
#include "scoregen/group_completion.h"

#include <algorithm>
#include <cstdlib>

#include "common/string_table.h"
#include "common/ui_state.h"
#include "score/score_model.h"
#include "score/staff_record.h"
#include "scoregen/chord_assembly.h"

namespace cx {

namespace {

bool isGroupStart(std::uint8_t b) { return b == kGroupSlurByte || b == 0xF6; }

int noteDuration(const std::uint8_t* r) { return dottedUnits((r[1] >> 2) & 15, r[1] >> 6); }
int noteVoice(const std::uint8_t* r) { return (r[4] >> 3) & 3; }
// With bit 3 of the first byte set, the rest holds a 10-bit count of 128-unit lengths, its low
// four bits in the first byte and its high six in the second: a high nibble of 3 with six zero
// bits gives 3 x 128 = 384.
int restDuration(const std::uint8_t* r) {
    if (r[0] & 0x08) return (((r[1] & 0x3F) << 4) | (r[0] >> 4)) * 128;
    return dottedUnits((r[0] >> 4) & 7, r[1] & 3);
}
int restVoiceOf(const std::uint8_t* r) { return r[1] >> 6; }

// Length of the record at offset, 0 when it does not fit before end.
int lengthAt(std::span<const std::uint8_t> stream, int offset, int end, int version) {
    // The walks below stop at a length of 0, so a record that overhangs the end finishes the walk
    // instead of being read past the range.
    if (offset < 0 || offset >= end) return 0;
    const int len = recordLengthAt(stream, static_cast<std::size_t>(offset), version);
    return len > 0 && offset + len <= end ? len : 0;
}

}  // namespace

// Handles one group per round of the outer loop: finds the next group record, then reads on
// through the chords and rests after it until the count is used up. The next round resumes just
// behind the group record, not behind its last note, so overlapping groups are each measured in
// full.
void fillGroupDurations(std::span<std::uint8_t> stream, int from, int end, int version) {
    end = std::min<int>(end, static_cast<int>(stream.size()));
    int start = from;
    while (start < end) {
        int p = -1, n = 0, count = 0, total = 0, voice = -1;
        bool done = false;
        int next = end;
        int offset = start;
        for (int len; (len = lengthAt(stream, offset, end, version)) > 0; offset += len) {
            std::uint8_t* r = stream.data() + offset;
            if (p < 0) {
                if (!isGroupStart(r[0]) || len < 5) continue;
                if (r[1] == 0xFF && r[2] == 0xFF) {
                    r[0] = kGroupVoidByte;
                    r[1] = r[2] = 0;
                    continue;
                }
                p = offset;
                n = r[1];
                next = offset + len;
                continue;
            }
            const SymbolKind kind = recordKind(r);
            if (kind == SymbolKind::Chord) {
                // The first chord after the group gives the voice. Its own duration is left out,
                // so the total runs from the start of the first note to the start of the second,
                // plus every later length up to the closing chord's end, less the first note's.
                if (voice < 0) {
                    voice = noteVoice(r);
                } else {
                    // Chords of all voices use up the count, but just those of the group's voice
                    // add to the duration.
                    ++count;
                    if (noteVoice(r) == voice) total += noteDuration(r);
                }
                if (count >= n + 1 && total > 0) {
                    // The total is split over 14 bits, with the voice in the top two: 300 in voice
                    // 2 is stored as 0x2C and 0x81. Higher bits of a longer total are lost.
                    stream[static_cast<std::size_t>(p) + 1] = static_cast<std::uint8_t>(total & 0xFF);
                    stream[static_cast<std::size_t>(p) + 2] =
                        static_cast<std::uint8_t>(((total >> 8) & 0x3F) | (voice << 6));
                    done = true;
                    break;
                }
            } else if (kind == SymbolKind::Rest && voice >= 0 && restVoiceOf(r) == voice) {
                total += restDuration(r);
            }
        }
        if (p < 0) break;
        if (!done) stream[static_cast<std::size_t>(p) + 1] = stream[static_cast<std::size_t>(p) + 2] = 0;
        start = next;
    }
}

// Expects fillGroupDurations to have run, since it takes the two bytes as duration and voice. It
// adds up the voice's notes until they reach that duration, then compares the heads of the note
// found with those of the first.
void convertTieGroups(std::span<std::uint8_t> stream, int from, int to, bool tablature, int version) {
    to = std::min<int>(to, static_cast<int>(stream.size()));
    // A tie stands until the search for the next group passes a chord, so when several groups
    // before the same chord become ties, the first is kept and makeTie voids the others.
    bool tieStands = false;
    int start = from;
    auto makeTie = [&](std::uint8_t* g) {
        if (tieStands) {
            g[0] = kGroupVoidByte;
        } else {
            g[0] = kGroupTieByte;
            g[1] = 1;
            g[2] = static_cast<std::uint8_t>(g[2] & 0xC0);
        }
        tieStands = true;
    };
    while (start < to) {
        int p = -1, d = 0, voice = 0, sum = 0;
        const std::uint8_t* reference = nullptr;
        int next = to;
        int offset = start;
        for (int len; (len = lengthAt(stream, offset, to, version)) > 0; offset += len) {
            std::uint8_t* r = stream.data() + offset;
            const SymbolKind kind = recordKind(r);
            if (p < 0) {
                if (r[0] == kGroupTieByte) tieStands = true;
                else if (kind == SymbolKind::Chord) tieStands = false;
                else if (r[0] == kGroupSlurByte && len >= 5) {
                    p = offset;
                    d = ((r[2] & 0x3F) << 8) | r[1];
                    voice = r[2] >> 6;
                    next = offset + len;
                    // Zero is what the first pass leaves in a group it could not close; such a
                    // group becomes a tie without any comparison of heads.
                    if (d == 0) {
                        makeTie(r);
                        break;
                    }
                }
                continue;
            }
            const bool isNote = kind == SymbolKind::Chord;
            const bool isRest = kind == SymbolKind::Rest;
            if (!(isNote && noteVoice(r) == voice) && !(isRest && restVoiceOf(r) == voice)) continue;
            if (reference == nullptr) {
                if (isNote) reference = r;
                else break;  // a rest first: no tie
                continue;
            }
            if (isRest) break;
            // The reference note is not added, matching the way the first pass measured the
            // duration.
            sum += noteDuration(r);
            if (sum != d) continue;
            const int a = reference[0] >> 3, b = r[0] >> 3;
            // The chords may differ in size by at most half the smaller one: 3 and 4 heads pass, 1
            // and 2 do not.
            if (std::abs(b - a) <= std::min(a, b) / 2) {
                int same = 0;
                for (int i = 0; i < a; ++i) {
                    const int hr = reference[5 + i];
                    for (int j = 0; j < b; ++j) {
                        const int hn = r[5 + j];
                        if (tablature ? (hr >> 5) == (hn >> 5) : (hr & 0x1F) == (hn & 0x1F)) {
                            ++same;
                            break;
                        }
                    }
                }
                // About two thirds of the reference's heads must recur, rounded down but at least
                // one: 2 of 3, or 2 of 4.
                if (same >= std::max(1, (2 * a) / 3)) makeTie(stream.data() + p);
            }
            break;
        }
        if (p < 0) break;
        start = next;
    }
    // Groups marked 0xF6 got a duration but were passed over by the tie test; they become ordinary
    // slurs here, after it. Stepping by record keeps an equal byte inside another record
    // untouched.
    for (int offset = from, len; (len = lengthAt(stream, offset, to, version)) > 0; offset += len)
        if (stream[static_cast<std::size_t>(offset)] == 0xF6) stream[static_cast<std::size_t>(offset)] = kGroupSlurByte;
}

int repairStaffRhythms(const ScoreModel& model) {
    const int version = model.scoreFileVersion;
    StaffStreamSet& work = workStaffStreams();
    for (int s = 1; s < std::min(model.staffCount, kStaffSlots); ++s) {
        std::span<std::uint8_t> stream = work.bytes(s);
        const int length = static_cast<int>(stream.size());
        // Durations must come first, because the tie pass would otherwise read chord counts as
        // durations. Run each stream through once: a second run would take a finished slur's
        // duration byte for a count.
        fillGroupDurations(stream, 0, length, version);
        convertTieGroups(stream, 0, length, model.staves.staffTabFlags[static_cast<std::size_t>(s)] != 0, version);
    }
    return 1;
}

// The outputs are left untouched when the result is false. Signatures with bit 7 of the second
// byte set are ignored.
bool findTimeSignatureInStaves(int k, int& numerator, int& valueCode, int& barTicks, bool useWorkStreams) {
    const ScoreModel& model = scoreModel();
    const int version = model.scoreFileVersion;
    const int page = std::max(model.currentPage, 1);
    bool found = false;
    int bestCount = -1;
    auto take = [&](const std::uint8_t* r) {
        numerator = r[0] >> 3;
        valueCode = r[1] & 7;
        // For example, numerator 3 with code 5 gives 3 x 8 x 32 = 768.
        barTicks = numerator * 8 * (1 << valueCode);
        found = true;
    };
    for (int s = 1; s < std::min(model.staffCount, kStaffSlots); ++s) {
        std::span<const std::uint8_t> all = useWorkStreams ? std::span<const std::uint8_t>(workStaffStreams().bytes(s))
                                                           : model.stream(s);
        int from = 0, end = static_cast<int>(all.size());
        if (!useWorkStreams && page <= kMaxPages) {
            // Clamping turns page offsets outside the stream into a shorter or empty range.
            from = std::clamp(pageStartOffset(model, page, s), 0, end);
            end = std::clamp(pageEndOffset(model, page, s), from, end);
        }
        int systems = 0;
        for (int offset = from, len; (len = lengthAt(all, offset, end, version)) > 0; offset += len) {
            const std::uint8_t* r = all.data() + offset;
            const SymbolKind kind = recordKind(r);
            if (k == 0) {
                // A barline met first ends the whole search, without trying the remaining staves.
                if (kind == SymbolKind::Barline) return false;
                if (kind == SymbolKind::TimeSignature && len >= 2 && !(r[1] & 0x80)) {
                    take(r);
                    return true;
                }
                continue;
            }
            if (r[0] == kSystemBreak && ++systems >= k) break;
            // The signature after the most system breaks wins, and on a tie the one read last, so
            // a later staff can replace an earlier staff's find.
            if (kind == SymbolKind::TimeSignature && len >= 2 && !(r[1] & 0x80) && systems >= bestCount) {
                bestCount = systems;
                take(r);
            }
        }
    }
    return found;
}

bool setStatusTimePlaceholders(int textId) {
    constexpr int kNoMinutes = 10245, kMinutes = 10062, kNoSeconds = 10246, kSeconds = 10063;
    setStatusTimeText(loadResString(kNoMinutes) + loadResString(kMinutes) + loadResString(kNoSeconds) +
                      loadResString(kSeconds));
    setStatusText(textId);
    return true;
}

void evenVoiceDurations(std::array<int, 4>& lengths, int barTicks) {
    if (lengths[0] != barTicks) return;
    // Everything is checked before anything is changed: with a bar of 1024, {1024, 512, 0, 0}
    // becomes {1024, 1024, 0, 0}, while {1024, 512, 1200, 0} stays as it is.
    for (int v = 1; v < 4; ++v)
        if (lengths[static_cast<std::size_t>(v)] > barTicks) return;
    for (int v = 1; v < 4; ++v)
        if (lengths[static_cast<std::size_t>(v)] > 0) lengths[static_cast<std::size_t>(v)] = barTicks;
}

}  // namespace cx
