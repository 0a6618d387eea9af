/*
 * Keeps the written notation of a track, its note values and rests, in step with an edit that cuts
 * time out of it or replaces the silent bars before its music. The entries of the notes are laid
 * out as one row of events per voice, each with its bar and its tick in that bar. prepareCut or
 * prepareLeadIn must see the track before the edit; apply then runs on the track whose notes and
 * bar lines have already changed. apply builds and checks every new list before it writes one, so
 * a refusal leaves the track's notation untouched. Between the two calls the events point at
 * symbol bytes that the notes still own.
 */
#include "trackdoc/written_bars.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>

namespace cx {

namespace {

// All lengths are counted in ticks of which a 1/128 note has 8, so a quarter has 256 and a whole
// note 1024.
constexpr std::int32_t kSmallestTicks = 8;     // a 1/128 note
constexpr std::int32_t kThirtySecond = 32;
// A value code is the number of doublings from a 1/128 note: code 5 is 8 << 5 = 256 ticks, code 7
// is 8 << 7 = 1024.
constexpr std::uint8_t kQuarterCode = 5;
constexpr std::uint8_t kWholeCode = 7;
// Marks for beamOrBars in a note's value, where 0 means no beam. In a rest the same field counts
// bars instead: above 0 it is a rest of that many whole bars, 0 is a rest within a bar. Code that
// handles both must know which it has.
constexpr std::uint32_t kBeamStarts = 1, kBeamGoesOn = 2, kBeamEnds = 3;
// A value entry whose stem direction is still to be decided.
constexpr std::uint32_t kUndecidedStem = 2;
constexpr double kTimeTolerance = 0.0001;
// An entry written anew, of no note's symbol bytes.
constexpr std::uint32_t kNoOwner = 0xFFFFFFFFu;

// slotOf is meaningful only for notes that pass this test; staff 1, voice 2 gives slot 6 of 0 to
// 7.
bool inVoices(const NoteRecord& n) { return n.staff < 2 && n.voice < 4; }
// An extra value count of -1 is a mark, not a count: the note sounds with the chord's first note
// and has no rests or place of its own in the voice. Loops over that count must cope with the
// negative number.
bool continuesChord(const NoteRecord& n) { return n.extraNoteValueCount == -1; }
int slotOf(const NoteRecord& n) { return n.staff * 4 + n.voice; }
bool inTuplet(const NoteValueEntry& e) { return e.tupletActual != e.tupletNormal && e.tupletActual >= 1; }
std::int32_t codeTicks(int code) { return kSmallestTicks << std::clamp(code, 0, 8); }

// The ticks an entry takes in its bar; a tuplet's notes count together at
// its last one.
std::int32_t ticksOf(const NoteValueEntry& e) {
    // A triplet of eighths (unit code 4, normal 2) gives 0 for its first notes and 128 * 2 = 256
    // at its last, so the sum of a bar is right only when the whole tuplet lies in it.
    if (inTuplet(e)) return e.tupletPosition == 2 ? codeTicks(e.tupletUnitCode) * e.tupletNormal : 0;
    const std::int32_t base = codeTicks(e.valueCode);
    // Each dot adds half of what the one before added: a quarter with two dots is 256 + 128 + 64 =
    // 448.
    std::int32_t ticks = base;
    for (int d = 1; d <= e.dots && d < 8; ++d) ticks += base >> d;
    return ticks;
}

// The shortest part of a value: its plain length, or its last dot.
std::int32_t finestPartOf(const NoteValueEntry& e) { return codeTicks(e.valueCode) >> std::clamp<int>(e.dots, 0, 7); }

// Compound metres beat in threes: 6/8 gives 3 * 128 = 384 ticks, while 3/8 keeps beats of 128 and
// 4/4 has 256. The result is never 0, so it can be divided by.
std::int32_t beatTicksOf(const TimeSignatureRecord& metre) {
    const int denominator = std::max(metre.denominator, 1);
    std::int32_t beat = kWrittenTicksPerWhole / denominator;
    if (metre.numerator > 3 && metre.numerator % 3 == 0) beat *= 3;
    return std::max(beat, kSmallestTicks);
}

// Per bar, the sum of the entries of each voice that goes on after it (or
// whose last note is held to the bar's end); the largest of them, 0 where
// none.
std::vector<std::int32_t> barSums(const TrackRecord& t, const WrittenVoices& voices, std::uint32_t bars) {
    std::vector<std::int32_t> sums(bars, 0);
    // A note that stops up to two blocks short of the bar line still counts as held to it, since
    // note ends and bar lines need not match exactly.
    const double near = 2.0 * t.blockDuration + kTimeTolerance;
    for (const auto& events : voices.slots) {
        std::uint32_t bar = 0;
        std::int32_t sum = 0;
        bool counted = false;  // the bar has entries other than a whole-bar rest
        bool any = false;
        for (const WrittenEvent& e : events) {
            // Moving on to another bar proves the old one was written to its end, so its sum may
            // count. With 768 ticks in one voice and 1024 in another, the bar is taken as 1024
            // long.
            if (any && e.bar != bar) {
                if (counted && bar < bars) sums[bar] = std::max(sums[bar], sum);
                sum = 0;
                counted = false;
            }
            any = true;
            bar = e.bar;
            // A whole-bar rest fits a bar of any length, so it tells nothing about this one.
            if (e.kind == WrittenEvent::Kind::BarRest) continue;
            sum += ticksOf(e.entry);
            counted = true;
        }
        // The voice's last bar tells its length when its last note is held
        // to the bar's end; otherwise the rest after it is not written.
        if (any && counted && bar < bars && events.back().kind == WrittenEvent::Kind::Value &&
            events.back().note < t.noteCount && t.notes[events.back().note].end >= t.barEndTimes[bar] - near)
            sums[bar] = std::max(sums[bar], sum);
    }
    return sums;
}

// Takes everything from the model but its length, bar, beam and tuplet. The symbol bytes are
// dropped because the model's note still owns them; a caller that wants them on the new entry sets
// them again.
NoteValueEntry plainEntry(const NoteValueEntry& like, std::uint8_t code, std::uint8_t dots, std::uint32_t bar) {
    NoteValueEntry e = like;
    e.valueCode = code;
    e.dots = dots;
    e.bar = bar;
    e.beamOrBars = 0;
    e.tupletNormal = 1;
    e.tupletActual = 1;
    e.tupletPosition = 0;
    e.tupletUnitCode = 0;
    e.symbolBytes = nullptr;
    e.symbolByteCount = 0;
    return e;
}

NoteValueEntry restEntry(std::uint8_t code, std::uint32_t bar) {
    NoteValueEntry blank{};
    blank.displayFlag = kUndecidedStem;
    return plainEntry(blank, code, 0, bar);
}

// Rest events of the ticks from `position` in the bar.
void pushRests(std::vector<WrittenEvent>& out, std::uint32_t bar, std::int32_t position, std::int32_t length) {
    // The rests are undotted and follow the bar's grid. What is left under 8 ticks is not written,
    // so the rests may end a little before the length asked for.
    for (const auto& [code, dots] : writtenValuesFor(position, length, false)) {
        WrittenEvent r;
        r.kind = WrittenEvent::Kind::Rest;
        r.entry = restEntry(code, bar);
        r.bar = bar;
        r.tick = position;
        r.length = ticksOf(r.entry);
        // Marks the entry as belonging to no old note, so that apply never looks for symbol bytes
        // to keep for it.
        r.changed = true;
        out.push_back(r);
        position += r.length;
    }
}

// Beam marks of a bar's values written anew: consecutive values shorter
// than a quarter, with no rest between them, are beamed while the two of
// each pair lie within one beat.
void beamBar(std::vector<WrittenEvent>& events, std::size_t from, std::size_t to, std::int32_t beat) {
    std::vector<std::size_t> run;
    const auto close = [&] {
        for (std::size_t k = 0; k < run.size(); ++k) {
            NoteValueEntry& e = events[run[k]].entry;
            // A run of one value gets no beam, and longer runs get start, middle and end marks.
            // Marks left from before the edit are overwritten here, so kept values are beamed
            // afresh together with their new neighbours.
            e.beamOrBars = run.size() < 2 ? 0 : k == 0 ? kBeamStarts : k + 1 == run.size() ? kBeamEnds : kBeamGoesOn;
        }
        run.clear();
    };
    for (std::size_t i = from; i < to; ++i) {
        WrittenEvent& e = events[i];
        if (e.kind != WrittenEvent::Kind::Value || e.entry.valueCode >= kQuarterCode) {
            close();
            if (e.kind == WrittenEvent::Kind::Value) e.entry.beamOrBars = 0;
            continue;
        }
        if (!run.empty()) {
            const WrittenEvent& before = events[run.back()];
            const bool adjacent = before.tick + before.length == e.tick;
            // Compares the start of the earlier value with the last tick of the later one. With a
            // beat of 256, eighths at 0 and 128 share beat 0, but eighths at 128 and 256 give 0
            // and 383 / 256 = 1 and are not beamed.
            const bool oneBeat = before.tick / beat == (e.tick + e.length - 1) / beat;
            if (!adjacent || !oneBeat) close();
        }
        run.push_back(i);
    }
    close();
}

// Where in bar `bar` (ticks, of `written`) a time falls: the bar's start and
// end and the starts of the notes written from it mark their ticks; between
// them the ticks go on evenly.
std::int32_t tickAt(const TrackRecord& t, const WrittenVoices& voices, std::uint32_t bar, std::int32_t written,
                    double time) {
    const double start = bar == 0 ? t.firstBarTime : t.barEndTimes[bar - 1];
    const double end = t.barEndTimes[bar];
    // The two bar lines are marks too, so a time always has something to be measured against, even
    // in a bar without notes. There a time a quarter of the way through a bar of 1024 falls on
    // tick 256.
    std::vector<std::pair<double, std::int32_t>> marks{{start, 0}, {end, written}};
    for (const auto& events : voices.slots)
        for (std::size_t k = 0; k < events.size(); ++k) {
            const WrittenEvent& e = events[k];
            if (e.bar != bar || e.kind != WrittenEvent::Kind::Value || e.note >= t.noteCount) continue;
            // The note's first value: no value of the same note before it.
            if (k > 0 && events[k - 1].kind == WrittenEvent::Kind::Value && events[k - 1].note == e.note) continue;
            const double at = t.notes[e.note].start;
            // A start outside the bar, such as that of a note tied in from the bar before, says
            // nothing about ticks in this one.
            if (at > start && at < end) marks.emplace_back(at, e.tick);
        }
    // Pairs sort by time first and then by tick, so notes of several voices that start together
    // stand in rising tick order.
    std::sort(marks.begin(), marks.end());
    // Marks out of step with the ticks before them are passed over.
    std::vector<std::pair<double, std::int32_t>> kept;
    for (const auto& m : marks)
        if (kept.empty() || m.second >= kept.back().second) kept.push_back(m);
    if (time <= kept.front().first) return kept.front().second;
    for (std::size_t k = 1; k < kept.size(); ++k) {
        if (time > kept[k].first) continue;
        const double span = kept[k].first - kept[k - 1].first;
        // Two marks at the same time would divide by zero; the earlier mark's tick is used then.
        const double share = span > 0.0 ? (time - kept[k - 1].first) / span : 0.0;
        return kept[k - 1].second + static_cast<std::int32_t>(std::lround(share * (kept[k].second - kept[k - 1].second)));
    }
    return kept.back().second;
}

// The values of what a cut leaves of a note: one value where what is left
// is one (a half cut by a beat is a quarter), wherever it begins in the bar;
// otherwise values on the bar's grid, tied.
std::vector<std::array<std::uint8_t, 2>> valuesOfCutNote(std::int32_t position, std::int32_t length) {
    // 384 ticks come back as a dotted quarter at any position. 320 is no single value, so from the
    // bar's start the grid makes it a quarter tied to a sixteenth, 256 + 64.
    for (int code = kWholeCode; code >= 0; --code) {
        const std::int32_t v = codeTicks(code);
        if (length == v) return {{static_cast<std::uint8_t>(code), 0}};
        if (code > 0 && length == v + v / 2) return {{static_cast<std::uint8_t>(code), 1}};
    }
    return writtenValuesFor(position, length, true);
}

std::int32_t roundTo(std::int32_t ticks, std::int32_t grid) {
    // Rounds to the nearest grid line, halves upwards for positive ticks: 100 on a grid of 64
    // becomes 128, 90 becomes 64.
    return grid > 0 ? static_cast<std::int32_t>(std::lround(static_cast<double>(ticks) / grid)) * grid : ticks;
}

}  // namespace

std::int32_t metreBarTicks(const TimeSignatureRecord& metre) {
    // Multiplying before dividing keeps the whole-number result exact where it can be: 3/4 and 6/8
    // both give 768. A numerator or denominator below 1 counts as 1.
    return kWrittenTicksPerWhole * std::max(metre.numerator, 1) / std::max(metre.denominator, 1);
}

// Takes the largest value that fits and starts on a multiple of its own length, again and again.
// 512 ticks from position 128 without dots become an eighth, a quarter and an eighth: 128 may not
// hold a quarter, 256 may, and 128 ticks are left at 512. A rest under 8 ticks is dropped.
std::vector<std::array<std::uint8_t, 2>> writtenValuesFor(std::int32_t position, std::int32_t length, bool dots) {
    std::vector<std::array<std::uint8_t, 2>> values;
    while (length >= kSmallestTicks) {
        std::int32_t best = 0;
        std::uint8_t code = 0, dotted = 0;
        for (int c = kWholeCode; c >= 0; --c) {
            const std::int32_t v = codeTicks(c);
            if (v <= length && position % v == 0) {
                best = v;
                code = static_cast<std::uint8_t>(c);
                break;
            }
        }
        if (dots)
            for (int c = kWholeCode; c >= 1; --c) {
                const std::int32_t v = codeTicks(c);
                // A dotted value must start on a multiple of twice its plain length and be longer
                // than the best undotted one. 768 ticks from 0 are thus a dotted half rather than
                // a half and a quarter.
                if (v + v / 2 <= length && position % (2 * v) == 0 && v + v / 2 > best) {
                    best = v + v / 2;
                    code = static_cast<std::uint8_t>(c);
                    dotted = 1;
                    break;
                }
            }
        if (best == 0) {
            // A position off the 1/128 grid: the smallest value takes it on.
            best = kSmallestTicks;
            code = 0;
        }
        values.push_back({code, dotted});
        position += best;
        length -= best;
    }
    return values;
}

void shiftWrittenBars(TrackRecord& t, std::uint32_t fromBar, std::int32_t by) {
    if (by == 0) return;
    const auto shift = [&](NoteValueEntry& e, bool rest) {
        if (e.bar >= fromBar) {
            // Computed in 64 bits and held at 0, because a negative shift of the unsigned bar
            // number would wrap round.
            e.bar = static_cast<std::uint32_t>(std::max<std::int64_t>(0, static_cast<std::int64_t>(e.bar) + by));
        } else if (rest && e.beamOrBars > 0 && e.bar + e.beamOrBars > fromBar) {
            // A whole-bar rest that starts earlier but reaches past fromBar grows or shrinks
            // instead of moving. A rest of 4 bars from bar 2, with fromBar 4 and a shift of 2,
            // becomes 6 bars long. It keeps at least one bar.
            e.beamOrBars = static_cast<std::uint32_t>(std::max<std::int64_t>(1, static_cast<std::int64_t>(e.beamOrBars) + by));
        }
    };
    // The flag tells rests from values: in a note's value beamOrBars is a beam mark, and changing
    // it as a count of bars would spoil the beam.
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        NoteRecord& n = t.notes[i];
        for (int k = 0; k < std::min(n.noteValueCount, kMaxNoteValues); ++k) shift(n.noteValues[k], false);
        for (int k = 0; k < std::min(n.extraNoteValueCount, kMaxExtraNoteValues); ++k) shift(n.extraNoteValues[k], true);
    }
}

// Lays the notes out by voice, in the order of the track. The events hold plain copies of the
// entries, so their symbol bytes are still the notes' own and must not be freed through them.
// complete turns false when the notation cannot be relied on for an edit; the events are then
// still returned.
WrittenVoices readWrittenVoices(const TrackRecord& t) {
    WrittenVoices voices;
    const std::uint32_t bars = std::min(t.barCount, kMaxBarlines);
    voices.tupletInBar.assign(bars, false);
    std::array<std::int32_t, WrittenVoices::kSlots> tick{};
    const auto add = [&](int slot, WrittenEvent e) {
        std::vector<WrittenEvent>& events = voices.slots[static_cast<std::size_t>(slot)];
        // Ticks are counted up from the start of each bar in reading order, so a voice that goes
        // back to an earlier bar has no usable ticks.
        if (!events.empty() && e.bar < events.back().bar) voices.complete = false;
        if (events.empty() || e.bar != events.back().bar) tick[static_cast<std::size_t>(slot)] = 0;
        e.tick = tick[static_cast<std::size_t>(slot)];
        e.length = e.kind == WrittenEvent::Kind::BarRest ? 0 : ticksOf(e.entry);
        tick[static_cast<std::size_t>(slot)] += e.length;
        // A bar past the last bar line makes the notation unusable, and the test also guards the
        // index into tupletInBar.
        if (e.bar >= bars) voices.complete = false;
        else if (inTuplet(e.entry)) voices.tupletInBar[e.bar] = true;
        events.push_back(e);
    };
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        const NoteRecord& n = t.notes[i];
        if (!inVoices(n) || continuesChord(n)) continue;
        // A first note without any value leaves a hole in its voice that the later ticks would not
        // show.
        if (n.noteValueCount <= 0 || n.extraNoteValueCount < 0) {
            voices.complete = false;
            continue;
        }
        const int slot = slotOf(n);
        const int rests = std::min(n.extraNoteValueCount, kMaxExtraNoteValues);
        for (int k = 0; k < rests; ++k) {
            const NoteValueEntry& r = n.extraNoteValues[k];
            WrittenEvent e;
            e.note = i;
            e.entry = r;
            if (r.beamOrBars > 0) {
                e.kind = WrittenEvent::Kind::BarRest;
                e.entry.beamOrBars = 1;
                // A rest over several bars becomes one event per bar, so a cut can take some of
                // its bars; apply joins them again. The bound keeps a damaged count from running
                // on, yet lets it pass the last bar and be noticed in add.
                for (std::uint32_t b = 0; b < std::min<std::uint32_t>(r.beamOrBars, kMaxBarlines + 1); ++b) {
                    e.bar = r.bar + b;
                    // Only the first bar's entry owns the symbol bytes.
                    if (b > 0) e.entry.symbolBytes = nullptr, e.entry.symbolByteCount = 0;
                    add(slot, e);
                }
            } else {
                e.kind = WrittenEvent::Kind::Rest;
                e.bar = r.bar;
                add(slot, e);
            }
        }
        const int values = std::min(n.noteValueCount, kMaxNoteValues);
        for (int k = 0; k < values; ++k) {
            WrittenEvent e;
            e.kind = WrittenEvent::Kind::Value;
            e.note = i;
            e.entry = n.noteValues[k];
            e.bar = n.noteValues[k].bar;
            add(slot, e);
        }
    }
    return voices;
}

std::vector<std::int32_t> writtenBarTicks(const TrackRecord& t) {
    const std::uint32_t bars = std::min(t.barCount, kMaxBarlines);
    return barSums(t, readWrittenVoices(t), bars);
}

// The finest grid the track's plain values call for. A dotted eighth counts by its dot, 64 ticks;
// tuplet values are passed over, since they do not lie on a binary grid. Without any plain value
// the beat is the answer.
std::int32_t WrittenTimeCut::finestTicks(const TrackRecord& t, const TimeSignatureRecord& metre) {
    const std::int32_t beat = beatTicksOf(metre);
    std::int32_t finest = std::numeric_limits<std::int32_t>::max();
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        const NoteRecord& n = t.notes[i];
        if (!inVoices(n) || continuesChord(n)) continue;
        for (int k = 0; k < std::min(n.noteValueCount, kMaxNoteValues); ++k)
            if (!inTuplet(n.noteValues[k])) finest = std::min(finest, finestPartOf(n.noteValues[k]));
    }
    if (finest == std::numeric_limits<std::int32_t>::max()) return beat;
    return std::clamp(finest, kThirtySecond, beat);
}

bool WrittenTimeCut::prepareCut(const TrackRecord& t, float start, float end, double edge,
                                const std::vector<bool>& removed, const TimeSignatureRecord& metre) {
    // Set first, so that a refused preparation cannot be followed by an apply that uses an earlier
    // one.
    mode_ = Mode::None;
    voices_ = readWrittenVoices(t);
    const std::uint32_t bars = std::min(t.barCount, kMaxBarlines);
    // removed goes by the index of each note in the track before the edit, so it must have one
    // flag for each of them.
    if (!voices_.complete || bars == 0 || removed.size() != t.noteCount) return false;
    if (start < t.firstBarTime - kTimeTolerance || end > t.barEndTimes[bars - 1] + kTimeTolerance) return false;
    // The bar the cut begins in and the one it ends in.
    std::uint32_t first = 0;
    while (first < bars && t.barEndTimes[first] <= start + edge) ++first;
    // The edge keeps a cut on a bar line out of the neighbouring bars. With bars of length 2 and
    // an edge of 0.01, a cut from 2 to 4 has first = last = 1: bar 0 ends by 2.01, and bar 1 does
    // not end before 3.99.
    std::uint32_t last = first;
    while (last < bars && t.barEndTimes[last] < end - edge) ++last;
    if (first >= bars || last >= bars) return false;
    for (std::uint32_t b = first; b <= last; ++b)
        if (voices_.tupletInBar[b]) return false;
    // A chord's later note cannot stay without its first.
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        const NoteRecord& n = t.notes[i];
        if (!inVoices(n) || !continuesChord(n) || removed[i]) continue;
        const float head = n.chordId;
        // Chord ids are floats that hold a note index. The negated comparison also refuses a NaN,
        // which must not reach the conversion to an index.
        if (!(head >= 0.0f) || head != std::floor(head) || head >= static_cast<float>(t.noteCount) ||
            removed[static_cast<std::size_t>(head)])
            return false;
    }
    const std::int32_t metreTicks = metreBarTicks(metre);
    const std::vector<std::int32_t> sums = barSums(t, voices_, bars);
    // A bar counts as long as its entries say, which keeps an upbeat or an odd bar right; the
    // metre speaks only for bars no voice measures.
    const auto writtenOf = [&](std::uint32_t b) { return sums[b] > 0 ? sums[b] : metreTicks; };
    // Tick positions of the bars cut into, counted from the start of the first, with the end of
    // the last as the final element. Two bars of 1024 give 0, 1024, 2048.
    barStarts_.assign(1, 0);
    for (std::uint32_t b = first; b <= last; ++b) barStarts_.push_back(barStarts_.back() + writtenOf(b));
    // The finest value of the bars cut into: the cut's ends go to its grid
    // (at least a 1/32, at most a beat).
    const std::int32_t beat = beatTicksOf(metre);
    std::int32_t grid = beat;
    for (const auto& events : voices_.slots)
        for (const WrittenEvent& e : events)
            if (e.kind == WrittenEvent::Kind::Value && e.bar >= first && e.bar <= last)
                grid = std::min(grid, std::max(kThirtySecond, finestPartOf(e.entry)));
    const std::int32_t from = std::clamp(roundTo(tickAt(t, voices_, first, writtenOf(first), start), grid), 0,
                                         writtenOf(first));
    const std::int32_t to = std::clamp(roundTo(tickAt(t, voices_, last, writtenOf(last), end), grid), 0, writtenOf(last));
    cutFrom_ = from;
    // With those two bars, a cut from the middle of one to the middle of the next has cutFrom_ 512
    // and cutTo_ 1024 + 512 = 1536. The max keeps rounding from giving a cut of negative length.
    cutTo_ = std::max(cutFrom_, barStarts_[last - first] + to);
    // What is left of the bars, joined into one: 2048 - 1024 = 1024 here. 0 means that whole bars
    // went and no joined bar remains.
    joined_ = barStarts_.back() - (cutTo_ - cutFrom_);
    first_ = first;
    last_ = last;
    metre_ = metre;
    // The old flags and counts are kept because apply sees the track only after its notes and bars
    // have changed.
    removed_ = removed;
    oldNotes_ = t.noteCount;
    oldBars_ = bars;
    mode_ = Mode::Cut;
    return true;
}

bool WrittenTimeCut::prepareLeadIn(const TrackRecord& t, std::uint32_t musicBar, std::uint32_t fullBars,
                                   std::int32_t shortBarTicks) {
    mode_ = Mode::None;
    voices_ = readWrittenVoices(t);
    const std::uint32_t bars = std::min(t.barCount, kMaxBarlines);
    // With the music in bar 0 there are no bars before it to replace.
    if (!voices_.complete || musicBar == 0 || musicBar >= bars) return false;
    // The bars before the music hold rests only.
    for (const auto& events : voices_.slots)
        for (const WrittenEvent& e : events)
            if (e.bar < musicBar && (e.kind == WrittenEvent::Kind::Value || inTuplet(e.entry))) return false;
    musicBar_ = musicBar;
    fullBars_ = fullBars;
    shortBar_ = std::max(0, shortBarTicks);
    // No note goes in this edit, but apply checks the flags for every value in both modes.
    removed_.assign(t.noteCount, false);
    oldNotes_ = t.noteCount;
    oldBars_ = bars;
    mode_ = Mode::LeadIn;
    return true;
}

bool WrittenTimeCut::apply(TrackRecord& t, const std::vector<std::int32_t>& newIndex) {
    // newIndex gives each old note its new place, negative for one that is gone. The size check
    // catches a table made for another state of the track.
    if (mode_ == Mode::None || newIndex.size() != oldNotes_) return false;
    const std::uint32_t bars = std::min(t.barCount, kMaxBarlines);
    // How the old bars map to the new ones.
    std::uint32_t expected = 0;
    std::int64_t laterShift = 0;  // old bars after the edited ones move by this
    if (mode_ == Mode::Cut) {
        // Several bars joined into one lose all but one: bars 1 and 2 make one bar and one is
        // gone. When nothing is left to join, the last one goes as well.
        const std::uint32_t gone = (last_ - first_) + (joined_ == 0 ? 1 : 0);
        expected = oldBars_ - gone;
        laterShift = -static_cast<std::int64_t>(gone);
    } else {
        const std::uint32_t silent = fullBars_ + (shortBar_ > 0 ? 1 : 0);
        expected = oldBars_ - musicBar_ + silent;
        // Two silent bars replaced by a short bar and two full ones make silent 3, so the music
        // moves on by one bar.
        laterShift = static_cast<std::int64_t>(silent) - musicBar_;
    }
    // The track's bar lines must already be those after the edit. If their number differs, the bar
    // numbers written here would not match them.
    if (bars != expected) return false;
    const std::int32_t beat = beatTicksOf(metre_);

    std::array<std::vector<WrittenEvent>, WrittenVoices::kSlots> out;
    for (std::size_t slot = 0; slot < out.size(); ++slot) {
        const std::vector<WrittenEvent>& in = voices_.slots[slot];
        std::vector<WrittenEvent>& o = out[slot];
        const auto shifted = [&](WrittenEvent e) {
            e.bar = static_cast<std::uint32_t>(e.bar + laterShift);
            e.entry.bar = e.bar;
            return e;
        };
        if (mode_ == Mode::LeadIn) {
            // Only a voice that had rests before the music gets new ones; a voice that enters
            // later without them stays that way.
            const bool silent = !in.empty() && in.front().bar < musicBar_;
            if (silent) {
                std::uint32_t bar = 0;
                // The short bar comes first, as bar 0, and is filled with rests of its exact
                // length, since a whole-bar rest would not tell that it is short.
                if (shortBar_ > 0) pushRests(o, bar++, 0, shortBar_);
                for (std::uint32_t k = 0; k < fullBars_; ++k, ++bar) {
                    WrittenEvent r;
                    r.kind = WrittenEvent::Kind::BarRest;
                    r.entry = restEntry(kWholeCode, bar);
                    r.entry.beamOrBars = 1;
                    r.bar = bar;
                    r.changed = true;
                    o.push_back(r);
                }
            }
            for (const WrittenEvent& e : in)
                if (e.bar >= musicBar_) o.push_back(shifted(e));
            continue;
        }
        // A cut: the bars before it as they were, then the bar it leaves,
        // then the later bars counted on.
        std::size_t k = 0;
        for (; k < in.size() && in[k].bar < first_; ++k) o.push_back(in[k]);
        // Whether the voice has entries before and after the bars cut into decides below if gaps
        // at the joined bar's edges are written as rests.
        const bool before = k > 0;
        std::size_t end = k;
        while (end < in.size() && in[end].bar <= last_) ++end;
        const bool after = end < in.size();
        if (joined_ > 0 && end > k) {
            // The pieces left in the joined bar, in its ticks.
            struct Piece {
                std::int32_t from, to;
                std::vector<std::size_t> events;  // the entries it keeps as they were
                std::uint32_t note;
                bool rest;
                bool clipped;
            };
            std::vector<Piece> pieces;
            const WrittenEvent* barRest = nullptr;
            const std::int32_t cut = cutTo_ - cutFrom_;
            // Maps a tick of the old bars to the joined bar: before the cut it stays, inside it
            // falls on cutFrom_, after it moves back. With a cut from 512 to 1536, tick 1000
            // becomes 512 and 1792 becomes 768.
            const auto place = [&](std::int32_t x) { return x < cutFrom_ ? x : std::max(cutFrom_, x - cut); };
            for (std::size_t i = k; i < end; ++i) {
                const WrittenEvent& e = in[i];
                const std::int32_t x = barStarts_[e.bar - first_] + e.tick;
                if (e.kind == WrittenEvent::Kind::BarRest) {
                    if (barRest == nullptr) barRest = &e;
                    continue;
                }
                const std::int32_t y = x + e.length;
                // Entries that only meet an end of the cut are not touched and keep their notation
                // as it was.
                const bool touched = y > cutFrom_ && x < cutTo_;
                if (e.kind == WrittenEvent::Kind::Rest) {
                    // A rest the cut reaches into is dropped whole; the gap it leaves is filled
                    // with fresh rests below.
                    if (!touched) pieces.push_back({place(x), place(x) + e.length, {i}, e.note, true, false});
                    continue;
                }
                if (removed_[e.note]) continue;
                const std::int32_t a = place(x), b = place(y);
                if (b <= a) {
                    // Nothing of this value is left; the note is cut.
                    if (!pieces.empty() && !pieces.back().rest && pieces.back().note == e.note) pieces.back().clipped = true;
                    else pieces.push_back({a, a, {}, e.note, false, true});
                    continue;
                }
                if (!pieces.empty() && !pieces.back().rest && pieces.back().note == e.note) {
                    Piece& p = pieces.back();
                    // The tied values of one note make one piece, so a note cut in its middle
                    // closes up. A whole note from 0 to 1024 with 256 to 512 cut out runs from 0
                    // to 768 and is written as a dotted half.
                    p.to = std::max(p.to, b);
                    p.events.push_back(i);
                    p.clipped = p.clipped || touched;
                } else {
                    pieces.push_back({a, b, {i}, e.note, false, touched});
                }
            }
            bool filled = false;
            for (const Piece& p : pieces) filled = filled || (p.to > p.from && !p.rest);
            if (!filled && (before || after || barRest != nullptr)) {
                // Nothing of the voice is left in the bar but rests: it
                // rests the whole bar.
                WrittenEvent r;
                // The voice's own whole-bar rest is used again where it has one, so its symbol
                // bytes are not lost.
                if (barRest != nullptr) r = *barRest;
                else r.entry = restEntry(kWholeCode, first_), r.changed = true;
                r.kind = WrittenEvent::Kind::BarRest;
                r.entry.beamOrBars = 1;
                r.bar = first_;
                r.entry.bar = first_;
                r.tick = r.length = 0;
                o.push_back(r);
            } else if (filled) {
                std::sort(pieces.begin(), pieces.end(), [](const Piece& p, const Piece& q) {
                    return p.from < q.from || (p.from == q.from && p.rest && !q.rest);
                });
                const std::size_t barFrom = o.size();
                // The voice fills the bar from its start when it was under
                // way before it or began at its start.
                const std::int32_t firstAt = barStarts_[in[k].bar - first_] + in[k].tick;
                // -1 means that the voice first enters inside the joined bar: it then begins with
                // its first piece, without rests before it.
                std::int32_t at = before || firstAt == 0 ? 0 : -1;
                for (const Piece& p : pieces) {
                    if (p.to <= p.from) continue;
                    if (at < 0) at = p.from;
                    // Two pieces at the same ticks cannot be written in one voice. Nothing has
                    // been written to the track yet, so giving up here is clean.
                    if (p.from < at) return false;  // pieces of one voice overlap
                    if (p.from > at) pushRests(o, first_, at, p.from - at);
                    if (!p.clipped) {
                        for (const std::size_t i : p.events) {
                            WrittenEvent e = in[i];
                            // The tick must be worked out before the bar is overwritten, as it is
                            // still counted from the old bar.
                            e.tick = place(barStarts_[e.bar - first_] + e.tick);
                            e.bar = first_;
                            e.entry.bar = first_;
                            o.push_back(e);
                        }
                    } else {
                        // The note's values written again for what is left of it.
                        const WrittenEvent& like = in[p.events.front()];
                        std::int32_t position = p.from;
                        bool firstValue = true;
                        for (const auto& [code, dots] : valuesOfCutNote(p.from, p.to - p.from)) {
                            WrittenEvent v = like;
                            v.entry = plainEntry(like.entry, code, dots, first_);
                            if (firstValue) {
                                // Only the first of the new values takes over the symbol bytes;
                                // given to more than one, the same block would have several owners
                                // and be freed more than once.
                                v.entry.symbolBytes = like.entry.symbolBytes;
                                v.entry.symbolByteCount = like.entry.symbolByteCount;
                            }
                            v.bar = first_;
                            v.tick = position;
                            v.length = ticksOf(v.entry);
                            v.changed = true;
                            position += v.length;
                            firstValue = false;
                            o.push_back(v);
                        }
                    }
                    at = p.to;
                }
                // Rests at the end are needed only when the voice goes on, to carry it to the next
                // bar; rests after a voice's last note have no note to be stored with.
                if (at >= 0 && after && at < joined_) pushRests(o, first_, at, joined_ - at);
                // Runs over the kept values too, because the cut may have moved them to another
                // beat or next to other notes.
                beamBar(o, barFrom, o.size(), beat);
            }
            // A note the cut takes every value of must go with them.
            for (const Piece& p : pieces)
                if (!p.rest && p.to <= p.from) {
                    // The note may still have values in earlier bars, already in o, or in later
                    // bars, which are added only after this. A note that is kept but written
                    // nowhere refuses the edit.
                    bool written = false;
                    for (const WrittenEvent& e : o) written = written || (e.kind == WrittenEvent::Kind::Value && e.note == p.note);
                    for (std::size_t i = end; i < in.size() && !written; ++i) written = in[i].note == p.note && in[i].kind == WrittenEvent::Kind::Value;
                    if (!written) return false;
                }
        } else {
            // Whole bars cut: a kept note may not lie in them.
            for (std::size_t i = k; i < end; ++i)
                if (in[i].kind == WrittenEvent::Kind::Value && !removed_[in[i].note]) {
                    // A note tied in from before the cut or out beyond it may lose its values
                    // here, as long as one outside these bars remains.
                    bool elsewhere = false;
                    for (const WrittenEvent& e : in) elsewhere = elsewhere || (e.note == in[i].note && e.kind == WrittenEvent::Kind::Value && (e.bar < first_ || e.bar > last_));
                    if (!elsewhere) return false;
                }
        }
        for (std::size_t i = end; i < in.size(); ++i) o.push_back(shifted(in[i]));
    }

    // The lists of each note: the rests before its values, its values. A
    // run of whole-bar rests is one entry; rests after a voice's last note
    // are not kept (the notation keeps none).
    struct Lists {
        std::vector<NoteValueEntry> rests, values;
        std::vector<std::uint32_t> restOwners, valueOwners;  // the old note each entry came from
        bool written = false;
    };
    // Indexed by the notes' new numbers. Rests wait in pending until the next value of the voice,
    // whose note then stores them; those still waiting at the end are dropped.
    std::vector<Lists> lists(t.noteCount);
    for (const auto& events : out) {
        std::vector<NoteValueEntry> pending;
        std::vector<std::uint32_t> pendingOwners;
        std::int64_t current = -1;
        for (const WrittenEvent& e : events) {
            if (e.kind != WrittenEvent::Kind::Value) {
                if (e.kind == WrittenEvent::Kind::BarRest && !pending.empty() && pending.back().beamOrBars > 0 &&
                    pending.back().bar + pending.back().beamOrBars == e.bar) {
                    // Whole-bar rests in consecutive bars grow into one entry again, which also
                    // joins new silent bars to a rest the music begins with. The joined entry
                    // keeps the owner and symbol bytes of its first bar.
                    ++pending.back().beamOrBars;
                    continue;
                }
                pending.push_back(e.entry);
                pendingOwners.push_back(e.changed ? kNoOwner : e.note);
                continue;
            }
            if (removed_[e.note] || newIndex[e.note] < 0) return false;
            const auto now = static_cast<std::uint32_t>(newIndex[e.note]);
            if (now >= t.noteCount) return false;
            Lists& l = lists[now];
            if (static_cast<std::int64_t>(now) != current) {
                if (l.written) return false;  // a note's values come together
                l.written = true;
                l.rests = std::move(pending);
                l.restOwners = std::move(pendingOwners);
                // A vector moved from is left in an unspecified state, so it is emptied before it
                // is filled again.
                pending.clear();
                pendingOwners.clear();
                current = now;
            }
            l.values.push_back(e.entry);
            // A rewritten value that took over symbol bytes still counts as its old note's, or the
            // bytes would be freed below.
            l.valueOwners.push_back(e.changed && e.entry.symbolBytes == nullptr ? kNoOwner : e.note);
        }
    }
    // Every note of the voices gets values and fits its lists.
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        const NoteRecord& n = t.notes[i];
        if (!inVoices(n) || continuesChord(n)) continue;
        const Lists& l = lists[i];
        // The notes hold their entries in arrays of fixed size, so lists that are too long must be
        // refused here, before the first note is changed.
        if (!l.written || l.values.empty() || l.values.size() > static_cast<std::size_t>(kMaxNoteValues) ||
            l.rests.size() > static_cast<std::size_t>(kMaxExtraNoteValues))
            return false;
    }

    // Written into the notes. An entry keeps its symbol bytes in the note
    // it came from; the bytes of an entry no list keeps are freed.
    std::vector<std::int64_t> oldOf(t.noteCount, -1);
    for (std::uint32_t i = 0; i < oldNotes_; ++i)
        if (newIndex[i] >= 0 && static_cast<std::uint32_t>(newIndex[i]) < t.noteCount) oldOf[newIndex[i]] = i;
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        NoteRecord& n = t.notes[i];
        if (!inVoices(n) || continuesChord(n)) continue;
        Lists& l = lists[i];
        std::set<const std::uint8_t*> keep;
        const auto own = [&](std::vector<NoteValueEntry>& entries, const std::vector<std::uint32_t>& owners) {
            for (std::size_t k = 0; k < entries.size(); ++k) {
                // Symbol bytes stay only with an entry that remains in the note it came from. A
                // rest that passes to the next note because its own was removed loses them, so two
                // notes never own one block.
                if (owners[k] != kNoOwner && static_cast<std::int64_t>(owners[k]) == oldOf[i] && entries[k].symbolBytes)
                    keep.insert(entries[k].symbolBytes);
                else
                    entries[k].symbolBytes = nullptr, entries[k].symbolByteCount = 0;
            }
        };
        own(l.rests, l.restOwners);
        own(l.values, l.valueOwners);
        for (NoteValueEntry& e : n.noteValues)
            if (e.symbolBytes && !keep.count(e.symbolBytes)) std::free(e.symbolBytes);
        for (NoteValueEntry& e : n.extraNoteValues)
            if (e.symbolBytes && !keep.count(e.symbolBytes)) std::free(e.symbolBytes);
        // Clears every place in the arrays, not just those in use, so that no pointer to freed
        // bytes stays behind the new count.
        for (NoteValueEntry& e : n.noteValues) e = NoteValueEntry{};
        for (NoteValueEntry& e : n.extraNoteValues) e = NoteValueEntry{};
        std::copy(l.values.begin(), l.values.end(), n.noteValues);
        std::copy(l.rests.begin(), l.rests.end(), n.extraNoteValues);
        n.noteValueCount = static_cast<std::int32_t>(l.values.size());
        n.extraNoteValueCount = static_cast<std::int32_t>(l.rests.size());
    }
    // Chord ids name the chord's first note by its index.
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        NoteRecord& n = t.notes[i];
        const float id = n.chordId;
        if (!(id >= 0.0f) || id != std::floor(id) || id >= static_cast<float>(oldNotes_)) continue;
        // Must run once for each edit, since the ids are old indexes before it and new ones after.
        // Ids that are negative, NaN, fractional or past the old note count are left alone.
        n.chordId = static_cast<float>(newIndex[static_cast<std::size_t>(id)]);
    }
    // The later notes of a chord show its first note's values.
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        NoteRecord& member = t.notes[i];
        if (!inVoices(member) || !continuesChord(member)) continue;
        const float id = member.chordId;
        if (!(id >= 0.0f) || id >= static_cast<float>(t.noteCount) || static_cast<std::uint32_t>(id) == i) continue;
        const NoteRecord& head = t.notes[static_cast<std::uint32_t>(id)];
        for (NoteValueEntry& e : member.noteValues) {
            // The member's own bytes are freed before the first note's values are copied in, and
            // the copies carry none, so the chord's symbol bytes keep a single owner.
            std::free(e.symbolBytes);
            e = NoteValueEntry{};
        }
        const int count = std::clamp(head.noteValueCount, 0, kMaxNoteValues);
        for (int k = 0; k < count; ++k) {
            member.noteValues[k] = head.noteValues[k];
            member.noteValues[k].symbolBytes = nullptr;
            member.noteValues[k].symbolByteCount = 0;
        }
        // The extra value count stays -1, which still marks the note as a later one of its chord.
        member.noteValueCount = head.noteValueCount;
    }
    // A preparation serves one successful apply: the events may now point at bytes that were
    // freed, and their indexes are those of the old notes.
    mode_ = Mode::None;
    return true;
}

}  // namespace cx
