/*
 * Turns the ordered events of a bar's hypotheses into notes and rests, slot by slot. Each event is
 * first given a span, either a plain place in the bar or a tuplet with its own finer grid. When
 * the span changes, the stretch between the old and the new one is settled before the event is
 * added. Finished notations gather in a shared pending list that is emptied into the bar after
 * each event, so the order of processing is the order of writing. Once the events are used up,
 * open voices are closed at the barline and beams are set over the complete bar.
 */
#include "rhythm/bar_conversion.h"

#include <algorithm>
#include <cmath>

#include "rhythm/hypothesis.h"
#include "rhythm/metric_node.h"
#include "rhythm/notation_builder.h"
#include "rhythm/note_events.h"
#include "rhythm/rhythm_solution.h"
#include "trackdoc/track_record.h"

namespace cx {

namespace {

// In seconds: absorbs rounding when a hypothesis window is compared with the window of the tuplet
// already open.
constexpr double kWindowTolerance = 1e-4;

// Nearest integer, halves up, never below 0.
std::uint32_t nearest(double x) { return x <= 0.0 ? 0u : static_cast<std::uint32_t>(std::floor(x + 0.5)); }

const NoteRecord* noteOf(const TrackRecord& t, std::uint32_t index) {
    return index < t.noteCount ? &t.notes[index] : nullptr;
}

// The slot of an event's note, or -1 for a note outside the two staves and
// four voices.
int slotOf(const TrackRecord& track, const CEvent& event) {
    const NoteRecord* n = noteOf(track, event.noteIndex);
    if (n == nullptr || n->staff > 1 || n->voice > 3) return -1;
    return n->voice + 4 * n->staff;
}

NoteEndPoint makePoint(const UnitRange& position, std::uint32_t bar, std::uint32_t note, float time, bool start,
                       bool cut, const MetricSpan& span) {
    NoteEndPoint p;
    p.position = position;
    p.bar = bar;
    p.noteIndex = note;
    p.time = time;
    p.isStart = start ? 1 : 0;
    p.cut = cut ? 1 : 0;
    p.span = span;
    return p;
}

}  // namespace

// The bar is counted in units of the finest value: 3/4 with finest 16 gives 3 * (16 / 4) = 12
// units. The division is between integers, so a finest value coarser than the denominator gives 0
// units, and fillFromSolution then writes nothing.
CBarConversion::CBarConversion(const TrackRecord& t, const BarSpan& barSpan, int num, int den, int finest)
    : track(t),
      numerator(num),
      denominator(den),
      span(barSpan),
      startTime(barSpan.startTime),
      endTime(barSpan.endTime),
      finestValue(finest),
      unitsPerBar(den > 0 ? static_cast<std::uint32_t>(std::max(0, num * (finest / den))) : 0u),
      secondsPerUnit(0.0) {
    // With no units the step stays 0, which avoids a division by zero.
    if (unitsPerBar > 0) secondsPerUnit = (endTime - startTime) / unitsPerBar;
    for (int k = 0; k < kConversionSlots; ++k) {
        previousSpan[k].span = MetricSpan::makePlain(span.bar);
        currentSpan[k].span = MetricSpan::makePlain(span.bar);
        plainGroup[k].bar = span.bar;
        plainGroup[k].unitsPerBar = unitsPerBar;
        plainGroup[k].group.units = unitsPerBar;
    }
}

void CBarConversion::flushPending(CBarNotation& bar) {
    for (auto& n : pending) bar.append(std::move(n));
    pending.clear();
}

// Hypotheses and their events must come in time order, because each event is measured against the
// span the previous one left in its slot.
void CBarConversion::fillFromSolution(const CRhythmSolution& solution, CBarNotation& bar) {
    if (solution.hypotheses.empty() || unitsPerBar == 0) return;
    for (const CHypothesis& h : solution.hypotheses) {
        for (const CEvent* e : h.events.events) {
            const int slot = slotOf(track, *e);
            if (slot < 0) continue;
            handleEvent(*e, h, slot);
            flushPending(bar);
            // Cannot be null here: slotOf has already found the record, or the event would have
            // been skipped.
            const NoteRecord* n = noteOf(track, e->noteIndex);
            const VoiceKey key{n->staff, n->voice};
            // A count of -1 marks a note that continues a chord. It joins the sounding notes
            // without replacing the voice's last event, so closeVoices can carry the whole chord
            // to the barline. The stored pointer is borrowed from the solution and is used before
            // this call returns.
            if (n->extraNoteValueCount != -1) {
                lastEvent_[key] = e;
                soundingNotes_[key].clear();
            }
            soundingNotes_[key].push_back(e->noteIndex);
        }
    }
    finishBar(bar);
}

// An empty result means the event stays in the open tuplet, so there is no boundary to settle.
// Otherwise the old span must be saved before it is replaced, since transition compares the two,
// and transition must run before addEvent so that gaps and cut pieces precede the event's own
// notation.
void CBarConversion::handleEvent(const CEvent& event, const CHypothesis& hypothesis, int slot) {
    std::optional<SlotSpan> next = computeSpan(event, hypothesis, slot);
    if (next) {
        previousSpan[slot] = currentSpan[slot];
        currentSpan[slot] = std::move(*next);
        transition(event, slot);
    }
    addEvent(event, hypothesis, slot);
}

std::optional<SlotSpan> CBarConversion::computeSpan(const CEvent& event, const CHypothesis& h, int slot) {
    const CMetricNode* node = h.node;
    if (node != nullptr && node->alternative != 0) {
        const MetricSpan& current = currentSpan[slot].span;
        // An event whose whole window lies inside the open tuplet belongs to it. Opening a new
        // span here would split one tuplet in two.
        const double hs = h.startTime();
        const double he = h.endTime();
        if (current.isTuplet() && hs >= current.startTime - kWindowTolerance &&
            he <= current.endTime + kWindowTolerance)
            return std::nullopt;
        // The tuplet fills the place of the node above its root, so that node's position and
        // duration, as fractions of the bar, give the window.
        const CMetricNode* root = node->tupletRoot();
        const CMetricNode* parent = root->parent != nullptr ? root->parent : root;
        const double barLength = endTime - startTime;
        SlotSpan s;
        MetricSpan& t = s.span;
        t.bar = span.bar;
        t.tupletNormal = node->timeSignature.divisionAtLevel(parent->level);
        t.tupletActual = root->subdivision;
        t.startTime = startTime + parent->position() * barLength;
        t.endTime = t.startTime + parent->duration() * barLength;
        // The range is in units of the plain bar, while positions inside the tuplet use its own
        // units. Keeping the range plain lets transition measure gaps between tuplets and plain
        // notes alike.
        t.range = {nearest((t.startTime - startTime) / secondsPerUnit),
                   nearest((t.endTime - t.startTime) / secondsPerUnit)};
        t.outerUnits = static_cast<std::int32_t>(nearest(parent->duration() * unitsPerBar));
        const double normal = t.tupletNormal > 0 ? t.tupletNormal : 1;
        // Three in the place of two over a quarter of a 16-unit bar gives 3 / 2 * 0.25 * 16 = 6
        // units, though the tuplet covers 4 units of the bar. Each of its three members is then 2
        // units long. The minimum of 1 keeps the next division valid.
        t.units = std::max<std::int32_t>(
            1, static_cast<std::int32_t>(nearest(t.tupletActual / normal * parent->duration() * unitsPerBar)));
        t.secondsPerUnit = (t.endTime - t.startTime) / t.units;
        t.closed = 0;
        t.tupletUnitCode = 0;
        if (CNotationBuilder* builder = getNotationBuilder()) {
            const std::uint32_t unit =
                t.tupletActual > 0 ? nearest(static_cast<double>(t.units) / t.tupletActual) : 0u;
            const NoteValueSequence seq = builder->noteValuesFor(unit);
            if (seq.count > 0) t.tupletUnitCode = seq.entries[0].valueCode;
        }
        s.group.units = static_cast<std::uint32_t>(t.units);
        return s;
    }
    SlotSpan s;
    s.span = MetricSpan::makeBar(span.bar, startTime, endTime, static_cast<std::int32_t>(unitsPerBar));
    s.group.units = unitsPerBar;
    // A plain span is placed at once because transition needs its range to measure the gap. A
    // tuplet event is placed later, in addEvent.
    placeEvent(s, event, h);
    return s;
}

void CBarConversion::placeEvent(SlotSpan& target, const CEvent& event, const CHypothesis& h) {
    MetricSpan& s = target.span;
    s.lastNoteIndex = event.noteIndex;
    const double spu = s.secondsPerUnit > 0.0 ? s.secondsPerUnit : 1.0;
    // Start and length are rounded separately, counted from the start of the span. With a span
    // starting at 1.0 s and 0.125 s per unit, a window from 1.25 to 1.5 s becomes start 2, length
    // 2.
    const UnitRange located{nearest((h.startTime() - s.startTime) / spu), nearest((h.endTime() - h.startTime()) / spu)};
    if (!s.isTuplet()) {
        s.range = located;
        s.setCurrent(located);
        return;
    }
    s.previous = s.current;
    s.setCurrent(located);
    const bool start = event.isNoteStart() != 0;
    if (start) {
        // A gap before a starting note is silence and becomes a rest inside the tuplet. Before an
        // ending note the same stretch is still sounding, so no rest is made.
        const UnitRange gap = gapAfter(s.current, s.previous);
        if (!gap.empty()) {
            MetricSpan restSpan = s;
            restSpan.setCurrent(gap);
            target.group.pushRest(std::make_unique<IRest>(restSpan, static_cast<float>(event.time), s.lastNoteIndex));
        }
    }
    target.group.addEndPoint(makePoint(s.current, s.bar, s.lastNoteIndex, static_cast<float>(event.time), start,
                                       s.current.length == 0, s),
                             s);
    // The tuplet is complete when a note ends on its last unit, for example {4, 2} in 6 units. A
    // start there leaves it open, as that note still needs its end.
    s.closed = (s.current.end() == static_cast<std::uint32_t>(s.units) && !start) ? 1 : 0;
}

// Fills what is left of an open tuplet: with a rest when it is silent, otherwise with a cut end
// point for the note sounding on. With 6 units and a last place of {2, 2}, the tail is {4, 2}. A
// rest needs a valid note to attach to, but the tuplet counts as closed either way.
void CBarConversion::closeTuplet(SlotSpan& target, bool silent, float time, std::uint32_t noteIndex) {
    MetricSpan& s = target.span;
    if (!s.isTuplet() || s.closed != 0) return;
    s.previous = s.current;
    // The limit keeps the unsigned subtraction below from wrapping around.
    const std::uint32_t from = std::min<std::uint32_t>(s.previous.end(), static_cast<std::uint32_t>(s.units));
    s.setCurrent({from, static_cast<std::uint32_t>(s.units) - from});
    if (!silent) {
        target.group.addEndPoint(makePoint(s.current, s.bar, s.lastNoteIndex, time, false, true, s), s);
    } else if (noteIndex < track.noteCount && !s.current.empty()) {
        target.group.pushRest(std::make_unique<IRest>(s, time, noteIndex));
    }
    s.closed = 1;
}

void CBarConversion::pushPlainRest(const UnitRange& range, float time, std::uint32_t noteIndex) {
    // An empty stretch holds no rest.
    if (range.empty()) return;
    pending.push_back(std::make_unique<IRest>(range, time, span.bar, noteIndex, false));
}

void CBarConversion::pushPlainPiece(const UnitRange& range, float time, std::uint32_t noteIndex) {
    const MetricSpan plain = MetricSpan::makePlain(span.bar);
    // Start and end are made together, so this piece bypasses the note groups and leaves nothing
    // open in them.
    pending.push_back(std::make_unique<INote>(makePoint(range, span.bar, noteIndex, time, true, true, plain),
                                              makePoint(range, span.bar, noteIndex, time, false, true, plain)));
}

// Settles the boundary between the slot's previous and current spans. A starting note means the
// stretch between them was silent; an ending note means it was sounding and has to be written in
// pieces.
void CBarConversion::transition(const CEvent& event, int slot) {
    SlotSpan& p = previousSpan[slot];
    const MetricSpan& c = currentSpan[slot].span;
    NoteGroup& plain = plainGroup[slot].group;
    const bool start = event.isNoteStart() != 0;
    const float time = static_cast<float>(event.time);
    // The unfinished tuplet comes first, because its tail lies before the gap written below.
    if (p.span.isTuplet() && p.span.closed == 0) {
        closeTuplet(p, start, time, event.noteIndex);
        p.group.flushInto(pending);
    }
    const UnitRange gap = gapAfter(c.range, p.span.range);
    if (start) {
        pushPlainRest(gap, time, event.noteIndex);
        return;
    }
    const MetricSpan plainSpan = MetricSpan::makePlain(span.bar);
    if (p.span.isTuplet() && c.isTuplet()) {
        if (!gap.empty()) pushPlainPiece(gap, time, event.noteIndex);
    } else if (!p.span.isTuplet() && c.isTuplet()) {
        // With no note open on the plain bar, the ending note gets a separate piece for the gap.
        // Otherwise the open notes are cut where the tuplet begins, and the tuplet holds the rest
        // of their length.
        if (!plain.hasOpenNotes()) {
            if (!gap.empty()) pushPlainPiece(gap, time, event.noteIndex);
        } else {
            plain.closeAt({c.range.start, 0});
        }
        plain.flushInto(pending);
    } else if (!p.span.isTuplet() && !c.isTuplet()) {
        if (!plain.hasOpenNotes()) {
            // The note began before this bar.
            MetricSpan from = c;
            from.tupletState = 0;
            plain.addEndPoint(makePoint({0, 0}, span.bar, event.noteIndex, time, true, true, from), from);
        }
    } else if (!gap.empty() || !plain.hasOpenNotes()) {
        // From a tuplet back to the plain bar, this opens a cut start for the ending note, so that
        // the end point added by addEvent has a start to match.
        plain.addEndPoint(makePoint(gap, span.bar, event.noteIndex, time, true, true, plainSpan), plainSpan);
    }
}

void CBarConversion::addEvent(const CEvent& event, const CHypothesis& h, int slot) {
    SlotSpan& s = currentSpan[slot];
    if (s.span.isTuplet()) {
        placeEvent(s, event, h);
        s.group.flushInto(pending);
        return;
    }
    // Each plain event gets a new SlotSpan, so a note open from one event to the next must be kept
    // in the slot's lasting plain group.
    NoteGroup& plain = plainGroup[slot].group;
    plain.addEndPoint(makePoint(s.span.current, span.bar, event.noteIndex, static_cast<float>(event.time),
                                event.isNoteStart() != 0, false, s.span),
                      s.span);
    plain.flushInto(pending);
}

// Brings each voice that had an event up to the barline. If its last event is a start, the note
// sounds on and is cut there; if it is an end, the remainder is silent.
void CBarConversion::closeVoices() {
    for (const auto& [key, e] : lastEvent_) {
        const int slot = key.second + 4 * key.first;
        std::uint32_t next = track.noteCount;
        float t = static_cast<float>(endTime);
        // Finds the voice's next note that does not continue a chord, as the one to hold a closing
        // rest. The search may run past this bar; if it finds none, next stays at noteCount.
        for (std::uint32_t j = e->noteIndex + 1; j < track.noteCount; ++j) {
            const NoteRecord& n = track.notes[j];
            if (n.staff == key.first && n.voice == key.second && n.extraNoteValueCount != -1) {
                next = j;
                t = n.start;
                break;
            }
        }
        const bool start = e->isNoteStart() != 0;
        SlotSpan& s = currentSpan[slot];
        if (s.span.isTuplet()) {
            if (s.span.closed == 0) {
                closeTuplet(s, !start, t, next);
                s.group.flushInto(pending);
            }
            // Notes sounding beyond the tuplet get a plain piece up to the barline: in a 16-unit
            // bar, a tuplet over {8, 4} leaves {12, 4}, ending at {16, 0}.
            if (start && s.span.range.end() < unitsPerBar) {
                const UnitRange rest{s.span.range.end(), unitsPerBar - s.span.range.end()};
                const MetricSpan plain = MetricSpan::makePlain(span.bar);
                for (std::uint32_t note : soundingNotes_[key])
                    pending.push_back(std::make_unique<INote>(
                        makePoint(rest, span.bar, note, static_cast<float>(e->time), true, true, plain),
                        makePoint({unitsPerBar, 0}, span.bar, note, static_cast<float>(e->time), false, true, plain)));
            }
        } else if (start) {
            NoteGroup& plain = plainGroup[slot].group;
            plain.closeNoteAt(e->noteIndex, {unitsPerBar, 0}, t);
            plain.flushInto(pending);
        }
        // The closing rest is written only when the voice has a later note to attach it to.
        if (!start && next < track.noteCount && s.span.range.end() < unitsPerBar)
            pushPlainRest({s.span.range.end(), unitsPerBar - s.span.range.end()}, static_cast<float>(endTime), next);
    }
}

// Voices must be closed and flushed before the notes are collected, or the pieces made at the
// barline would get no beams. The collected pointers are borrowed from the bar, so nothing may be
// removed from it while they are in use.
void CBarConversion::finishBar(CBarNotation& bar) {
    closeVoices();
    flushPending(bar);
    CNotationBuilder* builder = getNotationBuilder();
    std::vector<INote*> notes;
    for (auto& n : bar.notations)
        if (n->isNote() != 0) notes.push_back(static_cast<INote*>(n.get()));
    for (INote* n : notes)
        if (n->valueCount >= 2) n->beamWithin();
    const auto voiceOf = [&](const INote& n) {
        int index = 0;
        n.getNoteIndex(index);
        // An index outside the track gives -1, which keeps the note out of beaming with others.
        if (index < 0 || static_cast<std::uint32_t>(index) >= track.noteCount) return -1;
        return track.notes[index].staff * 4 + track.notes[index].voice;
    };
    if (builder != nullptr) {
        for (std::size_t i = 0; i < notes.size(); ++i) {
            INote& a = *notes[i];
            const int va = voiceOf(a);
            for (std::size_t j = i + 1; j < notes.size(); ++j) {
                INote& b = *notes[j];
                if (va < 0 || voiceOf(b) != va) continue;
                if (a.lastIsTuplet() != b.firstIsTuplet()) continue;
                // Positions are counted in the grid of their span: a tuplet
                // note meets only a note of the same tuplet (two triplets
                // of one bar both count from 0), and b meets a with its
                // first piece.
                if (a.lastIsTuplet() && !(a.endPoint.span.range == b.startPoint.span.range)) continue;
                // Only notes that touch are joined: one at {4, 2} meets a note whose first piece
                // starts at 6. A rest between them breaks the beam.
                if (b.firstValuePosition().start != a.position.end()) continue;
                if (!a.lastIsShort() || !b.firstIsShort()) continue;
                builder->beamNotes(a, b);
            }
        }
    }
    // No note follows the last one in the list, so a beam leading on from it would have nothing to
    // reach.
    if (!notes.empty()) notes.back()->removeTrailingBeam();
}

}  // namespace cx
