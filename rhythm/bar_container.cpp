/*
 * Turns stored note values or a rhythm solution into bars of note and rest objects, ties those
 * bars together, and writes them back into the note records. Every bar enters through setBar,
 * which looks back at earlier bars to join carried notes and to give silent voices a whole-bar
 * rest. The way back is updateBars: trim the old values of the range, write each bar, then merge
 * neighbouring whole-bar rests. keepLeadingBars and writeKeptBars bracket that step to save
 * re-notating bars ahead of an edit. The slot tables, filled by StaffVoiceSlotsInUse, and the
 * cached look-back answer are shared state that holds while no note changes staff or voice.
 */
#include "rhythm/bar_container.h"

#include <algorithm>

#include "rhythm/bar_conversion.h"
#include "rhythm/barline_list.h"
#include "rhythm/hypothesis.h"
#include "rhythm/notation_builder.h"
#include "rhythm/note_value_lists.h"
#include "rhythm/note_value_ref.h"
#include "rhythm/rhythm_reanalysis.h"
#include "rhythm/rhythm_solution.h"
#include "rhythm/rhythm_state.h"

namespace cx {

namespace {

// Owned here and created by the first getBarContainer call. References handed out earlier dangle
// once deleteInstance has reset it.
std::unique_ptr<CBarContainer> instance;

// The clamp to one or two staves gives 4 or 8 staff-voice slots, which fits the eight-element slot
// arrays of the container.
int staffCountOfTrack(const TrackRecord& track) { return std::clamp<int>(track.staffCount, 1, 2); }

// The builder made ready for the set time signature (its depth unchanged).
CNotationBuilder* preparedBuilder(const TimeSignatureRecord& metre) {
    CNotationBuilder* builder = getNotationBuilder();
    if (builder != nullptr) builder->prepare(metre.numerator, metre.denominator, 0);
    return builder;
}

}  // namespace

// The end time comes from the process-wide barline list, so that list must already describe this
// track. rebuild refreshes it before asking for the first span.
BarSpan barSpanOf(const TrackRecord& track, std::uint32_t bar) {
    BarSpan s;
    s.startTime = barStartTime(track, bar);
    s.endTime = getBarlineList().barEndTime(bar);
    s.previousBar = previousBarIndex(bar);
    s.bar = bar;
    s.barAgain = bar;
    return s;
}

// ---------------------------------------------------------------- bars

CBarNotation::CBarNotation(TrackRecord& track, const BarSpan& span)
    : bar(span.bar), startTime(span.startTime), endTime(span.endTime), track_(&track) {
    // The grid is copied from the builder as it stands now, so the builder has to be prepared for
    // the time signature beforehand. Without a builder both values stay 0.
    if (const CNotationBuilder* builder = getNotationBuilder()) {
        finestValue = builder->finestValue();
        unitsPerBar = builder->unitsPerBar();
    }
    std::vector<CNoteValueRef> refs;
    collectNoteValueRefs(track, span.bar, refs);
    for (const CNoteValueRef& ref : refs) {
        if (ref.isNoteValueRef() != 0)
            append(std::make_unique<INote>(ref));
        else
            append(std::make_unique<IRest>(ref));
    }
}

CBarNotation::CBarNotation(const CRhythmSolution& solution, CBarConversion& conversion, std::uint32_t b)
    : finestValue(conversion.finestValue),
      unitsPerBar(conversion.unitsPerBar),
      bar(b),
      startTime(conversion.startTime),
      endTime(conversion.endTime),
      track_(&conversion.track) {
    // The grid, bar number and times are already initialised when the conversion receives this
    // object, so it can rely on them while it fills in the notations.
    conversion.fillFromSolution(solution, *this);
}

void CBarNotation::append(std::unique_ptr<INotation> notation) { notations.push_back(std::move(notation)); }

// The loop goes on after a failure, so one notation that cannot be stored does not keep the others
// out of the track. updateBars queues a bar that returns false for its next run.
bool CBarNotation::writeToTrack(TrackRecord& track, std::uint32_t firstBar, std::uint32_t lastBar) {
    for (auto& n : notations)
        if (!n->writeToTrack(track, firstBar, lastBar)) written = 0;
    return written != 0;
}

namespace {

// The note record a notation stands for; null when it names none of the
// track.
const NoteRecord* noteOf(const TrackRecord& track, const INotation& n) {
    int index = 0;
    if (!n.getNoteIndex(index)) return nullptr;
    // The sign is tested before the cast; a negative index would otherwise turn into a huge
    // unsigned number. The upper bound protects the array access below.
    if (index < 0 || static_cast<std::uint32_t>(index) >= track.noteCount) return nullptr;
    return &track.notes[index];
}

}  // namespace

// Staff and voice are read from the note record at the time of the call, not stored in the
// notation. Changing a note's voice therefore moves its existing notations to another slot at
// once.
bool CBarNotation::belongsTo(const INotation& n, int staff, int voice) const {
    const NoteRecord* note = noteOf(*track_, n);
    return note != nullptr && note->staff == staff && note->voice == voice;
}

bool CBarNotation::hasNotation(int staff, int voice) const { return firstNotation(staff, voice) != nullptr; }

bool CBarNotation::hasNote(int staff, int voice) const { return lastNote(staff, voice) != nullptr; }

INotation* CBarNotation::firstNotation(int staff, int voice) const {
    for (const auto& n : notations)
        if (belongsTo(*n, staff, voice)) return n.get();
    return nullptr;
}

INotation* CBarNotation::lastNotation(int staff, int voice) const {
    for (auto it = notations.rbegin(); it != notations.rend(); ++it)
        if (belongsTo(**it, staff, voice)) return it->get();
    return nullptr;
}

// The isNote test has to come first, as it is what justifies the cast to INote. Rests after the
// last note are passed over, so this can differ from lastNotation.
INote* CBarNotation::lastNote(int staff, int voice) const {
    for (auto it = notations.rbegin(); it != notations.rend(); ++it)
        if ((*it)->isNote() != 0 && belongsTo(**it, staff, voice)) return static_cast<INote*>(it->get());
    return nullptr;
}

bool CBarNotation::firstIsCarriedNote(int staff, int voice) const {
    const INotation* n = firstNotation(staff, voice);
    return n != nullptr && n->isNote() != 0 && n->getStartRef() != 0;
}

bool CBarNotation::lastIsCarriedOn(int staff, int voice) const {
    const INotation* n = lastNotation(staff, voice);
    return n != nullptr && n->isNote() != 0 && n->getEndRef() != 0;
}

// A voice without notes counts as complete. Callers that ask for an incomplete note therefore get
// a plain no and need no separate null test.
bool CBarNotation::lastNoteIsComplete(int staff, int voice) const {
    const INote* n = lastNote(staff, voice);
    return n == nullptr || n->isComplete() != 0;
}

// Erasing destroys the object, since the vector owns it. Pointers obtained from firstNotation for
// the same slot are dead afterwards, so a join has to be finished before this call.
void CBarNotation::removeFirstNotation(int staff, int voice) {
    for (auto it = notations.begin(); it != notations.end(); ++it) {
        if (belongsTo(**it, staff, voice)) {
            notations.erase(it);
            return;
        }
    }
}

// Notations that give no index are skipped, and -1 serves as the mark for nothing found yet.
// Callers that need an array index clamp the result to 0.
int CBarNotation::lowestNoteIndex() const {
    int lowest = -1;
    for (const auto& n : notations) {
        int index = 0;
        if (n->getNoteIndex(index) && (lowest < 0 || index < lowest)) lowest = index;
    }
    return lowest;
}

void CBarNotation::addWholeBarRest(std::uint32_t noteIndex) {
    append(std::make_unique<IRest>(UnitRange{0, unitsPerBar}, static_cast<float>(endTime), bar, noteIndex, true));
}

// Does nothing unless this bar has a note and the next bar's first notation of the slot is a note
// too. The continuation stays in its own bar here; setBar removes it directly afterwards.
void CBarNotation::carryNoteInto(CBarNotation& nextBar, int staff, int voice) {
    INote* note = lastNote(staff, voice);
    INotation* next = nextBar.firstNotation(staff, voice);
    if (note == nullptr || next == nullptr || next->isNote() == 0) return;
    if (CNotationBuilder* builder = getNotationBuilder()) {
        // Whole bars in the builder's present grid: the bars between may
        // have been made at another depth.
        const std::uint32_t whole = builder->unitsPerBar();
        // Both ends are excluded: carrying from bar 3 into bar 6 appends whole-bar values for bars
        // 4 and 5, and for adjacent bars the loop does not run.
        for (std::uint32_t b = bar + 1; b < nextBar.bar; ++b) {
            const NoteValueSequence seq = builder->noteValuesFor(whole);
            note->appendWholeBars(seq.entries, seq.count, {0, whole}, b);
        }
    }
    INote* continuation = static_cast<INote*>(next);
    note->appendContinuation(*continuation);
    continuation->markJoined();
}

// ---------------------------------------------------------------- container

CBarNotation* CBarContainer::bar(std::uint32_t index) const {
    return index < bars_.size() ? bars_[index].get() : nullptr;
}

bool CBarContainer::hasNotation(std::uint32_t b, int staff, int voice) const {
    const CBarNotation* n = bar(b);
    return n != nullptr && n->hasNotation(staff, voice);
}

bool CBarContainer::hasNote(std::uint32_t b, int staff, int voice) const {
    const CBarNotation* n = bar(b);
    return n != nullptr && n->hasNote(staff, voice);
}

bool CBarContainer::lastNotationIsNote(std::uint32_t b, int staff, int voice) const {
    const CBarNotation* n = bar(b);
    if (n == nullptr) return false;
    const INotation* last = n->lastNotation(staff, voice);
    return last != nullptr && last->isNote() != 0;
}

// The kept rests and the cached look-back hold raw pointers into the bars, so they must be dropped
// together with them. The cached vector may keep its old pointers because kNoBar stops setBar from
// reading it.
void CBarContainer::clear() {
    bars_.clear();
    barsToUpdate_.clear();
    kept_ = {};
    earlierBars_.bar = kNoBar;
}

// The order matters: the barline list is refreshed before any span is taken, and the builder is
// prepared before the bar constructors copy its grid. Bars are then built in ascending order, so
// setBar appends each one and can reuse the answer of the bar before.
int CBarContainer::rebuild(const RhythmAnalysisInput& input) {
    TrackRecord& track = input.track;
    beginRhythmAnalysis(input.metre);
    clear();
    CBarlineList& list = getBarlineList();
    list.refresh(track);
    preparedBuilder(input.metre);
    const StaffVoiceSlotsInUse slotsInUse(track);
    for (std::uint32_t b = 0; b < list.count(); ++b)
        setBar(track, std::make_unique<CBarNotation>(track, barSpanOf(track, b)), b);
    return static_cast<int>(bars_.size());
}

int CBarContainer::setBarFromSolution(TrackRecord& track, std::uint32_t b, int numerator, int denominator,
                                      const CRhythmSolution& solution) {
    // The builder's grid must reach the deepest node the solution uses. Hypotheses at levels 1, 3
    // and 2 give depth 3; those without a node do not count, and with none at all the depth stays
    // 0.
    int depth = 0;
    for (const CHypothesis& h : solution.hypotheses)
        if (h.node != nullptr) depth = std::max(depth, h.node->level);
    CNotationBuilder* builder = getNotationBuilder();
    if (builder == nullptr) return 0;
    // This has to precede the conversion, which takes over the builder's finest value, and the
    // bar, which copies its grid from the conversion.
    builder->prepare(numerator, denominator, depth);
    auto conversion =
        std::make_unique<CBarConversion>(track, barSpanOf(track, b), numerator, denominator, builder->finestValue());
    auto notation = std::make_unique<CBarNotation>(solution, *conversion, b);
    setBar(track, std::move(notation), b);
    return 0;
}

// For each slot there are three outcomes: the bar's first note is joined to an unfinished earlier
// one, the slot is left alone, or a silent slot receives a whole-bar rest before its next note.
// The earlier bars themselves may change here, since a carried note grows inside the bar where it
// began.
void CBarContainer::setBar(const TrackRecord& track, std::unique_ptr<CBarNotation> newBar, std::uint32_t b) {
    const int staves = staffCountOfTrack(track);
    // The latest earlier bar with a notation of each staff and voice, found
    // in one walk back that looks at every notation once. A slot no note
    // holds has no notation anywhere: the walk need not look for it.
    const std::size_t slots = 4 * static_cast<std::size_t>(std::max(staves, 0));
    const bool slotsKnown = slotsInUseDepth > 0;
    // A slot can be ruled out only while the slot tables are valid. Without them every slot counts
    // as possibly used, which costs a longer walk but gives the same notation.
    const auto unused = [&](std::size_t slot) { return slotsKnown && slot < slotsInUse.size() && !slotsInUse[slot]; };
    std::vector<CBarNotation*> earlier(slots, nullptr);
    // The slots a bar holds notations of, as the walk back counts them.
    const auto forSlotsOf = [&](const CBarNotation& bar, auto&& fn) {
        for (const auto& n : bar.notations) {
            const NoteRecord* note = noteOf(track, *n);
            if (note == nullptr || note->voice >= 4) continue;
            // Staff 1, voice 2 is slot 6, for example. On a one-staff track there are only 4
            // slots, so the bound below drops notes that name staff 1.
            const std::size_t slot = 4 * std::size_t(note->staff) + note->voice;
            if (slot < slots) fn(slot);
        }
    };
    // The cached answer fits only the bar right after the one stored last. The size test guards
    // against a track with a different number of staves.
    if (slotsKnown && earlierBars_.bar == b && b <= barCount() && earlierBars_.latest.size() == slots) {
        // Bars stored one after the other while the notes stand still: the
        // answer for the bar before, moved on by that bar.
        earlier = earlierBars_.latest;
    } else {
        std::size_t wanted = 0;
        for (std::size_t slot = 0; slot < slots; ++slot) wanted += unused(slot) ? 0 : 1;
        std::size_t found = 0;
        // The walk starts at bar b - 1, or at the last stored bar when b lies beyond the end, and
        // testing before decrementing lets the unsigned counter end at 0. It stops early once
        // every wanted slot is found.
        for (std::uint32_t i = std::min<std::uint32_t>(b, barCount()); i-- > 0 && found < wanted;) {
            CBarNotation* bar = bars_[i].get();
            forSlotsOf(*bar, [&](std::size_t slot) {
                // Walking backwards, the first hit is the latest bar, so later hits for the same
                // slot must not replace it.
                if (earlier[slot] == nullptr) {
                    earlier[slot] = bar;
                    ++found;
                }
            });
        }
    }
    const auto earlierWithNotation = [&](int staff, int voice) { return earlier[4 * std::size_t(staff) + voice]; };
    for (int s = 0; s < staves; ++s) {
        for (int v = 0; v < 4; ++v) {
            // No note of the slot: no notation, nothing to carry, no rest.
            if (unused(4 * std::size_t(s) + v)) continue;
            if (newBar->hasNotation(s, v)) {
                if (!newBar->firstIsCarriedNote(s, v)) continue;
                CBarNotation* e = earlierWithNotation(s, v);
                // The join needs an earlier note that is still unfinished. carryNoteInto reads the
                // new bar's first notation, so it has to run before that notation is removed; the
                // slot may then be empty but still gets no rest, as the carried note fills it.
                if (e != nullptr && e->hasNote(s, v) && !e->lastNoteIsComplete(s, v)) {
                    e->carryNoteInto(*newBar, s, v);
                    newBar->removeFirstNotation(s, v);
                }
                continue;
            }
            CBarNotation* e = earlierWithNotation(s, v);
            // A note of the earlier bar sounds through this one.
            if (e != nullptr && e->lastIsCarriedOn(s, v) && !e->lastNoteIsComplete(s, v)) continue;
            // k is the first note a new rest may stand before. If the slot's last notation is note
            // 7, the search starts at 8; if it is a rest before note 7, it starts at 7 again,
            // because further rests can stand before that same note.
            std::uint32_t k = 0;
            if (e != nullptr) {
                const INotation* last = e->lastNotation(s, v);
                int index = 0;
                last->getNoteIndex(index);
                k = static_cast<std::uint32_t>(std::max(index, 0)) + (last->isNote() != 0 ? 1u : 0u);
            }
            if (slotsKnown) {
                // The slot's first note from k on that carries rests.
                const std::vector<std::uint32_t>& notes = notesOfSlot[4 * std::size_t(s) + v];
                // The list is in ascending note order, so a binary search works: with notes 2, 5
                // and 9 and k = 6 the rest goes before note 9. With no such note left the bar gets
                // no rest, since a rest has to be held by a note.
                const auto j = std::lower_bound(notes.begin(), notes.end(), k);
                if (j != notes.end()) newBar->addWholeBarRest(*j);
                continue;
            }
            // The same search without the tables, over the note records. A count of -1 marks a
            // chord continuation, which carries no rests.
            for (std::uint32_t j = k; j < track.noteCount; ++j) {
                const NoteRecord& n = track.notes[j];
                if (n.staff == s && n.voice == v && n.extraNoteValueCount != -1) {
                    newBar->addWholeBarRest(j);
                    break;
                }
            }
        }
    }
    // What the next bar's walk back would find: this bar for the slots it
    // holds, the earlier answer for the others.
    earlierBars_.bar = kNoBar;
    // The answer for bar b + 1 is right only if this bar really lands at index b, hence the bound.
    // The earlier pointers all refer to bars before b, so replacing bar b below leaves none of
    // them stale, and moving the unique_ptr does not move the bar itself.
    if (slotsKnown && b <= bars_.size()) {
        earlierBars_.latest = earlier;
        CBarNotation* stored = newBar.get();
        forSlotsOf(*stored, [&](std::size_t slot) { earlierBars_.latest[slot] = stored; });
        earlierBars_.bar = b + 1;
    }
    if (b < bars_.size())
        bars_[b] = std::move(newBar);
    else
        bars_.push_back(std::move(newBar));
}

// Clears the stored values of bars firstBar..lastBar from a run of notes so that new ones can be
// written without doubling. An attachment ledger must be active, which both callers ensure by
// opening a scope.
void CBarContainer::trimValueLists(TrackRecord& track, std::uint32_t firstNote, std::uint32_t lastNote,
                                   std::uint32_t firstBar, std::uint32_t lastBar, bool limited) {
    AttachmentLedger& ledger = *activeAttachmentLedger();
    const std::uint32_t barlines = getBarlineList().count();
    const std::uint32_t last = barlines == 0 ? 0 : barlines - 1;
    // With bars 4 to 6 rewritten and 20 as the last bar, entries of bars 0-3 stay, 4-6 go and 7-20
    // stay. A limited run also drops 7-20, and entries past the last barline go in either case.
    const auto keeps = [&](std::uint32_t bar) { return bar <= last && (bar < firstBar || (!limited && bar > lastBar)); };
    for (std::uint32_t i = firstNote; i <= lastNote && i < track.noteCount; ++i) {
        NoteRecord& note = track.notes[i];
        const ValueList values = noteValueList(note);
        std::vector<NoteValueEntry> kept;
        for (int k = 0; k < values.size(); ++k)
            if (keeps(values.entries[k].bar)) kept.push_back(values.entries[k]);
        rewriteList(values, kept, ledger);

        const ValueList rests = restList(note);
        if (*rests.count == -1) continue;
        kept.clear();
        for (int k = 0; k < rests.size(); ++k) {
            const NoteValueEntry& e = rests.entries[k];
            // For a rest, zero means an ordinary rest within one bar. Any other value is the
            // number of whole bars it covers, counted from its own bar, and such a rest may have
            // to be cut in two.
            if (e.beamOrBars == 0) {
                if (keeps(e.bar)) kept.push_back(e);
                continue;
            }
            // A rest from bar 2 over 8 bars covers bars 2-9. Rewriting bars 4-6 leaves a head of
            // min(8, 4 - 2) = 2 bars at bar 2 and a tail from bar 7 of 10 - 7 = 3 bars.
            const std::uint32_t g = e.bar;
            const std::uint32_t f = e.beamOrBars;
            bool headKept = false;
            if (g < firstBar) {
                NoteValueEntry head = e;
                head.beamOrBars = std::min(f, firstBar - g);
                kept.push_back(head);
                headKept = true;
            }
            if (!limited && g <= last) {
                // The exclusive end is summed in 64 bits so that a large count cannot wrap around,
                // then cut off at the number of barlines.
                const std::uint64_t t = std::min<std::uint64_t>(static_cast<std::uint64_t>(g) + f,
                                                                barlines == 0 ? 1u : barlines);
                if (static_cast<std::uint64_t>(lastBar) + 1 < t) {
                    NoteValueEntry tail = e;
                    const std::uint32_t u = std::max(g, lastBar + 1);
                    tail.bar = u;
                    tail.beamOrBars = static_cast<std::uint32_t>(t - u);
                    // Only one of the two pieces keeps the attachment.
                    if (headKept) {
                        tail.symbolBytes = nullptr;
                        tail.symbolByteCount = 0;
                    }
                    kept.push_back(tail);
                }
            }
        }
        rewriteList(rests, kept, ledger);
    }
}

// Bars are written one at a time, each with its own whole-bar rest, so a long silence first
// arrives as several entries. Neighbouring entries are summed into the first, which keeps its
// starting bar.
void CBarContainer::mergeWholeBarRests(TrackRecord& track, std::uint32_t firstNote, std::uint32_t lastNote) {
    AttachmentLedger& ledger = *activeAttachmentLedger();
    for (std::uint32_t i = firstNote; i <= lastNote && i < track.noteCount; ++i) {
        if (!isNoteValidForRhythm(track, i)) continue;
        const ValueList rests = restList(track.notes[i]);
        if (*rests.count == -1 || *rests.count < 2) continue;
        int k = 0;
        while (k + 1 < rests.size()) {
            NoteValueEntry& a = rests.entries[k];
            const NoteValueEntry& b = rests.entries[k + 1];
            if (a.beamOrBars != 0 && b.beamOrBars != 0) {
                // k stays put after a merge so that the grown entry is compared with its next
                // neighbour: 1, 1, 1 becomes 2, 1 and then 3. The count is added before the
                // removal, which invalidates what b refers to.
                a.beamOrBars += b.beamOrBars;
                removeEntry(rests, k + 1, ledger);
                continue;
            }
            ++k;
        }
    }
}

int CBarContainer::updateBars(std::uint32_t firstBar, std::uint32_t lastBar, bool limited,
                              const RhythmAnalysisInput& input) {
    TrackRecord& track = input.track;
    ScopedAttachmentLedger ledgerScope;
    // Bars that could not be written last time pull the start of the range back, so everything
    // from the earliest of them on is trimmed and written again.
    for (std::uint32_t b : barsToUpdate_) firstBar = std::min(firstBar, b);
    barsToUpdate_.clear();
    if (bars_.empty()) return 0;

    std::uint32_t last = lastBar;
    getBarlineList().findCleanEndBar(last);
    {
        // The slot tables hold for this block, where bars are analysed one after another. It
        // closes before the records are trimmed and written.
        const StaffVoiceSlotsInUse slotsInUse(track);
        const WrittenBarsKept written(track, input.metre);
        // These extra bars are analysed but not written below; the write loop ends at lastBar. The
        // clean end bar still counts for the range of touched notes.
        for (std::uint32_t b = lastBar + 1; b <= last; ++b) analyseBar(b, input);
    }

    const CBarNotation* first = bar(firstBar);
    firstTouchedNote_ = first != nullptr ? std::max(first->lowestNoteIndex(), 0) : 0;
    lastTouchedNote_ = firstTouchedNote_;
    const float lastEnd = getBarlineList().barEndTime(last);
    // Extends the range to the last note starting before the end of the clean end bar. It stops at
    // the first note that starts later, so it relies on notes standing in order of their starts.
    while (static_cast<std::uint32_t>(lastTouchedNote_) + 1 < track.noteCount &&
           track.notes[lastTouchedNote_ + 1].start < lastEnd)
        ++lastTouchedNote_;
    // A limited run drops all values after lastBar, so the trimming has to reach every later note,
    // not just those near the range.
    if (limited && track.noteCount > 0) lastTouchedNote_ = static_cast<std::int32_t>(track.noteCount) - 1;

    trimValueLists(track, static_cast<std::uint32_t>(firstTouchedNote_), static_cast<std::uint32_t>(lastTouchedNote_),
                   firstBar, lastBar, limited);
    for (std::uint32_t b = firstBar; b <= lastBar; ++b) {
        CBarNotation* n = bar(b);
        if (n != nullptr && !n->writeToTrack(track, firstBar, lastBar)) barsToUpdate_.push_back(b);
    }
    mergeWholeBarRests(track, static_cast<std::uint32_t>(firstTouchedNote_),
                       static_cast<std::uint32_t>(lastTouchedNote_));
    return 0;
}

// Works in two phases. The first compares the kept bars with what setBar would produce and gives
// up by returning from, with no bar changed yet; the second applies the collected changes to the
// whole-bar rests. writeKeptBars later brings them into the track.
std::uint32_t CBarContainer::keepLeadingBars(std::uint32_t from, std::uint32_t edited, std::uint32_t to,
                                             const std::vector<std::uint16_t>& slotsBefore,
                                             const RhythmAnalysisInput& input) {
    kept_ = {};
    const TrackRecord& track = input.track;
    // Bars still waiting to be written again, or a slot list that does not match the notes one to
    // one, make a comparison with the old state impossible.
    if (!barsToUpdate_.empty() || slotsBefore.size() != track.noteCount || from >= barCount()) return from;
    std::uint32_t begun = edited;
    getBarlineList().findStartBarOfBegunVoices(begun);
    // The bar before that one is notated afresh as well: the rests at the end
    // of a bar stand before notes of the bar after it.
    if (begun < from + 2 || begun > barCount()) return from;
    const std::uint32_t fresh = begun - 1;
    const float freshStart = barStartTime(track, fresh);
    const float freshEnd = getBarlineList().barEndTime(std::max(to, fresh));
    // The notes of the kept bars, and of the bar after them that their last
    // rests stand before, keep their staff and voice through the assignment.
    const float unchangedBefore = barStartTime(track, begun);
    for (std::uint32_t i = 0; i < track.noteCount; ++i) {
        const NoteRecord& n = track.notes[i];
        // Equality with itself fails for NaN, which would slip through the start comparisons that
        // follow.
        if (!(n.start == n.start)) return from;
        // Staff and voice are packed as in slotsBefore: staff 1, voice 2 gives 258.
        if (n.start < unchangedBefore && (n.staff << 8 | n.voice) != slotsBefore[i]) return from;
    }
    // A note whose whole-bar rests in the kept bars change is rewritten
    // there: it must start in the bars notated afresh, among the notes their
    // storing rewrites, so that all it holds in the kept bars are those rests.
    const int lowest = bars_[from]->lowestNoteIndex();
    const auto rewritable = [&](std::uint32_t note) {
        const float start = track.notes[note].start;
        return start >= freshStart && start < freshEnd && static_cast<int>(note) >= lowest;
    };

    const StaffVoiceSlotsInUse takeSlots(track);
    const std::size_t slots = 4 * static_cast<std::size_t>(staffCountOfTrack(track));
    // Returns slots, one past the last valid slot, for a notation without a usable note, so
    // callers can test for it with a comparison.
    const auto slotOf = [&](const INotation& n) -> std::size_t {
        const NoteRecord* note = noteOf(track, n);
        if (note == nullptr || note->voice >= 4) return slots;
        return 4 * std::size_t(note->staff) + note->voice;
    };
    // Per slot, what storing the next bar looks back at: whether an earlier
    // bar has notation of the slot, whether its last note sounds on through
    // the next bar, and the note from which the slot's next whole-bar rest is
    // looked for.
    struct Earlier {
        bool known = false;
        bool soundsOn = false;
        std::uint32_t from = 0;
    };
    // Mirrors the tests and the search start that setBar uses. The two have to be changed
    // together, or the kept bars will differ from freshly notated ones.
    const auto earlierOf = [](const CBarNotation& bar, int s, int v, const INotation& last) {
        Earlier e;
        e.known = true;
        e.soundsOn = last.isNote() != 0 && last.getEndRef() != 0 && !bar.lastNoteIsComplete(s, v);
        int index = 0;
        last.getNoteIndex(index);
        e.from = static_cast<std::uint32_t>(std::max(index, 0)) + (last.isNote() != 0 ? 1u : 0u);
        return e;
    };
    std::vector<Earlier> earlier(slots);
    for (std::size_t slot = 0; slot < slots; ++slot) {
        if (!slotsInUse[slot]) continue;
        const int s = static_cast<int>(slot / 4), v = static_cast<int>(slot % 4);
        // Seeds each slot with its latest notation before the first kept bar, as setBar would find
        // it on its walk back.
        for (std::uint32_t i = from; i-- > 0;) {
            if (const INotation* last = bars_[i]->lastNotation(s, v)) {
                earlier[slot] = earlierOf(*bars_[i], s, v, *last);
                break;
            }
        }
    }
    struct WholeBarRest {
        std::uint32_t bar;
        std::uint32_t note;
        IRest* rest;  // null: to be added
    };
    std::vector<WholeBarRest> wholeBarRests;  // those a fresh pass gives the kept bars
    std::vector<std::pair<std::uint32_t, IRest*>> stale;  // those it would not give
    std::vector<std::uint32_t> rewritten;
    // Records the note once and reports whether it may be rewritten. An early entry does no harm
    // on failure, because the caller then returns and the list is discarded.
    const auto rewrite = [&](std::uint32_t note) {
        if (std::find(rewritten.begin(), rewritten.end(), note) == rewritten.end()) rewritten.push_back(note);
        return rewritable(note);
    };
    for (std::uint32_t b = from; b < fresh; ++b) {
        CBarNotation& bar = *bars_[b];
        // Each notation stands for a note of a voice in use, and all but the
        // whole-bar rests for one of those notes.
        for (const auto& n : bar.notations) {
            if (slotOf(*n) >= slots) return from;
            const auto* rest = n->isNote() == 0 ? static_cast<const IRest*>(n.get()) : nullptr;
            if ((rest == nullptr || rest->wholeBar == 0) && !(noteOf(track, *n)->start < unchangedBefore)) return from;
        }
        for (std::size_t slot = 0; slot < slots; ++slot) {
            if (!slotsInUse[slot]) continue;
            const int s = static_cast<int>(slot / 4), v = static_cast<int>(slot % 4);
            const INotation* lastOwn = nullptr;
            std::vector<IRest*> whole;
            for (const auto& n : bar.notations) {
                if (slotOf(*n) != slot) continue;
                auto* rest = n->isNote() == 0 ? static_cast<IRest*>(n.get()) : nullptr;
                if (rest != nullptr && rest->wholeBar != 0)
                    whole.push_back(rest);
                else
                    lastOwn = n.get();
            }
            // The slot has content of its own, so setBar would have added no rest. Any whole-bar
            // rest beside it is left over and marked for removal.
            if (lastOwn != nullptr) {
                // Notes and rests of its own, notated as before; no whole-bar
                // rest goes with them.
                for (IRest* rest : whole) {
                    if (!rewrite(rest->noteIndex)) return from;
                    stale.emplace_back(b, rest);
                }
                earlier[slot] = earlierOf(bar, s, v, *lastOwn);
                continue;
            }
            // The whole-bar rest storing the bar gives the slot, if any.
            const Earlier& e = earlier[slot];
            const std::vector<std::uint32_t>& notes = notesOfSlot[slot];
            const auto j = std::lower_bound(notes.begin(), notes.end(), e.known ? e.from : 0u);
            // A rest is due unless an earlier note sounds through the bar or no later note of the
            // slot is left to hold it.
            const bool expected = !(e.known && e.soundsOn) && j != notes.end();
            if (whole.size() == 1 && expected && whole[0]->noteIndex == *j) {
                wholeBarRests.push_back({b, *j, whole[0]});
            } else {
                // Either the rest stands before the wrong note, there are several, or none is due.
                // All present ones go, and a single new one is planned if the slot needs it.
                for (IRest* rest : whole) {
                    if (!rewrite(rest->noteIndex)) return from;
                    stale.emplace_back(b, rest);
                }
                if (!expected) continue;
                if (!rewrite(*j)) return from;
                wholeBarRests.push_back({b, *j, nullptr});
            }
            // The next bar searches from the same note again, so a silence over several bars puts
            // all its rests before one note. If no rest was due, the entry is left as it was and a
            // sounding note goes on counting.
            earlier[slot] = {true, false, *j};
        }
    }

    if (!rewritten.empty()) {
        preparedBuilder(input.metre);
        kept_.first = from;
        kept_.end = fresh;
        kept_.notes = rewritten;
        for (const auto& entry : stale) {
            // A plain copy of the pointer: clang before 16 cannot capture a
            // structured binding in a lambda.
            IRest* const rest = entry.second;
            auto& list = bars_[entry.first]->notations;
            // The search compares addresses, as several rests can look alike. Each stale rest was
            // collected once from this very list, so it is found, and erasing it destroys it.
            list.erase(std::find_if(list.begin(), list.end(), [rest](const auto& n) { return n.get() == rest; }));
        }
        for (const WholeBarRest& r : wholeBarRests) {
            // Rests of untouched notes already stand in the track. For a rewritten note even the
            // unchanged rests are listed, because trimming will clear all its rests in the kept
            // bars.
            if (std::find(rewritten.begin(), rewritten.end(), r.note) == rewritten.end()) continue;
            IRest* rest = r.rest;
            if (rest == nullptr) {
                bars_[r.bar]->addWholeBarRest(r.note);
                // addWholeBarRest appends, so the new rest is the last element. The pointer stays
                // valid when the vector grows, since the objects live on the heap.
                rest = static_cast<IRest*>(bars_[r.bar]->notations.back().get());
            }
            kept_.rests.push_back(rest);
        }
        // Notations were added or removed in stored bars, so the cached look-back can no longer be
        // relied on.
        earlierBars_.bar = kNoBar;
    }
    // Also reached when no rest had to change. The kept list is then empty and writeKeptBars
    // returns at once.
    return fresh;
}

// Follows the same order as updateBars: trim, write, merge. It must run after updateBars, which
// sets the touched range that is widened here.
void CBarContainer::writeKeptBars(TrackRecord& track) {
    if (kept_.notes.empty()) return;
    ScopedAttachmentLedger ledgerScope;
    // kept_.end is exclusive. It is at least one above kept_.first whenever notes are recorded, so
    // the subtraction cannot wrap.
    const std::uint32_t lastBar = kept_.end - 1;
    // Trimming is not limited, so values of these notes after the kept bars, written by updateBars
    // just before, survive.
    for (std::uint32_t n : kept_.notes) trimValueLists(track, n, n, kept_.first, lastBar, false);
    for (IRest* rest : kept_.rests)
        if (!rest->writeToTrack(track, kept_.first, lastBar)) barsToUpdate_.push_back(rest->bar);
    for (std::uint32_t n : kept_.notes) mergeWholeBarRests(track, n, n);
    if (const CBarNotation* first = bar(kept_.first))
        firstTouchedNote_ = std::min(firstTouchedNote_, std::max(first->lowestNoteIndex(), 0));
    kept_ = {};
}

void CBarContainer::deleteInstance() { instance.reset(); }

// Only the outermost guard takes the snapshot; nested ones just raise the depth and use the tables
// already there. They must therefore be meant for the same track with unchanged notes.
StaffVoiceSlotsInUse::StaffVoiceSlotsInUse(const TrackRecord& track) {
    CBarContainer& c = getBarContainer();
    if (c.slotsInUseDepth++ > 0) return;
    c.earlierBars_.bar = CBarContainer::kNoBar;
    c.slotsInUse = {};
    for (auto& notes : c.notesOfSlot) notes.clear();
    c.noteSpans.clear();
    c.noteSpans.reserve(track.noteCount);
    for (std::uint32_t i = 0; i < track.noteCount; ++i) {
        const NoteRecord& n = track.notes[i];
        c.noteSpans.push_back({n.start, n.end, n.staff, n.voice, n.extraNoteValueCount == -1});
        if (n.staff < 2 && n.voice < 4) {
            const std::size_t slot = 4 * std::size_t(n.staff) + n.voice;
            c.slotsInUse[slot] = true;
            // Notes are visited in index order, which leaves each slot's list sorted, as the
            // binary searches in setBar and keepLeadingBars require.
            if (n.extraNoteValueCount != -1) c.notesOfSlot[slot].push_back(i);
        }
    }
    c.spansInStartOrder = true;
    c.longestSpan = 0.0f;
    // The loop ends at the first span that is out of order or has a NaN length, so longestSpan
    // covers all notes only if spansInStartOrder is still true. Equal starts count as ordered.
    for (std::size_t i = 0; i < c.noteSpans.size() && c.spansInStartOrder; ++i) {
        const CBarContainer::NoteSpan& p = c.noteSpans[i];
        const float length = p.end - p.start;
        if (!(length == length) || (i > 0 && !(c.noteSpans[i - 1].start <= p.start))) c.spansInStartOrder = false;
        c.longestSpan = std::max(c.longestSpan, length);
    }
}

// The tables keep their contents, but at depth 0 setBar stops using them and searches the bars and
// note records again.
StaffVoiceSlotsInUse::~StaffVoiceSlotsInUse() { --getBarContainer().slotsInUseDepth; }

CBarContainer& getBarContainer() {
    if (!instance) instance = std::make_unique<CBarContainer>();
    return *instance;
}

}  // namespace cx
