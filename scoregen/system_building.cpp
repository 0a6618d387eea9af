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
                                int denominator, bool commonTimeSymbols, bool cue) {
    if (where.context != nullptr && where.context->symbols.size() + 1 > kMaxPlacedSymbols - 1) return 0;
    const std::string top = std::to_string(numerator);
    const std::string bottom = std::to_string(denominator);
    const std::uint32_t value = cue ? kTimeSignatureCueValue : 0;
    const double start = x;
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
    // A cue signature is shown on screen only, but it takes its room as a
    // real one does, so that it is not drawn over the notes after it.
    symbolEnd = start + 3.0 * static_cast<double>(digits);
    x = symbolEnd + 3;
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
            for (std::int32_t d : placeEventChordRecords(*where.context, s->leftX, *where.staff, entry))
                addSymbolAttachment(*s, kAttachmentChordRecord, d);
        }
    }
    symbolEnd = end;
    columnEnd = std::max(columnEnd, end);
    x = std::max(end + durationSpacing(entry, factor), end + entry.dots * 1.75);
    if (afterTie) x += 3;
    return 1;
}

int findEarliestVoices(const LayoutInputs& in, const LayoutState& state,
                       const std::array<double, kLayoutVoiceSlots>& symbolEnds, std::vector<int>& list,
                       double* largestX, double* largestEnd) {
    list.clear();
    std::int32_t best = 0;
    forEachLayoutVoice(in.tracks, in.conversion, [&](std::uint32_t, int, int, int slot) {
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
VoiceEvent currentEvent(const LayoutInputs& in, LayoutState& st, const VoiceRef& v) {
    const TrackRecord& tr = in.track(v.track);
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

// Lays out one system. The builder holds what the steps share: the voices
// laid out, each voice's x and symbol end, the accidentals in force per staff,
// and the snapshots that the end of the line goes back to.
class SystemBuilder {
public:
    SystemBuilder(LayoutState& st, const LayoutInputs& in, std::uint8_t& pending, PlacementContext* ctx,
                  const StaffGeometry* staves, double factor, int& bars)
        : st_(st), in_(in), pending_(pending), ctx_(ctx), staves_(staves), factor_(factor), bars_(bars),
          conv_(in.conversion), rescore_(conv_.keepRhythmFlag), emit_(ctx != nullptr && staves != nullptr) {
        bars_ = 0;
        forEachLayoutVoice(in_.tracks, conv_, [&](std::uint32_t t, int s, int v, int slot) {
            voices_.push_back(VoiceRef{t, s, v, slot, conv_.firstStaff[t] + s});
        });
        staffCount_ = static_cast<int>(std::min<std::uint32_t>(conv_.totalStaves, kLayoutStaffSlots));
    }

    std::uint8_t build(double width, double& slack) {
        startLine(width);
        placeHeader();
        firstSystem_ = isFirstSystem();
        if (firstSystem_ && !rescore_ && !voices_.empty()) findPickup();
        placeOpeningTimeSignature();
        walkColumns();
        if (voices_.empty()) done_ = 1;
        slack = right_ - largestX();
        return done_;
    }

private:
    // Everything a snapshot restores.
    struct Snapshot {
        LayoutState state;
        std::uint8_t pending = 0;
        std::array<double, kLayoutVoiceSlots> symbolEnds{};
        std::vector<std::array<int, 32>> accidentals;
        std::array<bool, kLayoutVoiceSlots> resting{};
        std::size_t symbols = 0, notes = 0, slurs = 0, hairpins = 0, texts = 0, blocks = 0, diagrams = 0;
    };

    // How far the voices of one column reached: the largest x after their
    // symbols, and the right edge of the column.
    struct ColumnReach {
        double reached = 0.0;
        double end = 0.0;
    };

    static std::size_t at(int slot) { return static_cast<std::size_t>(slot); }

    SymbolTarget target(int scoreStaff) const {
        SymbolTarget w;
        if (emit_) {
            w.context = ctx_;
            w.staff = &staves_[scoreStaff];
            w.systemLeftDots = staves_[0].xLeft;
        }
        w.scoreStaff = scoreStaff;
        w.staffHeightMm = conv_.staffHeight;
        return w;
    }

    ClefChoice& staffChoice(int scoreStaff) {
        return st_.clefs[static_cast<std::size_t>(std::clamp(scoreStaff, 0, kLayoutStaffSlots - 1))];
    }

    int staffKey(int scoreStaff) const {
        return st_.keys[static_cast<std::size_t>(std::clamp(scoreStaff, 0, kLayoutStaffSlots - 1))];
    }

    void refillAccidentals(int scoreStaff) {
        const ClefChoice& c = staffChoice(scoreStaff);
        const int key = staffKey(scoreStaff);
        auto& table = accidentals_[static_cast<std::size_t>(scoreStaff)];
        table.fill(0);
        fillKeySignatureAccidentals(table, key > 0, std::abs(key), c.clef - 1);
    }

    // Every voice continues from the largest x and symbol end among them.
    void alignAll() {
        double x = 0, end = 0;
        for (const VoiceRef& v : voices_) {
            x = std::max(x, st_.x[at(v.slot)]);
            end = std::max(end, symbolEnds_[at(v.slot)]);
        }
        for (const VoiceRef& v : voices_) {
            st_.x[at(v.slot)] = x;
            symbolEnds_[at(v.slot)] = end;
        }
    }

    // Every voice of the staff continues from x and end.
    void setStaffPosition(int staff, double x, double end) {
        for (const VoiceRef& v : voices_)
            if (v.scoreStaff == staff) {
                st_.x[at(v.slot)] = x;
                symbolEnds_[at(v.slot)] = end;
            }
    }

    double largestX() const {
        double x = 0;
        for (const VoiceRef& v : voices_) x = std::max(x, st_.x[at(v.slot)]);
        return x;
    }

    const VoiceRef& findVoice(int slot) const {
        for (const VoiceRef& v : voices_)
            if (v.slot == slot) return v;
        return voices_.front();
    }

    bool allOutOfNotes() {
        for (const VoiceRef& v : voices_)
            if (currentEvent(in_, st_, v).kind != EventKind::OutOfNotes) return false;
        return true;
    }

    void takeSnapshot(Snapshot& s) const {
        s.state = st_;
        s.pending = pending_;
        s.symbolEnds = symbolEnds_;
        s.accidentals = accidentals_;
        s.resting = resting_;
        if (ctx_ != nullptr) {
            s.symbols = ctx_->symbols.size();
            s.notes = ctx_->notes.size();
            s.slurs = ctx_->slurs.size();
            s.hairpins = ctx_->hairpins.size();
            s.texts = ctx_->texts.size();
            s.blocks = ctx_->blocks.size();
            s.diagrams = ctx_->diagrams.size();
        }
    }

    void restore(const Snapshot& s) {
        st_ = s.state;
        barLength_ = barLengthOf(st_);
        pending_ = s.pending;
        symbolEnds_ = s.symbolEnds;
        accidentals_ = s.accidentals;
        resting_ = s.resting;
        if (ctx_ != nullptr) {
            ctx_->symbols.resize(s.symbols);
            ctx_->notes.resize(s.notes);
            ctx_->slurs.resize(s.slurs);
            ctx_->hairpins.resize(s.hairpins);
            ctx_->texts.resize(s.texts);
            ctx_->blocks.resize(s.blocks);
            ctx_->diagrams.resize(s.diagrams);
        }
    }

    // Clears the per-system values, puts every voice at the left edge and
    // takes the bar length from the time signature.
    void startLine(double width) {
        for (auto& values : st_.systemValues) values = {};
        st_.tupletTicks = {};
        st_.lastColumnEnd = 0.0;
        x0_ = emit_ ? staves_[0].xLeft * 25.4 / 300.0 : 0.0;
        right_ = x0_ + width;
        for (const VoiceRef& v : voices_) {
            st_.x[at(v.slot)] = x0_ + 2;
            symbolEnds_[at(v.slot)] = x0_ + 2;
        }
        accidentals_.assign(static_cast<std::size_t>(std::max(staffCount_, 1)), {});
        barLength_ = barLengthOf(st_);
    }

    // The bar length in ticks of the state's time signature, or of the bar
    // under way when it is written shorter or longer.
    static std::int32_t barLengthOf(const LayoutState& st) {
        return st.barTicks > 0 ? st.barTicks : metreLengthOf(st);
    }
    static std::int32_t metreLengthOf(const LayoutState& st) {
        return static_cast<std::int32_t>(
            std::lround(static_cast<double>(st.numerator) / std::max(st.denominator, 1) * kTicksPerWhole));
    }

    // The clef (changed to the one the staff's first notes want) and the key
    // signature of every staff; the voices continue after the widest.
    void placeHeader() {
        double lineX = x0_ + 2, lineEnd = x0_ + 2;
        for (int staff = 0; staff < staffCount_; ++staff) {
            const std::uint32_t t = conv_.staffToTrack[static_cast<std::size_t>(staff)];
            const int s = staff - conv_.firstStaff[t];
            ClefChoice& choice = staffChoice(staff);
            if (!rescore_) {
                const ClefAndShift c = findClefChangePoint(choice, staffKey(staff), in_.track(t), s,
                                                           in_.transpositions[t], st_.noteCursor[at(voiceSlot(t, s, 0))]);
                if (c.clef != 0) {
                    choice.clef = c.clef;
                    choice.shift = c.shift;
                }
            }
            if (choice.clef < 1 || choice.clef > 11) choice.clef = kClefTrebleCode, choice.shift = 0;
            double x = x0_ + 2, end = x0_ + 2;
            const SymbolTarget w = target(staff);
            placeClefSymbol(w, x, end, choice.clef, choice.shift, true);
            placeKeySignature(w, x, end, staffKey(staff));
            refillAccidentals(staff);
            lineX = std::max(lineX, x);
            lineEnd = std::max(lineEnd, end);
        }
        for (const VoiceRef& v : voices_) {
            st_.x[at(v.slot)] = lineX;
            symbolEnds_[at(v.slot)] = lineEnd;
        }
    }

    // The system is the piece's first when every voice still stands at the
    // start of its music.
    bool isFirstSystem() const {
        for (const VoiceRef& v : voices_) {
            const std::size_t i = at(v.slot);
            if (st_.noteCursor[i] != in_.startCursors[i] || st_.firstListIndex[i] != 0 ||
                st_.secondListIndex[i] != 0 || st_.restBarsPlaced[i] != 0)
                return false;
        }
        return true;
    }

    // The pickup bar: the rests that lead into each voice's first note are
    // taken together as a bar that begins part-way; the voices start at the
    // pickup's place in the bar and any rest a voice is owed is placed first.
    void findPickup() {
        struct LeadIn {
            std::int32_t leadIn = 0;
            std::int32_t sum = 0;
            bool barRest = false;
            std::uint32_t consumed = 0;
        };
        std::vector<LeadIn> leads(voices_.size());
        bool exact = true;
        bool firstVoice = true;
        for (std::size_t k = 0; k < voices_.size(); ++k) {
            const VoiceRef& v = voices_[k];
            LeadIn& l = leads[k];
            const TrackRecord& tr = in_.track(v.track);
            const std::size_t i = at(v.slot);
            if (st_.noteCursor[i] < tr.noteCount) {
                const NoteRecord& note = tr.notes[st_.noteCursor[i]];
                const std::uint32_t extra =
                    static_cast<std::uint32_t>(std::clamp(note.extraNoteValueCount, 0, kMaxExtraNoteValues));
                for (std::uint32_t r = st_.secondListIndex[i]; r < extra; ++r) {
                    const NoteValueEntry& e = note.extraNoteValues[r];
                    if (e.tupletActual != e.tupletNormal && e.tupletActual >= 1) break;
                    // Rests of a bar before the note's (a bar of silence
                    // written at its length) lead into no pick-up.
                    const bool barBefore = note.noteValueCount > 0 && e.bar != note.noteValues[0].bar;
                    if (e.beamOrBars > 0 || barBefore) {
                        l.barRest = true;
                        l.sum = 0;
                        break;
                    }
                    l.sum += static_cast<std::int32_t>(scoreEventTicks(e, true));
                    ++l.consumed;
                }
                l.leadIn = (l.barRest || l.sum == 0 || l.sum == barLength_) ? 0 : barLength_ - l.sum;
                if (l.leadIn > 0 && note.noteValueCount > 0 &&
                    l.sum + static_cast<std::int32_t>(scoreEventTicks(note.noteValues[0], true)) != barLength_)
                    exact = false;
            }
            if (firstVoice) {
                pickup_ = l.leadIn;
                firstVoice = false;
            } else if (l.leadIn > pickup_ && pickup_ != 0) {
                pickup_ = l.leadIn;
            } else if (l.leadIn == 0 && !l.barRest) {
                pickup_ = 0;
            }
        }
        const std::int32_t beat = barLength_ / beatsOf(st_.numerator, st_.denominator);
        if (pickup_ > 0 && !exact && beat > 0 && pickup_ % beat != 0) pickup_ = (pickup_ / beat + 1) * beat;
        if (pickup_ >= barLength_) pickup_ = 0;
        if (pickup_ < 0) pickup_ = 0;
        if (pickup_ <= 0) return;
        for (std::size_t k = 0; k < voices_.size(); ++k) {
            const std::size_t i = at(voices_[k].slot);
            st_.secondListIndex[i] += leads[k].consumed;
            if (leads[k].barRest) {
                st_.tickPosition[i] = 0;
            } else {
                st_.tickPosition[i] = barLength_ - pickup_;
                st_.systemValues[i][kSystemOwedRest] = std::max(0, pickup_ - leads[k].leadIn);
            }
        }
    }

    // The time signature on every staff at the start of the piece; in a
    // Rescore the one the old score showed there (none when it showed none).
    void placeOpeningTimeSignature() {
        for (const VoiceRef& v : voices_) st_.x[at(v.slot)] += 2;
        if (firstSystem_ && (!rescore_ || opensWithShownTimeSignature())) {
            for (int staff = 0; staff < staffCount_; ++staff) {
                const VoiceRef* first = nullptr;
                for (const VoiceRef& v : voices_)
                    if (v.scoreStaff == staff) {
                        first = &v;
                        break;
                    }
                if (first == nullptr) continue;
                double x = st_.x[at(first->slot)];
                double end = symbolEnds_[at(first->slot)];
                placeTimeSignature(target(staff), x, end, st_.numerator, st_.denominator, st_.commonTimeSymbols, false);
                setStaffPosition(staff, x, end);
            }
            alignAll();
        }
        alignAll();
    }

    // Places column after column until the line is full or the music ends;
    // a barline follows each column that completes the bar in every voice.
    void walkColumns() {
        takeSnapshot(lastBar_);
        lastBarSymbolsBefore_ = lastBar_.symbols;
        bool firstColumn = true;
        while (!voices_.empty()) {
            takeSnapshot(beforeColumn_);
            if (!rescore_) {
                noteVoiceBars();
                placeCueTimeSignatures(firstColumn);
            } else {
                placeEventTimeSignature();
            }
            firstColumn = false;

            const double colX = findColumnStart();
            const ColumnReach reach = placeColumnVoices(colX);
            // The column's voices move on together.
            double reached = reach.reached;
            for (int slot : column_) reached = std::max(reached, st_.x[at(slot)]);
            for (int slot : column_) st_.x[at(slot)] = reached;
            st_.lastColumnEnd = std::max(st_.lastColumnEnd, reach.end);

            bool barComplete = true;
            for (const VoiceRef& v : voices_)
                if (st_.tickPosition[at(v.slot)] < barLength_) barComplete = false;
            const bool allOut = barComplete && allOutOfNotes();

            if (barComplete && !allOut) placeWholeBarRests();
            if (largestX() >= right_) {
                endLineAtLastBar();
                break;
            }
            if (barComplete && closeBar(allOut)) break;
        }
    }

    // A cue time signature before the first column when the piece begins
    // with a pickup (the pickup's own length), or at the first bar start
    // after a change of time signature is pending: after the pickup's bar,
    // also when that bar ended the first system and the next bar starts the
    // following one.
    void placeCueTimeSignatures(bool firstColumn) {
        if (firstSystem_ && firstColumn && pickup_ > 0) {
            std::int32_t n = 0, d = 0;
            reduceTickFraction(pickup_, st_.denominator, n, d);
            placeTimeSignatureAcross(n, d, true);
            pending_ = 1;
            return;
        }
        bool atBarStart = true;
        for (const VoiceRef& v : voices_) {
            if (st_.tickPosition[at(v.slot)] != 0) atBarStart = false;
            const VoiceEvent ev = currentEvent(in_, st_, v);
            if (ev.entry != nullptr && ev.entry->tupletActual != ev.entry->tupletNormal &&
                (ev.entry->tupletPosition == 1 || ev.entry->tupletPosition == 2))
                atBarStart = false;
        }
        if (!atBarStart) return;
        // A bar written shorter or longer than the metre (time was cut from
        // it) takes its own length, marked by a cue time signature of it;
        // the metre's comes back, as a cue, at the next bar of the metre.
        const std::int32_t written = upcomingWrittenBar();
        if (written > 0 && written != metreLengthOf(st_)) {
            st_.barTicks = written;
            barLength_ = barLengthOf(st_);
            std::int32_t n = 0, d = 0;
            reduceTickFraction(written, st_.denominator, n, d);
            placeTimeSignatureAcross(n, d, true);
            pending_ = 1;
            return;
        }
        if (pending_ == 0 || (firstSystem_ && bars_ <= 0)) return;
        placeTimeSignatureAcross(st_.numerator, st_.denominator, true);
        pending_ = 0;
    }

    // At the start of a bar, the bar of its track each voice begins: a
    // voice whose next event lies in a later bar of its track has no more of
    // this one (its track's bar was written shorter than the score's).
    void noteVoiceBars() {
        for (const VoiceRef& v : voices_)
            if (st_.tickPosition[at(v.slot)] != 0) return;
        for (const VoiceRef& v : voices_) st_.voiceBar[at(v.slot)] = eventBar(v, currentEvent(in_, st_, v));
    }
    std::uint32_t eventBar(const VoiceRef& v, const VoiceEvent& ev) const {
        if (ev.entry == nullptr) return kNoVoiceBar;
        return ev.entry->bar + (ev.kind == EventKind::BarRest ? st_.restBarsPlaced[at(v.slot)] : 0u);
    }

    // The written length of the bar the voices stand at the start of, when
    // every voice with music in it tells the same (its track's bar of that
    // index); 0 otherwise.
    std::int32_t upcomingWrittenBar() {
        std::int32_t written = -1;
        for (const VoiceRef& v : voices_) {
            const VoiceEvent ev = currentEvent(in_, st_, v);
            if (ev.entry == nullptr) continue;
            const std::uint32_t bar =
                ev.entry->bar + (ev.kind == EventKind::BarRest ? st_.restBarsPlaced[at(v.slot)] : 0u);
            const std::vector<std::int32_t>& bars = in_.writtenBars[std::min<std::size_t>(v.track, kLayoutTrackSlots - 1)];
            const std::int32_t ticks = bar < bars.size() ? bars[bar] : 0;
            if (written >= 0 && ticks != written) return 0;
            written = ticks;
        }
        return std::max(written, 0);
    }

    // A time signature on every staff at the furthest voice; the voices
    // continue after it.
    void placeTimeSignatureAcross(int numerator, int denominator, bool cue) {
        const double from = largestX();
        for (int staff = 0; staff < staffCount_; ++staff) {
            double x = from, end = 0;
            placeTimeSignature(target(staff), x, end, numerator, denominator, st_.commonTimeSymbols, cue);
            setStaffPosition(staff, x, end);
        }
        alignAll();
    }

    // The last time-signature record (markers aside) among the symbol bytes
    // of a voice's next event in a Rescore; null when it has none. With
    // shownOnly, hidden ones are passed over.
    const std::uint8_t* eventTimeSignature(const VoiceRef& v, bool shownOnly) {
        const VoiceEvent ev = currentEvent(in_, st_, v);
        if (ev.entry == nullptr || ev.entry->symbolBytes == nullptr) return nullptr;
        const std::uint8_t* found = nullptr;
        for (RecordWalker w({ev.entry->symbolBytes, ev.entry->symbolByteCount}, in_.model.scoreFileVersion); !w.atEnd();
             w.next()) {
            const std::uint8_t* r = w.record();
            if (recordKind(r) == SymbolKind::TimeSignature && w.length() >= 2 && !timeIsMarker(r) &&
                !(shownOnly && timeHidden(r)))
                found = r;
        }
        return found;
    }

    bool opensWithShownTimeSignature() {
        for (const VoiceRef& v : voices_)
            if (eventTimeSignature(v, true) != nullptr) return true;
        return false;
    }

    // In a Rescore, a time signature the old score had at the start of this
    // bar: when it differs from the one in force it takes over the bar
    // length and stands on every staff (as a cue when it was hidden).
    void placeEventTimeSignature() {
        const std::uint8_t* change = nullptr;
        for (const VoiceRef& v : voices_) {
            if (st_.tickPosition[at(v.slot)] != 0) return;
            if (const std::uint8_t* r = eventTimeSignature(v, false)) change = r;
        }
        if (change == nullptr) return;
        const int numerator = std::max(timeNumerator(change), 1);
        const int denominator = 1 << (7 - timeDenominatorCode(change));
        if (numerator == st_.numerator && denominator == st_.denominator) return;
        st_.numerator = numerator;
        st_.denominator = denominator;
        st_.commonTimeSymbols = timeCommonSymbol(change);
        barLength_ = barLengthOf(st_);
        placeTimeSignatureAcross(numerator, denominator, timeHidden(change));
    }

    // In a Rescore, the clef and key the old score changed to before this
    // event, placed before it on its staff when they differ from the ones in
    // force; the column then starts after them.
    void placeEventClefAndKey(const VoiceRef& v, const VoiceEvent& ev, double& colX) {
        if (ev.entry == nullptr || ev.entry->symbolBytes == nullptr) return;
        const std::uint8_t* clef = nullptr;
        int key = 999;
        for (RecordWalker w({ev.entry->symbolBytes, ev.entry->symbolByteCount}, in_.model.scoreFileVersion); !w.atEnd();
             w.next()) {
            const std::uint8_t* r = w.record();
            if (recordKind(r) == SymbolKind::Clef && w.length() >= 2) clef = r;
            else if (recordKind(r) == SymbolKind::KeySignature && !keyHidden(r[0])) key = keySignedCount(r[0]);
        }
        const std::size_t i = at(v.slot);
        ClefChoice& choice = staffChoice(v.scoreStaff);
        if (clef != nullptr && (clefType(clef) + 1 != choice.clef || clefOctave(clef) != choice.shift)) {
            choice.clef = clefType(clef) + 1;
            choice.shift = clefOctave(clef);
            double x = std::max(st_.x[i], colX);
            placeClefSymbol(target(v.scoreStaff), x, symbolEnds_[i], choice.clef, choice.shift, false);
            st_.x[i] = x;
            colX = std::max(colX, symbolEnds_[i]);
        }
        if (key != 999 && key != staffKey(v.scoreStaff)) {
            st_.keys[static_cast<std::size_t>(std::clamp(v.scoreStaff, 0, kLayoutStaffSlots - 1))] = key;
            double x = std::max(st_.x[i], colX);
            placeKeySignature(target(v.scoreStaff), x, symbolEnds_[i], key);
            st_.x[i] = x;
            colX = std::max(colX, symbolEnds_[i]);
            refillAccidentals(v.scoreStaff);
        }
    }

    // The voices whose next event comes earliest form the column; it starts
    // where they all may start, after the columns placed before and with room
    // for the accidentals its chords need.
    double findColumnStart() {
        double colX = 0, colEnd = 0;
        findEarliestVoices(in_, st_, symbolEnds_, column_, &colX, &colEnd);
        // Columns follow one another in time: a voice whose next event comes
        // after the columns other voices placed meanwhile goes to their
        // right, so that the page order of the heads is their order in time.
        colX = std::max(colX, st_.lastColumnEnd);
        for (int slot : column_) {
            const std::size_t i = at(slot);
            if (st_.systemValues[i][kSystemOwedRest] > 0) continue;
            const VoiceRef& v = findVoice(slot);
            const VoiceEvent ev = currentEvent(in_, st_, v);
            if (ev.kind != EventKind::Note) continue;
            colX = std::max(colX, std::max(symbolEnds_[i], st_.lastColumnEnd) + accidentalRoom(v, ev));
        }
        return colX;
    }

    // The room left of a chord for its accidentals: wider for a double
    // accidental and for accidentals that stand close together.
    double accidentalRoom(const VoiceRef& v, const VoiceEvent& ev) {
        const TrackRecord& tr = in_.track(v.track);
        const std::vector<std::uint32_t> members = chordMembers(tr, ev.note, rescore_);
        double room = 0.0;
        if (rescore_) {
            NoteHeadFields head;
            if (readNoteHead(*ev.entry, head)) {
                if (head.accidental >= 1 && head.accidental <= 4) room = 3.8;
                else if (head.accidental >= 5) room = 5.3;
            }
            return room;
        }
        const ClefChoice& c = staffChoice(v.scoreStaff);
        const auto& table = accidentals_[static_cast<std::size_t>(v.scoreStaff)];
        std::vector<std::pair<int, int>> needing;  // position, accidental
        const int transposition = in_.transpositions[v.track];
        const std::vector<int> together = pitchesStartingTogether(tr, ev.note, members, transposition);
        for (std::uint32_t m : members) {
            const NoteRecord& mn = tr.notes[m];
            const int pitch = (mn.chordEntryCount > 0 ? mn.chordEntries[0].pitch : 0) + transposition;
            const WrittenPitch written = spellPitchAmong(pitch, together, staffKey(v.scoreStaff), c.clef, c.shift);
            const int pos = foldStaffPosition(written.position);
            const int needed = written.alteration;
            if (needed != table[static_cast<std::size_t>(pos & 31)]) needing.emplace_back(pos, needed);
        }
        for (const auto& [pos, acc] : needing) {
            bool near = false;
            for (const auto& [other, acc2] : needing)
                if (&other != &pos && std::abs(other - pos) <= 3 && !(other == pos && acc2 == acc)) near = true;
            const bool isDouble = std::abs(acc) == 2;
            room = std::max(room, isDouble ? (near ? 6.8 : 5.3) : (near ? 5.3 : 3.8));
        }
        return room;
    }

    // Places each voice's event of the column: a rest the voice is owed,
    // nothing for a voice out of notes or in a multi-bar rest (it only moves
    // a bar on), a clef change before a note that needs one, the chord, or a
    // rest.
    ColumnReach placeColumnVoices(double colX) {
        ColumnReach reach{colX, colX};
        for (int slot : column_) {
            const VoiceRef& v = findVoice(slot);
            const std::size_t i = at(v.slot);
            if (st_.systemValues[i][kSystemOwedRest] > 0) {
                placeOwedRest(v, colX, reach);
                continue;
            }
            const bool atBarStart = st_.tickPosition[i] == 0;
            const VoiceEvent ev = currentEvent(in_, st_, v);
            if (!rescore_ && st_.voiceBar[i] != kNoVoiceBar && ev.entry != nullptr && eventBar(v, ev) > st_.voiceBar[i]) {
                // The voice's bar is written shorter than the score's (time
                // was cut from its track alone): the rest of the bar is
                // silent in it, and its next event begins the next bar.
                st_.tickPosition[i] = barLength_;
                continue;
            }
            if (rescore_) placeEventClefAndKey(v, ev, colX);
            if (ev.kind == EventKind::OutOfNotes || ev.kind == EventKind::BarRest) {
                st_.tickPosition[i] += barLength_;
                if (atBarStart) resting_[i] = true;
                if (ev.kind == EventKind::BarRest) consumeEvent(st_, v, ev);
                continue;
            }
            const SymbolTarget w = target(v.scoreStaff);
            if (ev.kind == EventKind::Note) {
                if (!rescore_ && st_.firstListIndex[i] == 0) placeClefChange(v, ev, colX);
                placeChord(v, ev, colX, reach);
            } else {
                double x = st_.x[i];
                double ce = colX;
                placeNoteSymbol(w, v.voice, x, symbolEnds_[i], colX, ce, *ev.entry, false, false, factor_, rescore_);
                st_.x[i] = x;
                reach.end = std::max(reach.end, ce);
            }
            st_.tickPosition[i] += static_cast<std::int32_t>(scoreEventTicks(*ev.entry, true));
            const bool inTuplet = ev.entry->tupletActual != ev.entry->tupletNormal && ev.entry->tupletActual >= 1 &&
                                  ev.entry->tupletPosition != 2;
            st_.tupletTicks[i] =
                inTuplet ? st_.tupletTicks[i] + static_cast<std::int32_t>(scoreEventTicks(*ev.entry, false)) : 0;
            consumeEvent(st_, v, ev);
            reach.reached = std::max(reach.reached, st_.x[i]);
        }
        return reach;
    }

    // The part of the pickup's rest a voice is owed, as one rest value.
    void placeOwedRest(const VoiceRef& v, double colX, ColumnReach& reach) {
        const std::size_t i = at(v.slot);
        std::int32_t& owed = st_.systemValues[i][kSystemOwedRest];
        NoteValueEntry rest{};
        const std::uint32_t ticks =
            noteValueForSpan(rest, static_cast<std::uint32_t>(st_.tickPosition[i]), static_cast<std::uint32_t>(owed),
                             st_.numerator, 7 - log2Of(std::max(st_.denominator, 1)));
        double x = std::max(st_.x[i], colX);
        double ce = colX;
        placeNoteSymbol(target(v.scoreStaff), v.voice, x, symbolEnds_[i], colX, ce, rest, false, false, factor_,
                        rescore_);
        st_.x[i] = x;
        reach.end = std::max(reach.end, ce);
        owed -= static_cast<std::int32_t>(ticks);
        st_.tickPosition[i] += static_cast<std::int32_t>(ticks);
        reach.reached = std::max(reach.reached, st_.x[i]);
    }

    // A clef change before the note when its pitches want another clef that
    // puts them elsewhere on the staff; the column then starts after it.
    void placeClefChange(const VoiceRef& v, const VoiceEvent& ev, double& colX) {
        const std::size_t i = at(v.slot);
        ClefChoice& choice = staffChoice(v.scoreStaff);
        const ClefAndShift c = findClefChangePoint(choice, staffKey(v.scoreStaff), in_.track(v.track), v.staff,
                                                   in_.transpositions[v.track], ev.note);
        if (c.clef >= 1 && c.clef <= 11 &&
            staffPositionForPitch(1, staffKey(v.scoreStaff), c.clef, c.shift) !=
                staffPositionForPitch(1, staffKey(v.scoreStaff), choice.clef, choice.shift)) {
            choice.clef = c.clef;
            choice.shift = c.shift;
            double x = std::max(st_.x[i], colX);
            placeClefSymbol(target(v.scoreStaff), x, symbolEnds_[i], c.clef, c.shift, false);
            st_.x[i] = x;
            colX = std::max(colX, symbolEnds_[i]);
        }
    }

    // The voice's chord at the column, placed by the chord column placement.
    void placeChord(const VoiceRef& v, const VoiceEvent& ev, double colX, ColumnReach& reach) {
        const std::size_t i = at(v.slot);
        const ClefChoice& choice = staffChoice(v.scoreStaff);
        ColumnPlacement where;
        where.context = emit_ ? ctx_ : nullptr;
        where.staff = emit_ ? &staves_[v.scoreStaff] : nullptr;
        where.scoreStaff = v.scoreStaff;
        where.track = v.track;
        where.systemLeftDots = emit_ ? staves_[0].xLeft : 0.0;
        where.staffHeightMm = conv_.staffHeight;
        where.factor = factor_;
        where.rescore = rescore_;
        where.clef = choice.clef;
        where.shift = choice.shift;
        where.key = staffKey(v.scoreStaff);
        where.transposition = in_.transpositions[v.track];
        where.onsetBar = st_.barCounter;
        where.onsetTick = st_.tickPosition[i] + st_.tupletTicks[i];
        VoiceColumnState vc;
        vc.x = st_.x[i];
        vc.symbolEnd = symbolEnds_[i];
        vc.systemValues = st_.systemValues[i];
        double ce = colX;
        placeVoiceColumn(where, in_.track(v.track), vc, colX, ce, ev.note, st_.firstListIndex[i],
                         accidentals_[static_cast<std::size_t>(v.scoreStaff)]);
        st_.x[i] = vc.x;
        symbolEnds_[i] = vc.symbolEnd;
        st_.systemValues[i] = vc.systemValues;
        reach.end = std::max(reach.end, ce);
    }

    // Whole-bar rests in the staves whose voices all rested through the bar
    // just completed, centred in the bar; a bar where every voice rests gets
    // room for a whole rest.
    void placeWholeBarRests() {
        std::vector<int> restingVoices;
        for (const VoiceRef& v : voices_)
            if (resting_[at(v.slot)]) restingVoices.push_back(v.slot);
        if (!restingVoices.empty() && restingVoices.size() == voices_.size()) {
            NoteValueEntry whole{};
            whole.valueCode = 7;
            whole.tupletNormal = whole.tupletActual = 1;
            const double room = 3.25 + 2 * durationSpacing(whole, factor_);
            for (const VoiceRef& v : voices_) {
                const std::size_t i = at(v.slot);
                st_.x[i] = std::max(st_.x[i], symbolEnds_[i] + room);
            }
        }
        std::set<int> stavesWithBarRest;
        for (int slot : restingVoices) {
            const VoiceRef& v = findVoice(slot);
            const std::size_t i = at(slot);
            // A bar rest stands for the whole bar of its staff: a voice
            // that is silent beside another voice's notes on the same
            // staff gets none, since readers of the staff take a bar rest
            // as the bar's end for every voice of the staff. For the same
            // reason a staff whose voices all rest gets one bar rest, in
            // its first voice, as a musician writes it, not one per voice
            // drawn over each other.
            bool staffSilent = true;
            for (const VoiceRef& other : voices_)
                if (other.scoreStaff == v.scoreStaff && !resting_[at(other.slot)]) staffSilent = false;
            if (!staffSilent || !stavesWithBarRest.insert(v.scoreStaff).second) continue;
            double x = ((lastBar_.state.x[i] - 3) + st_.x[i]) / 2 - 1.625;
            double ce = 0;
            NoteValueEntry whole{};
            whole.valueCode = 7;
            placeNoteSymbol(target(v.scoreStaff), v.voice, x, symbolEnds_[i], x, ce, whole, true, false, factor_,
                            rescore_);
        }
    }

    // The barline of every staff at atX; the voices continue after it.
    void placeBarlines(double atX, int code) {
        for (int staff = 0; staff < staffCount_; ++staff) {
            double x = atX, end = atX;
            placeBarline(target(staff), x, end, code);
            setStaffPosition(staff, x, end);
        }
    }

    // The line is full: it goes back to its last completed bar and ends with
    // that bar's barline at the right edge. Without a completed bar the bar is
    // split before this column, unless this was the line's first column,
    // which stays so that the layout moves on.
    void endLineAtLastBar() {
        if (bars_ > 0) {
            restore(lastBar_);
            if (ctx_ != nullptr) ctx_->symbols.resize(lastBarSymbolsBefore_);
            const bool end = allOutOfNotes();
            placeBarlines(right_ - 1, end ? kFinalBarCode : st_.barCode(st_.barCounter - 1));
            done_ = end ? 1 : 0;
            return;
        }
        bool placedBefore = false;
        for (const VoiceRef& v : voices_) {
            const std::size_t i = at(v.slot);
            const LayoutState& before = beforeColumn_.state;
            const LayoutState& bar = lastBar_.state;
            if (before.tickPosition[i] != bar.tickPosition[i] || before.noteCursor[i] != bar.noteCursor[i] ||
                before.firstListIndex[i] != bar.firstListIndex[i] || before.secondListIndex[i] != bar.secondListIndex[i])
                placedBefore = true;
        }
        if (placedBefore) restore(beforeColumn_);
    }

    // The barlines after a completed bar (the final barline after the last);
    // the voices start the next bar together. Returns true when the music
    // has ended.
    bool closeBar(bool allOut) {
        lastBarSymbolsBefore_ = ctx_ != nullptr ? ctx_->symbols.size() : 0;
        const int code = allOut ? kFinalBarCode : st_.barCode(st_.barCounter);
        placeBarlines(largestX(), code);
        for (const VoiceRef& v : voices_) {
            st_.tickPosition[at(v.slot)] = 0;
            st_.tupletTicks[at(v.slot)] = 0;
        }
        // The next bar is the metre's unless its start says otherwise.
        st_.barTicks = 0;
        barLength_ = barLengthOf(st_);
        ++st_.barCounter;
        ++bars_;
        resting_.fill(false);
        for (int staff = 0; staff < staffCount_; ++staff) refillAccidentals(staff);
        alignAll();
        if (allOut) {
            done_ = 1;
            return true;
        }
        takeSnapshot(lastBar_);
        return false;
    }

    LayoutState& st_;
    const LayoutInputs& in_;
    std::uint8_t& pending_;
    PlacementContext* ctx_;
    const StaffGeometry* staves_;
    double factor_;
    int& bars_;
    const ScoreConversionState& conv_;
    bool rescore_;
    bool emit_;

    std::vector<VoiceRef> voices_;
    int staffCount_ = 0;
    double x0_ = 0.0;
    double right_ = 0.0;
    std::int32_t barLength_ = 0;
    bool firstSystem_ = true;
    std::int32_t pickup_ = 0;
    std::array<double, kLayoutVoiceSlots> symbolEnds_{};
    std::vector<std::array<int, 32>> accidentals_;
    std::array<bool, kLayoutVoiceSlots> resting_{};
    Snapshot lastBar_, beforeColumn_;
    // The symbol count before the barlines of the last completed bar.
    std::size_t lastBarSymbolsBefore_ = 0;
    std::vector<int> column_;
    std::uint8_t done_ = 0;
};

}  // namespace

std::uint8_t buildSystem(LayoutState& st, const LayoutInputs& in, std::uint8_t& pending, PlacementContext* ctx,
                         const StaffGeometry* staves, double width, double factor, double& slack, int& bars) {
    return SystemBuilder(st, in, pending, ctx, staves, factor, bars).build(width, slack);
}

}  // namespace cx
