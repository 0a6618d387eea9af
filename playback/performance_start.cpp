/*
 * Finds the state in force at a start position by replaying each staff's records from the
 * beginning of its stream. Clef, key, dynamics and the like are kept per staff, while the meter
 * and the list of tempo marks are shared by all staves and settled between them. Records before
 * the start offset update the state as they come. Past the offset the walk goes on to the next
 * barline at most, to pick up a clef, key or time signature that stands right at the start. The
 * tempo is worked out last, once the marks of all staves are in.
 */
#include "playback/performance_start.h"

#include <algorithm>
#include <utility>

#include "score/performance_terms.h"
#include "score/score_model.h"

namespace cx {

void addTempoMark(std::vector<TempoMark>& marks, const TempoMark& mark) {
    if (marks.size() >= static_cast<std::size_t>(kMaxTempoMarks)) return;
    // The same mark often stands in several staves. A relative one must count once, since 50 per
    // cent taken twice would leave a quarter of the tempo.
    if (std::find(marks.begin(), marks.end(), mark) != marks.end()) return;
    marks.push_back(mark);
}

std::vector<int> resolveTempoMarks(std::vector<TempoMark>& marks) {
    // Reorders the caller's vector, and the result runs parallel to the new order. The sort must
    // be stable because a relative mark builds on the one before it, also within one tick.
    std::stable_sort(marks.begin(), marks.end(), [](const TempoMark& a, const TempoMark& b) { return a.tick < b.tick; });
    std::vector<int> tempos(marks.size());
    for (std::size_t i = 0; i < marks.size(); ++i) {
        // Marks of 120, 50 per cent and 150 per cent give 120, 60 and 90. The division drops
        // fractions, so rounding carries on into later relative marks.
        if (!marks[i].relative)
            tempos[i] = marks[i].value;
        else
            tempos[i] = (i == 0 ? 100 : tempos[i - 1]) * marks[i].value / 100;
    }
    return tempos;
}

bool tempoMarkOfText(std::u16string_view text, int& value, bool& relative) {
    // A metronome mark wins over a tempo word in the same text. On false, relative is left as it
    // was and value holds no result.
    if (parseMetronomeMark(text, value)) {
        relative = false;
        return true;
    }
    int kind = 0;
    if (parseTempoWord(text, kind, value) && (kind == kTermTempo || kind == kTermRelativeTempo)) {
        relative = kind == kTermRelativeTempo;
        return true;
    }
    return false;
}

namespace {
using Place = std::pair<int, int>;  // system, bar
}

PerformanceStartState findInitialTempoAndMeter(const ScoreModel& model, std::span<const int> startOffsets) {
    PerformanceStartState out;
    // The count includes the unused slot 0, so a staffCount of 3 means staves 1 and 2.
    const int staffCount = std::clamp(model.staffCount, 0, kStaffSlots);
    out.staves.assign(static_cast<std::size_t>(std::max(staffCount, 1)), StaffStartState{});
    const int version = model.scoreFileVersion;
    std::vector<TempoMark> marks;
    // These outlive the staff loop: the meter is chosen among all staves, whereas the flags
    // declared inside the loop start afresh for each staff.
    bool timeBefore = false, timeAfter = false;
    Place timePlace{-1, -1};
    bool pageFound = false;

    for (int s = 1; s < staffCount; ++s) {
        const auto stream = model.stream(s);
        // A staff without an offset starts at 0, so all its records count as standing at or after
        // the start.
        const int start = static_cast<std::size_t>(s) < startOffsets.size() ? startOffsets[static_cast<std::size_t>(s)] : 0;
        StaffStartState& st = out.staves[static_cast<std::size_t>(s)];
        bool clefBefore = false, clefAfter = false, keyBefore = false, keyAfter = false, timeOwn = false;
        int system = 0, bar = 0, pages = 0, tick = 0;
        // Ticks per bar: the numerator times 8 << code. The defaults 4 and 5 give 4 * 256 = 1024.
        int barLength = out.numerator * (8 << out.code);
        for (RecordWalker w(stream, version); !w.atEnd(); w.next()) {
            const std::uint8_t* r = w.record();
            const bool before = static_cast<int>(w.offset()) < start;
            if (!before) {
                if (isBarlineByte(r[0])) break;
                // timeOwn asks for a time signature in this very staff; one found in another staff
                // does not end the walk early.
                if ((clefBefore || clefAfter) && (keyBefore || keyAfter) && timeOwn) break;
            }
            switch (recordKind(r)) {
                case SymbolKind::Barline:
                    if (isSystemBreakByte(r[0])) {
                        // Page breaks do not reset the system number here, so it runs on through
                        // the stream and places in different staves can be compared.
                        ++system;
                        bar = 0;
                    } else if (isPageBreakByte(r[0])) {
                        if (before) ++pages;
                    } else if (!isEndOfScoreByte(r[0])) {
                        ++bar;
                        tick += barLength;
                    }
                    break;
                case SymbolKind::Clef:
                    // Before the start the latest clef wins; after it only the first one counts,
                    // and only if none came before. Keys follow the same rule.
                    if (before || (!clefBefore && !clefAfter)) {
                        st.clefType = clefType(r);
                        st.octaveCode = clefOctave(r);
                        (before ? clefBefore : clefAfter) = true;
                    }
                    break;
                case SymbolKind::KeySignature:
                    if (before || (!keyBefore && !keyAfter)) {
                        st.keySharps = keyIsSharps(r[0]);
                        st.keyCount = keyAccidentalCount(r[0]);
                        (before ? keyBefore : keyAfter) = true;
                    }
                    break;
                case SymbolKind::TimeSignature:
                    if (timeIsMarker(r)) break;
                    timeOwn = true;
                    if (before) {
                        // The latest place wins over all staves, and on a tie the one read last. A
                        // change in system 1, bar 0 of one staff is not replaced by one in system
                        // 0, bar 3 of the next.
                        if (!timeBefore || Place{system, bar} >= timePlace) {
                            out.numerator = timeNumerator(r);
                            out.code = timeDenominatorCode(r);
                            timePlace = {system, bar};
                            timeBefore = true;
                        }
                    } else if (!timeBefore && !timeAfter) {
                        out.numerator = timeNumerator(r);
                        out.code = timeDenominatorCode(r);
                        timeAfter = true;
                    }
                    // The bar length follows this staff's own signatures even when the shared
                    // meter is not changed.
                    barLength = timeNumerator(r) * (8 << timeDenominatorCode(r));
                    break;
                case SymbolKind::Text: {
                    if (!before) break;
                    const int subtype = textSubtype(r);
                    const std::size_t available = stream.size() - w.offset();
                    if (subtype == 18) {
                        st.dynamicLevel = 96;
                    } else if (subtype == 19) {
                        st.dynamicLevel = 48;
                    } else if (subtype == 21) {
                        int kind = 0, value = 0;
                        if (parseTempoWord(readTextRecordExpanded(r, available, version), kind, value)) {
                            switch (kind) {
                                // Turns per cent into the range up to 127: 80 gives 80 * 127 / 100
                                // = 101.
                                case kTermDynamicLevel: st.dynamicLevel = value * 127 / 100; break;
                                case kTermDynamicChange: st.dynamicLevel += value * 127 / 100; break;
                                case kTermAccent: st.dynamicLevel = value < 0 ? 1 : 127; break;
                                case kTermArticulation: st.articulationPercent = value; break;
                                case kTermInstrument: st.instrumentChange = value; break;
                                default: break;
                            }
                        }
                    } else if (subtype == 23) {
                        TempoMark m;
                        // tick moves only at barlines, so a mark gets the tick of its bar's start.
                        // That makes the same mark on two staves with equal bars compare equal,
                        // and it is stored once.
                        m.tick = tick;
                        if (tempoMarkOfText(readTextRecordExpanded(r, available, version), m.value, m.relative))
                            addTempoMark(marks, m);
                    }
                    break;
                }
                default: break;
            }
        }
        // The page comes from the first staff walked; later staves do not change it.
        if (!pageFound) {
            out.page = 1 + pages;
            pageFound = true;
        }
    }
    const std::vector<int> tempos = resolveTempoMarks(marks);
    // After sorting, the last entry is the tempo in force at the start. It is held to at least 1,
    // as per cent marks can round down to 0; with no marks the default stays.
    if (!tempos.empty()) out.tempo = std::max(1, tempos.back());
    return out;
}

}  // namespace cx
