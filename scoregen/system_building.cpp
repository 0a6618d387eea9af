#include "scoregen/system_building.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>

#include "score/performance_terms.h"
#include "rhythm/time_signature.h"
#include "score/record_predicates.h"
#include "score/score_model.h"
#include "score/staff_record.h"
#include "scoregen/chord_column.h"
#include "score/pitch_spelling.h"
#include "scoregen/score_durations.h"
#include "scoregen/track_notes.h"
#include "trackdoc/track_store.h"

namespace cx {

namespace {

constexpr int kTimeSignatureCueValue = 4096;

double staffLineSpacingOf(const StaffGeometry& g) {
    if (g.lineCount > 1) return static_cast<double>(g.yBottomLeft - g.yTopLeft) / (g.lineCount - 1);
    return g.measuredSpacing;
}

std::int16_t toDots(const SymbolTarget& w, double u) {
    const double d = layoutUnitsToDots(u, w.systemLeftDots, w.staffHeightMm);
    return static_cast<std::int16_t>(std::clamp(std::trunc(d), -32768.0, 32767.0));
}

bool canPlace(const SymbolTarget& w, std::size_t needed = 1) {
    return w.context == nullptr || w.context->symbols.size() + needed <= kMaxPlacedSymbols;
}

PlacedSymbol* emitSymbol(const SymbolTarget& w, int type, std::uint32_t value, double from, double to, int top = 4,
                         int bottom = 12) {
    if (w.context == nullptr || w.staff == nullptr) return nullptr;
    PlacedSymbol s;
    s.type = static_cast<std::int16_t>(type);
    s.value = value;
    s.topPosition = static_cast<std::int16_t>(top);
    s.bottomPosition = static_cast<std::int16_t>(bottom);
    s.leftX = toDots(w, from);
    s.rightX = toDots(w, to);
    s.staff = static_cast<std::int16_t>(w.scoreStaff);
    s.lineY = w.staff->yTopLeft;
    s.lineSpacing = static_cast<std::int16_t>(staffLineSpacingOf(*w.staff));
    w.context->symbols.push_back(s);
    return &w.context->symbols.back();
}

void addSymbolAttachment(PlacedSymbol& s, std::int16_t code, std::int32_t index) {
    if (s.attachmentCount >= kMaxAttachments - 1) return;
    s.attachments[static_cast<std::size_t>(s.attachmentCount++)] = Attachment{s.leftX, s.rightX, 0, 0, code, index};
}

int log2Of(int v) {
    int k = 0;
    while (v > 1) {
        v >>= 1;
        ++k;
    }
    return k;
}

}  // namespace

std::uint8_t placeClefSymbol(const SymbolTarget& where, double& x, double& symbolEnd, int clef, int shift,
                             bool atSystemStart) {
    if (!canPlace(where)) return 0;
    if (atSystemStart) {
        emitSymbol(where, clef, static_cast<std::uint32_t>(shift), x, x + 6);
        symbolEnd = x + 6;
        x = symbolEnd + 2;
    } else {
        const double start = std::max(x - 3, symbolEnd + 1.5);
        emitSymbol(where, clef, static_cast<std::uint32_t>(shift), start, start + 3);
        symbolEnd = start + 3;
        x = std::max(x, symbolEnd + 1.5);
    }
    return 1;
}

std::uint8_t placeKeySignature(const SymbolTarget& where, double& x, double& symbolEnd, int key) {
    if (!canPlace(where)) return 0;
    const int count = std::min(std::abs(key), 7);
    const double width = 2.8 * count;
    emitSymbol(where, key > 0 ? 17 : 16, count == 0 ? 8u : static_cast<std::uint32_t>(count), x, x + width);
    if (count > 0) {
        symbolEnd = x + width;
        x = symbolEnd;
    }
    return 1;
}

std::uint8_t placeTimeSignature(const SymbolTarget& where, double& x, double& symbolEnd, int numerator,
                                int denominator, bool commonTimeSymbols, bool cue, bool cueNearer) {
    if (where.context != nullptr && where.context->symbols.size() + 1 > kMaxPlacedSymbols - 1) return 0;
    const std::string top = std::to_string(numerator);
    const std::string bottom = std::to_string(denominator);
    const std::uint32_t value = cue ? kTimeSignatureCueValue : 0;
    const double start = cue ? x - (cueNearer ? 3.0 : 1.0) : x;
    const std::size_t digits = std::max(top.size(), bottom.size());
    if (commonTimeSymbols && ((numerator == 4 && denominator == 4) || (numerator == 2 && denominator == 2))) {
        emitSymbol(where, numerator == 4 ? 42 : 43, value, start, start + 8.0 * 6.0 / where.staffHeightMm / 6.0);
    } else if (where.context != nullptr && where.staff != nullptr) {
        const double left = layoutUnitsToDots(start, where.systemLeftDots, where.staffHeightMm);
        auto digit = [&](char c, std::size_t i, int topPos, int bottomPos) {
            if (where.context->symbols.size() >= kMaxPlacedSymbols) return;
            PlacedSymbol* s = emitSymbol(where, 32 + (c - '0'), value, start, start, topPos, bottomPos);
            s->leftX = static_cast<std::int16_t>(std::trunc(left) + static_cast<double>(i));
            s->rightX = static_cast<std::int16_t>(s->leftX + 1);
        };
        for (std::size_t i = 0; i < top.size(); ++i) digit(top[i], i, 4, 8);
        for (std::size_t i = 0; i < bottom.size(); ++i) digit(bottom[i], i, 8, 12);
    }
    if (!cue) {
        symbolEnd = start + 3.0 * static_cast<double>(digits);
        x = symbolEnd + 3;
    }
    return 1;
}

std::uint8_t placeBarline(const SymbolTarget& where, double& x, double& symbolEnd, int barCode) {
    if (!canPlace(where)) return 0;
    emitSymbol(where, barCode, 0, x + 1, x + 2);
    symbolEnd = x + 2;
    x += 3;
    return 1;
}

std::uint8_t placeNoteSymbol(const SymbolTarget& where, int voice, double& x, double& symbolEnd, double columnStart,
                             double& columnEnd, const NoteValueEntry& entry, bool barRest, bool afterTie,
                             double factor, bool rescore) {
    if (!canPlace(where)) return 0;
    if (barRest) {
        PlacedSymbol* s = emitSymbol(where, 74, 1, x, x + 3.25);
        if (s != nullptr) s->voice = static_cast<std::uint8_t>(voice);
        symbolEnd = x + 3.25;
        columnEnd = std::max(columnEnd, symbolEnd);
        return 1;
    }
    const int code = std::min<int>(entry.valueCode, 8);
    const double start = std::max(x, columnStart + 2);
    double width = 3.25;
    if (code <= 3) width += (4 - code) * 0.25;
    const double end = start + width;
    PlacedSymbol* s = emitSymbol(where, code == 8 ? 74 : 64 + code, code == 8 ? 1u : entry.dots, start, end);
    if (s != nullptr) {
        s->voice = static_cast<std::uint8_t>(voice);
        const bool tuplet = entry.tupletActual != entry.tupletNormal && entry.tupletActual >= 1;
        if (tuplet && entry.tupletPosition == 0)
            addSymbolAttachment(*s, 192,
                                entry.tupletUnitCode * 65536 + entry.tupletActual * 256 + entry.tupletNormal);
        if (rescore) {
            int style = 0;
            findRestStyle(entry, style);
            static constexpr std::int16_t kStyleCodes[4] = {0, 144, 146, 147};
            if (style >= 1 && style <= 3) addSymbolAttachment(*s, kStyleCodes[style], 0);
        }
    }
    symbolEnd = end;
    columnEnd = std::max(columnEnd, end);
    x = std::max(end + durationSpacing(entry, factor), end + entry.dots * 1.75);
    if (afterTie) x += 3;
    return 1;
}

int findEarliestVoices(const LayoutState& state, const std::array<double, kLayoutVoiceSlots>& symbolEnds,
                       std::vector<int>& list, double* largestX, double* largestEnd) {
    list.clear();
    std::int32_t best = 0;
    forEachLayoutVoice([&](std::uint32_t, int, int, int slot) {
        const std::int32_t tick = state.tickPosition[static_cast<std::size_t>(slot)];
        if (list.empty() || tick < best) {
            list.assign(1, slot);
            best = tick;
        } else if (tick == best) {
            list.push_back(slot);
        }
    });
    double x = 0.0, end = 0.0;
    for (int slot : list) {
        x = std::max(x, state.x[static_cast<std::size_t>(slot)]);
        end = std::max(end, symbolEnds[static_cast<std::size_t>(slot)]);
    }
    if (largestX != nullptr) *largestX = x;
    if (largestEnd != nullptr) *largestEnd = end;
    return static_cast<int>(list.size());
}

namespace {

enum class EventKind { OutOfNotes, Rest, BarRest, Note };

struct VoiceRef {
    std::uint32_t track = 0;
    int staff = 0;  // of the track
    int voice = 0;
    int slot = 0;
    int scoreStaff = 0;
};

struct VoiceEvent {
    EventKind kind = EventKind::OutOfNotes;
    const NoteValueEntry* entry = nullptr;
    std::uint32_t note = 0;
    int barRestBars = 0;
};

// The voice's next event; moves the cursor past notes whose values are used.
VoiceEvent currentEvent(LayoutState& st, const VoiceRef& v) {
    const TrackRecord& tr = trackRecord(v.track);
    const std::size_t i = static_cast<std::size_t>(v.slot);
    std::uint32_t& n = st.noteCursor[i];
    while (n < tr.noteCount) {
        const NoteRecord& note = tr.notes[n];
        const std::uint32_t extra =
            static_cast<std::uint32_t>(std::clamp(note.extraNoteValueCount, 0, kMaxExtraNoteValues));
        if (st.secondListIndex[i] < extra) {
            const NoteValueEntry& e = note.extraNoteValues[st.secondListIndex[i]];
            VoiceEvent ev{e.beamOrBars > 0 ? EventKind::BarRest : EventKind::Rest, &e, n,
                          static_cast<int>(std::min<std::uint32_t>(e.beamOrBars, 0xFFFF))};
            return ev;
        }
        const std::uint32_t own = static_cast<std::uint32_t>(std::clamp(note.noteValueCount, 0, kMaxNoteValues));
        if (st.firstListIndex[i] < own) return VoiceEvent{EventKind::Note, &note.noteValues[st.firstListIndex[i]], n, 0};
        n = nextNoteInVoice(n, tr, v.staff, v.voice);
        st.firstListIndex[i] = st.secondListIndex[i] = 0;
        st.restBarsPlaced[i] = 0;
    }
    return VoiceEvent{};
}

void consumeEvent(LayoutState& st, const VoiceRef& v, const VoiceEvent& ev) {
    const std::size_t i = static_cast<std::size_t>(v.slot);
    switch (ev.kind) {
        case EventKind::Rest: ++st.secondListIndex[i]; break;
        case EventKind::BarRest:
            if (++st.restBarsPlaced[i] >= static_cast<std::uint32_t>(std::max(ev.barRestBars, 1))) {
                st.restBarsPlaced[i] = 0;
                ++st.secondListIndex[i];
            }
            break;
        case EventKind::Note: ++st.firstListIndex[i]; break;
        case EventKind::OutOfNotes: break;
    }
}

int beatsOf(int numerator, int denominator) {
    CTimeSignature ts{numerator, denominator};
    const int beats = ts.beatsPerBar();
    return beats > 0 ? beats : std::max(numerator, 1);
}

// Everything a snapshot restores.
struct Snapshot {
    LayoutState state;
    std::uint8_t pending = 0;
    std::array<double, kLayoutVoiceSlots> symbolEnds{};
    std::vector<std::array<int, 32>> accidentals;
    std::array<bool, kLayoutVoiceSlots> resting{};
    std::size_t symbols = 0, notes = 0, slurs = 0, hairpins = 0, texts = 0, blocks = 0, diagrams = 0;
};

}  // namespace

std::uint8_t buildSystem(LayoutState& st, const LayoutInputs& in, std::uint8_t& pending, PlacementContext* ctx,
                         const StaffGeometry* staves, double width, double factor, double& slack, int& bars) {
    const ScoreConversionState& conv = scoreConversionState();
    const bool rescore = conv.keepRhythmFlag;
    const bool emit = ctx != nullptr && staves != nullptr;
    bars = 0;

    std::vector<VoiceRef> voices;
    forEachLayoutVoice([&](std::uint32_t t, int s, int v, int slot) {
        voices.push_back(VoiceRef{t, s, v, slot, conv.firstStaff[t] + s});
    });
    const int staffCount = static_cast<int>(std::min<std::uint32_t>(conv.totalStaves, kLayoutStaffSlots));
    auto target = [&](int scoreStaff) {
        SymbolTarget w;
        if (emit) {
            w.context = ctx;
            w.staff = &staves[scoreStaff];
            w.systemLeftDots = staves[0].xLeft;
        }
        w.scoreStaff = scoreStaff;
        w.staffHeightMm = conv.staffHeight;
        return w;
    };

    // 1-2. Start of the line.
    for (auto& values : st.systemValues) values = {};
    st.tupletTicks = {};
    st.lastColumnEnd = 0.0;
    const double x0 = emit ? staves[0].xLeft * 25.4 / 300.0 : 0.0;
    const double right = x0 + width;
    std::array<double, kLayoutVoiceSlots> symbolEnds{};
    for (const VoiceRef& v : voices) {
        st.x[static_cast<std::size_t>(v.slot)] = x0 + 2;
        symbolEnds[static_cast<std::size_t>(v.slot)] = x0 + 2;
    }
    std::vector<std::array<int, 32>> accidentals(static_cast<std::size_t>(std::max(staffCount, 1)));
    auto staffChoice = [&](int scoreStaff) -> ClefChoice& {
        return st.clefs[static_cast<std::size_t>(std::clamp(scoreStaff, 0, kLayoutStaffSlots - 1))];
    };
    auto staffKey = [&](int scoreStaff) {
        return st.keys[static_cast<std::size_t>(std::clamp(scoreStaff, 0, kLayoutStaffSlots - 1))];
    };
    auto refillAccidentals = [&](int scoreStaff) {
        const ClefChoice& c = staffChoice(scoreStaff);
        const int key = staffKey(scoreStaff);
        auto& table = accidentals[static_cast<std::size_t>(scoreStaff)];
        table.fill(0);
        fillKeySignatureAccidentals(table, key > 0, std::abs(key), c.clef - 1);
    };

    // 3. Bar length.
    auto barLengthOf = [&] {
        return static_cast<std::int32_t>(std::lround(static_cast<double>(st.numerator) /
                                                     std::max(st.denominator, 1) * kTicksPerWhole));
    };
    std::int32_t barLength = barLengthOf();

    // 4-5. Clefs and keys of every staff.
    double lineX = x0 + 2, lineEnd = x0 + 2;
    for (int staff = 0; staff < staffCount; ++staff) {
        const std::uint32_t t = conv.staffToTrack[static_cast<std::size_t>(staff)];
        const int s = staff - conv.firstStaff[t];
        ClefChoice& choice = staffChoice(staff);
        if (!rescore) {
            const ClefAndShift c = findClefChangePoint(choice, staffKey(staff), trackRecord(t), s,
                                                       in.transpositions[t],
                                                       st.noteCursor[static_cast<std::size_t>(voiceSlot(t, s, 0))]);
            if (c.clef != 0) {
                choice.clef = c.clef;
                choice.shift = c.shift;
            }
        }
        if (choice.clef < 1 || choice.clef > 11) choice.clef = kClefTrebleCode, choice.shift = 0;
        double x = x0 + 2, end = x0 + 2;
        const SymbolTarget w = target(staff);
        placeClefSymbol(w, x, end, choice.clef, choice.shift, true);
        placeKeySignature(w, x, end, staffKey(staff));
        refillAccidentals(staff);
        lineX = std::max(lineX, x);
        lineEnd = std::max(lineEnd, end);
    }
    auto alignAll = [&] {
        double x = 0, end = 0;
        for (const VoiceRef& v : voices) {
            x = std::max(x, st.x[static_cast<std::size_t>(v.slot)]);
            end = std::max(end, symbolEnds[static_cast<std::size_t>(v.slot)]);
        }
        for (const VoiceRef& v : voices) {
            st.x[static_cast<std::size_t>(v.slot)] = x;
            symbolEnds[static_cast<std::size_t>(v.slot)] = end;
        }
    };
    for (const VoiceRef& v : voices) {
        st.x[static_cast<std::size_t>(v.slot)] = lineX;
        symbolEnds[static_cast<std::size_t>(v.slot)] = lineEnd;
    }

    // 6. The first system of the piece.
    bool firstSystem = true;
    for (const VoiceRef& v : voices) {
        const std::size_t i = static_cast<std::size_t>(v.slot);
        if (st.noteCursor[i] != in.startCursors[i] || st.firstListIndex[i] != 0 || st.secondListIndex[i] != 0 ||
            st.restBarsPlaced[i] != 0)
            firstSystem = false;
    }

    // 7. Pickup.
    std::int32_t pickup = 0;
    if (firstSystem && !rescore && !voices.empty()) {
        struct LeadIn {
            std::int32_t leadIn = 0;
            std::int32_t sum = 0;
            bool barRest = false;
            std::uint32_t consumed = 0;
        };
        std::vector<LeadIn> leads(voices.size());
        bool exact = true;
        bool firstVoice = true;
        for (std::size_t k = 0; k < voices.size(); ++k) {
            const VoiceRef& v = voices[k];
            LeadIn& l = leads[k];
            const TrackRecord& tr = trackRecord(v.track);
            const std::size_t i = static_cast<std::size_t>(v.slot);
            if (st.noteCursor[i] < tr.noteCount) {
                const NoteRecord& note = tr.notes[st.noteCursor[i]];
                const std::uint32_t extra =
                    static_cast<std::uint32_t>(std::clamp(note.extraNoteValueCount, 0, kMaxExtraNoteValues));
                for (std::uint32_t r = st.secondListIndex[i]; r < extra; ++r) {
                    const NoteValueEntry& e = note.extraNoteValues[r];
                    if (e.tupletActual != e.tupletNormal && e.tupletActual >= 1) break;
                    if (e.beamOrBars > 0) {
                        l.barRest = true;
                        l.sum = 0;
                        break;
                    }
                    l.sum += static_cast<std::int32_t>(scoreEventTicks(e, true));
                    ++l.consumed;
                }
                l.leadIn = (l.barRest || l.sum == 0 || l.sum == barLength) ? 0 : barLength - l.sum;
                if (l.leadIn > 0 && note.noteValueCount > 0 &&
                    l.sum + static_cast<std::int32_t>(scoreEventTicks(note.noteValues[0], true)) != barLength)
                    exact = false;
            }
            if (firstVoice) {
                pickup = l.leadIn;
                firstVoice = false;
            } else if (l.leadIn > pickup && pickup != 0) {
                pickup = l.leadIn;
            } else if (l.leadIn == 0 && !l.barRest) {
                pickup = 0;
            }
        }
        const std::int32_t beat = barLength / beatsOf(st.numerator, st.denominator);
        if (pickup > 0 && !exact && beat > 0 && pickup % beat != 0) pickup = (pickup / beat + 1) * beat;
        if (pickup >= barLength) pickup = 0;
        if (pickup < 0) pickup = 0;
        if (pickup > 0) {
            for (std::size_t k = 0; k < voices.size(); ++k) {
                const std::size_t i = static_cast<std::size_t>(voices[k].slot);
                st.secondListIndex[i] += leads[k].consumed;
                if (leads[k].barRest) {
                    st.tickPosition[i] = 0;
                } else {
                    st.tickPosition[i] = barLength - pickup;
                    st.systemValues[i][kSystemOwedRest] = std::max(0, pickup - leads[k].leadIn);
                }
            }
        }
    }

    // 8-9. The time signature at the start of the piece.
    for (const VoiceRef& v : voices) st.x[static_cast<std::size_t>(v.slot)] += 2;
    if (firstSystem && !rescore) {
        for (int staff = 0; staff < staffCount; ++staff) {
            const VoiceRef* first = nullptr;
            for (const VoiceRef& v : voices)
                if (v.scoreStaff == staff) {
                    first = &v;
                    break;
                }
            if (first == nullptr) continue;
            double x = st.x[static_cast<std::size_t>(first->slot)];
            double end = symbolEnds[static_cast<std::size_t>(first->slot)];
            placeTimeSignature(target(staff), x, end, st.numerator, st.denominator, false, false, false);
            for (const VoiceRef& v : voices)
                if (v.scoreStaff == staff) {
                    st.x[static_cast<std::size_t>(v.slot)] = x;
                    symbolEnds[static_cast<std::size_t>(v.slot)] = end;
                }
        }
        alignAll();
    }
    alignAll();

    // 10. The columns.
    std::array<bool, kLayoutVoiceSlots> resting{};
    auto takeSnapshot = [&](Snapshot& s) {
        s.state = st;
        s.pending = pending;
        s.symbolEnds = symbolEnds;
        s.accidentals = accidentals;
        s.resting = resting;
        if (ctx != nullptr) {
            s.symbols = ctx->symbols.size();
            s.notes = ctx->notes.size();
            s.slurs = ctx->slurs.size();
            s.hairpins = ctx->hairpins.size();
            s.texts = ctx->texts.size();
            s.blocks = ctx->blocks.size();
            s.diagrams = ctx->diagrams.size();
        }
    };
    auto restore = [&](const Snapshot& s) {
        st = s.state;
        pending = s.pending;
        symbolEnds = s.symbolEnds;
        accidentals = s.accidentals;
        resting = s.resting;
        if (ctx != nullptr) {
            ctx->symbols.resize(s.symbols);
            ctx->notes.resize(s.notes);
            ctx->slurs.resize(s.slurs);
            ctx->hairpins.resize(s.hairpins);
            ctx->texts.resize(s.texts);
            ctx->blocks.resize(s.blocks);
            ctx->diagrams.resize(s.diagrams);
        }
    };
    auto allOutOfNotes = [&] {
        for (const VoiceRef& v : voices)
            if (currentEvent(st, v).kind != EventKind::OutOfNotes) return false;
        return true;
    };
    auto placeBarlines = [&](double atX, int code) {
        for (int staff = 0; staff < staffCount; ++staff) {
            double x = atX, end = atX;
            placeBarline(target(staff), x, end, code);
            for (const VoiceRef& v : voices)
                if (v.scoreStaff == staff) {
                    st.x[static_cast<std::size_t>(v.slot)] = x;
                    symbolEnds[static_cast<std::size_t>(v.slot)] = end;
                }
        }
    };
    auto largestX = [&] {
        double x = 0;
        for (const VoiceRef& v : voices) x = std::max(x, st.x[static_cast<std::size_t>(v.slot)]);
        return x;
    };

    Snapshot lastBar, beforeColumn;
    takeSnapshot(lastBar);
    // The symbol count before the barlines of the last completed bar.
    std::size_t lastBarSymbolsBefore = lastBar.symbols;
    bool firstColumn = true;
    std::uint8_t done = 0;
    std::vector<int> column;
    const bool commonTime = false;
    auto findVoice = [&](int slot) -> const VoiceRef& {
        for (const VoiceRef& v : voices)
            if (v.slot == slot) return v;
        return voices.front();
    };

    while (!voices.empty()) {
        takeSnapshot(beforeColumn);

        // 10.2 Cue time signatures.
        if (!rescore) {
            if (firstSystem && firstColumn && pickup > 0) {
                std::int32_t n = 0, d = 0;
                reduceTickFraction(pickup, st.denominator, n, d);
                for (int staff = 0; staff < staffCount; ++staff) {
                    double x = largestX(), end = 0;
                    placeTimeSignature(target(staff), x, end, n, d, commonTime, true, true);
                }
                pending = 1;
            } else if (pending != 0 && bars > 0) {
                bool atBarStart = true;
                for (const VoiceRef& v : voices) {
                    if (st.tickPosition[static_cast<std::size_t>(v.slot)] != 0) atBarStart = false;
                    const VoiceEvent ev = currentEvent(st, v);
                    if (ev.entry != nullptr && ev.entry->tupletActual != ev.entry->tupletNormal &&
                        (ev.entry->tupletPosition == 1 || ev.entry->tupletPosition == 2))
                        atBarStart = false;
                }
                if (atBarStart) {
                    for (int staff = 0; staff < staffCount; ++staff) {
                        double x = largestX(), end = 0;
                        placeTimeSignature(target(staff), x, end, st.numerator, st.denominator, commonTime, true,
                                           false);
                    }
                    pending = 0;
                }
            }
        }
        firstColumn = false;

        // 10.3 The column.
        double colX = 0, colEnd = 0;
        findEarliestVoices(st, symbolEnds, column, &colX, &colEnd);
        // Columns follow one another in time: a voice whose next event comes
        // after the columns other voices placed meanwhile goes to their
        // right, so that the page order of the heads is their order in time.
        colX = std::max(colX, st.lastColumnEnd);
        // 10.4 Room for accidentals.
        for (int slot : column) {
            const VoiceRef& v = findVoice(slot);
            const std::size_t i = static_cast<std::size_t>(slot);
            if (st.systemValues[i][kSystemOwedRest] > 0) continue;
            const VoiceEvent ev = currentEvent(st, v);
            if (ev.kind != EventKind::Note) continue;
            const TrackRecord& tr = trackRecord(v.track);
            const std::vector<std::uint32_t> members = chordMembers(tr, ev.note, rescore);
            double room = 0.0;
            if (rescore) {
                NoteHeadFields head;
                if (readNoteHead(*ev.entry, head)) {
                    if (head.accidental >= 1 && head.accidental <= 4) room = 3.8;
                    else if (head.accidental >= 5) room = 5.3;
                }
            } else {
                const ClefChoice& c = staffChoice(v.scoreStaff);
                const auto& table = accidentals[static_cast<std::size_t>(v.scoreStaff)];
                std::vector<std::pair<int, int>> needing;  // position, accidental
                for (std::uint32_t m : members) {
                    const NoteRecord& mn = tr.notes[m];
                    const int pitch = (mn.chordEntryCount > 0 ? mn.chordEntries[0].pitch : 0) + in.transpositions[v.track];
                    const int pos = diatonicStepForPitch(pitch, staffKey(v.scoreStaff), c.clef, c.shift);
                    const int needed = accidentalForPitch(pitch, staffKey(v.scoreStaff));
                    if (needed != table[static_cast<std::size_t>(pos & 31)]) needing.emplace_back(pos, needed);
                }
                for (const auto& [pos, acc] : needing) {
                    bool near = false;
                    for (const auto& [other, acc2] : needing)
                        if (&other != &pos && std::abs(other - pos) <= 3 && !(other == pos && acc2 == acc)) near = true;
                    const bool isDouble = std::abs(acc) == 2;
                    room = std::max(room, isDouble ? (near ? 6.8 : 5.3) : (near ? 5.3 : 3.8));
                }
            }
            colX = std::max(colX, std::max(symbolEnds[i], st.lastColumnEnd) + room);
        }

        // 10.5 Each voice of the column.
        std::vector<bool> finished(column.size(), false);
        double reached = colX;
        double columnEnd = colX;
        for (std::size_t k = 0; k < column.size(); ++k) {
            const VoiceRef& v = findVoice(column[k]);
            const std::size_t i = static_cast<std::size_t>(v.slot);
            const SymbolTarget w = target(v.scoreStaff);
            std::int32_t& owed = st.systemValues[i][kSystemOwedRest];
            const bool atBarStart = st.tickPosition[i] == 0;
            if (owed > 0) {
                NoteValueEntry rest{};
                const std::uint32_t ticks = noteValueForSpan(rest, static_cast<std::uint32_t>(st.tickPosition[i]),
                                                             static_cast<std::uint32_t>(owed),
                                                             st.numerator,
                                                             7 - log2Of(std::max(st.denominator, 1)));
                double x = std::max(st.x[i], colX);
                double ce = colX;
                placeNoteSymbol(w, v.voice, x, symbolEnds[i], colX, ce, rest, false, false, factor, rescore);
                st.x[i] = x;
                columnEnd = std::max(columnEnd, ce);
                owed -= static_cast<std::int32_t>(ticks);
                st.tickPosition[i] += static_cast<std::int32_t>(ticks);
                reached = std::max(reached, st.x[i]);
                continue;
            }
            const VoiceEvent ev = currentEvent(st, v);
            if (ev.kind == EventKind::OutOfNotes) {
                st.tickPosition[i] += barLength;
                finished[k] = true;
                if (atBarStart) resting[i] = true;
                continue;
            }
            if (ev.kind == EventKind::BarRest) {
                st.tickPosition[i] += barLength;
                if (atBarStart) resting[i] = true;
                consumeEvent(st, v, ev);
                continue;
            }
            const TrackRecord& tr = trackRecord(v.track);
            if (ev.kind == EventKind::Note && !rescore && st.firstListIndex[i] == 0) {
                ClefChoice& choice = staffChoice(v.scoreStaff);
                const ClefAndShift c =
                    findClefChangePoint(choice, staffKey(v.scoreStaff), tr, v.staff, in.transpositions[v.track], ev.note);
                if (c.clef >= 1 && c.clef <= 11 &&
                    staffPositionForPitch(1, staffKey(v.scoreStaff), c.clef, c.shift) !=
                        staffPositionForPitch(1, staffKey(v.scoreStaff), choice.clef, choice.shift)) {
                    choice.clef = c.clef;
                    choice.shift = c.shift;
                    double x = std::max(st.x[i], colX);
                    placeClefSymbol(w, x, symbolEnds[i], c.clef, c.shift, false);
                    st.x[i] = x;
                    colX = std::max(colX, symbolEnds[i]);
                }
            }
            if (ev.kind == EventKind::Note) {
                const ClefChoice& choice = staffChoice(v.scoreStaff);
                ColumnPlacement where;
                where.context = emit ? ctx : nullptr;
                where.staff = emit ? &staves[v.scoreStaff] : nullptr;
                where.scoreStaff = v.scoreStaff;
                where.track = v.track;
                where.systemLeftDots = emit ? staves[0].xLeft : 0.0;
                where.staffHeightMm = conv.staffHeight;
                where.factor = factor;
                where.rescore = rescore;
                where.clef = choice.clef;
                where.shift = choice.shift;
                where.key = staffKey(v.scoreStaff);
                where.transposition = in.transpositions[v.track];
                where.onsetBar = st.barCounter;
                where.onsetTick = st.tickPosition[i] + st.tupletTicks[i];
                VoiceColumnState vc;
                vc.x = st.x[i];
                vc.symbolEnd = symbolEnds[i];
                vc.systemValues = st.systemValues[i];
                double ce = colX;
                placeVoiceColumn(where, vc, colX, ce, ev.note, st.firstListIndex[i],
                                 accidentals[static_cast<std::size_t>(v.scoreStaff)]);
                st.x[i] = vc.x;
                symbolEnds[i] = vc.symbolEnd;
                st.systemValues[i] = vc.systemValues;
                columnEnd = std::max(columnEnd, ce);
            } else {
                double x = st.x[i];
                double ce = colX;
                placeNoteSymbol(w, v.voice, x, symbolEnds[i], colX, ce, *ev.entry, false, false, factor, rescore);
                st.x[i] = x;
                columnEnd = std::max(columnEnd, ce);
            }
            st.tickPosition[i] += static_cast<std::int32_t>(scoreEventTicks(*ev.entry, true));
            const bool inTuplet = ev.entry->tupletActual != ev.entry->tupletNormal && ev.entry->tupletActual >= 1 &&
                                  ev.entry->tupletPosition != 2;
            st.tupletTicks[i] = inTuplet ? st.tupletTicks[i] + static_cast<std::int32_t>(scoreEventTicks(*ev.entry, false)) : 0;
            consumeEvent(st, v, ev);
            reached = std::max(reached, st.x[i]);
        }
        // 10.6 The column's voices move on together.
        for (int slot : column) reached = std::max(reached, st.x[static_cast<std::size_t>(slot)]);
        for (int slot : column) st.x[static_cast<std::size_t>(slot)] = reached;
        st.lastColumnEnd = std::max(st.lastColumnEnd, columnEnd);

        bool barComplete = true;
        for (const VoiceRef& v : voices)
            if (st.tickPosition[static_cast<std::size_t>(v.slot)] < barLength) barComplete = false;
        const bool allOut = barComplete && allOutOfNotes();

        // 10.7 Whole-bar rests.
        if (barComplete && !allOut) {
            std::vector<int> restingVoices;
            for (const VoiceRef& v : voices)
                if (resting[static_cast<std::size_t>(v.slot)]) restingVoices.push_back(v.slot);
            if (!restingVoices.empty() && restingVoices.size() == voices.size()) {
                NoteValueEntry whole{};
                whole.valueCode = 7;
                whole.tupletNormal = whole.tupletActual = 1;
                const double room = 3.25 + 2 * durationSpacing(whole, factor);
                for (const VoiceRef& v : voices) {
                    const std::size_t i = static_cast<std::size_t>(v.slot);
                    st.x[i] = std::max(st.x[i], symbolEnds[i] + room);
                }
            }
            std::set<int> stavesWithBarRest;
            for (int slot : restingVoices) {
                const VoiceRef& v = findVoice(slot);
                const std::size_t i = static_cast<std::size_t>(slot);
                // A bar rest stands for the whole bar of its staff: a voice
                // that is silent beside another voice's notes on the same
                // staff gets none, since readers of the staff take a bar rest
                // as the bar's end for every voice of the staff. For the same
                // reason a staff whose voices all rest gets one bar rest, in
                // its first voice, as a musician writes it, not one per voice
                // drawn over each other.
                bool staffSilent = true;
                for (const VoiceRef& other : voices)
                    if (other.scoreStaff == v.scoreStaff && !resting[static_cast<std::size_t>(other.slot)])
                        staffSilent = false;
                if (!staffSilent || !stavesWithBarRest.insert(v.scoreStaff).second) continue;
                double x = ((lastBar.state.x[i] - 3) + st.x[i]) / 2 - 1.625;
                double ce = 0;
                NoteValueEntry whole{};
                whole.valueCode = 7;
                placeNoteSymbol(target(v.scoreStaff), v.voice, x, symbolEnds[i], x, ce, whole, true, false, factor,
                                rescore);
            }
        }

        // 10.8 The end of the line.
        if (largestX() >= right) {
            if (bars > 0) {
                restore(lastBar);
                if (ctx != nullptr) ctx->symbols.resize(lastBarSymbolsBefore);
                const bool end = allOutOfNotes();
                placeBarlines(right - 1, end ? kFinalBarCode : st.barCode(st.barCounter - 1));
                done = end ? 1 : 0;
                break;
            }
            // No bar fits: the bar is split here, unless this was the line's
            // first column, which stays so that the layout moves on.
            bool placedBefore = false;
            for (const VoiceRef& v : voices)
                if (beforeColumn.state.tickPosition[static_cast<std::size_t>(v.slot)] !=
                        lastBar.state.tickPosition[static_cast<std::size_t>(v.slot)] ||
                    beforeColumn.state.noteCursor[static_cast<std::size_t>(v.slot)] !=
                        lastBar.state.noteCursor[static_cast<std::size_t>(v.slot)] ||
                    beforeColumn.state.firstListIndex[static_cast<std::size_t>(v.slot)] !=
                        lastBar.state.firstListIndex[static_cast<std::size_t>(v.slot)] ||
                    beforeColumn.state.secondListIndex[static_cast<std::size_t>(v.slot)] !=
                        lastBar.state.secondListIndex[static_cast<std::size_t>(v.slot)])
                    placedBefore = true;
            if (placedBefore) restore(beforeColumn);
            break;
        }

        // 10.9-10.10 Barlines.
        if (barComplete) {
            lastBarSymbolsBefore = ctx != nullptr ? ctx->symbols.size() : 0;
            const int code = allOut ? kFinalBarCode : st.barCode(st.barCounter);
            placeBarlines(largestX(), code);
            for (const VoiceRef& v : voices) {
                st.tickPosition[static_cast<std::size_t>(v.slot)] = 0;
                st.tupletTicks[static_cast<std::size_t>(v.slot)] = 0;
            }
            ++st.barCounter;
            ++bars;
            resting.fill(false);
            for (int staff = 0; staff < staffCount; ++staff) refillAccidentals(staff);
            alignAll();
            if (allOut) {
                done = 1;
                break;
            }
            takeSnapshot(lastBar);
        }
    }
    if (voices.empty()) done = 1;
    slack = right - largestX();
    return done;
}

}  // namespace cx
