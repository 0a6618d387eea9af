/*
 * Follows beams, tuplets, slurs, hairpins and ties from note to note and writes their NIFF nodes.
 * SymbolStateList::Dispatch offers an event to the states in creation order and destroys those
 * that answer false. For all but beams, a read event marks a node as due, an output event writes
 * it and the next pre-read event counts it as passed, so the three must come in that order. A beam
 * moves on at the read stem itself.
 */
#include "exchange/symbol_states.h"

#include "exchange/niff_output.h"
#include "exchange/reader_error_codes.h"

namespace cx {

void CNiffSymbolEventHandler::Unexpected() { throwWriterError(); }

// ---------------------------------------------------------------------------

CNiffSymbolState::CNiffSymbolState(std::int32_t id, int count) : id(id), nodeCount(static_cast<std::uint8_t>(count)) {
    if (nodeCount == 0) throwWriterError();
}

// The handler is left at the clone's own, so destroying a clone does not mark the original's
// handler done.
CNiffSymbolState::CNiffSymbolState(const CNiffSymbolState& other)
    : id(other.id), nodeCount(other.nodeCount), nodesDone(other.nodesDone) {}

CNiffSymbolState::~CNiffSymbolState() { handler_->SetDone(); }

void CNiffSymbolState::WriteIdTags(NiffOutput& out) const { niffTagIdAndNodes(out, id, nodesDone == 0 ? nodeCount : 0); }

// With nodeCount 2 the first call answers true and the second false; a third raises the error.
bool CNiffSymbolState::AdvanceNode() {
    if (IsComplete()) throwWriterError();
    handler_->OnNode();
    ++nodesDone;
    return !IsComplete();
}

// ---------------------------------------------------------------------------
// Beam: created at the stem that starts the group, so the states count the
// stems after the first.

bool CNiffSymbolStateBeam::OnReadStem(const CNiffEventOnReadStem& e) {
    if (e.grace) return true;
    // The state stays through the group's last stem so that its node can still be written. The
    // next non-grace stem of the voice completes and removes it, and that stem need not be beamed.
    const bool more = AdvanceNode();
    throwWriterErrorUnless(!more || e.beamed);
    return more;
}

void CNiffSymbolStateBeam::OnOutputStem(const CNiffEventOnOutputStem& e) {
    if (e.grace) return;
    throwWriterErrorUnless(e.beamed);
    // In a group of 3 the stems write 0 and 2, 1 and 1, then 2 and 0: the group's stems before and
    // after this one.
    niffWriteBeam(*e.out, nodesDone, nodeCount - nodesDone - 1);
    WriteIdTags(*e.out);
}

bool CNiffSymbolStateBeam::AdvanceNode() {
    if (nodeCount - nodesDone - 1 < 0) throwWriterError();
    return CNiffSymbolState::AdvanceNode();
}

// ---------------------------------------------------------------------------

CNiffSymbolStateTuplet::CNiffSymbolStateTuplet(std::int32_t id, const TupletRecord& record)
    : CNiffSymbolState(id, record.noteCount),
      ratio(record.ratio),
      span(record.span),
      bracket(static_cast<std::uint8_t>(record.bracket)),
      voice(record.style),
      noteCount(record.noteCount),
      remaining(record.span) {}

// Grace chords come with duration 0 and leave pending alone. With ratio 3/8 and span 1/4, a
// written 1/8 is scaled by 2/3 to 1/12.
void CNiffSymbolStateTuplet::Note(const CBeatCounter& duration) {
    if (duration.IsNonZero()) pending = Scale().Times(duration);
}

bool CNiffSymbolStateTuplet::OnReadStem(const CNiffEventOnReadStem& e) {
    Note(e.duration);
    return true;
}

bool CNiffSymbolStateTuplet::OnReadRest(const CNiffEventOnReadRest& e) {
    Note(e.duration);
    return true;
}

void CNiffSymbolStateTuplet::WriteNode(NiffOutput& out) {
    if (!pending.IsNonZero()) return;
    niffWriteTuplet(out);
    if (nodesDone == 0) niffTagTupletDescription(out, ratio.AsShortPair(), span.AsShortPair(), bracket);
    WriteIdTags(out);
}

void CNiffSymbolStateTuplet::OnOutputStem(const CNiffEventOnOutputStem& e) { WriteNode(*e.out); }

void CNiffSymbolStateTuplet::OnOutputRest(const CNiffEventOnOutputRest& e) { WriteNode(*e.out); }

bool CNiffSymbolStateTuplet::OnPreReadNewBlock(const CNiffEventPreReadNewBlock&) {
    if (!pending.IsNonZero()) return true;
    remaining = remaining.Minus(pending);
    // The used-up length ends the tuplet, not the node count, so AdvanceNode's answer is dropped;
    // it still raises the error when notes outnumber nodeCount. With span 1/4, three notes of 1/12
    // leave 1/6, 1/12 and 0.
    const bool keep = remaining.GreaterThan(CBeatCounter());
    AdvanceNode();
    pending = CBeatCounter();
    return keep;
}

// ---------------------------------------------------------------------------

void CNiffSymbolStateSpan::Consume(const CBeatCounter& duration) {
    if (!duration.IsNonZero()) return;
    const CBeatCounter full = FullLength();
    // Nothing is covered yet, so this note carries the start node. For a length of 3/4 and three
    // quarter notes, remaining goes to 1/2, 1/4 and 0, and the first and third notes are due.
    if (remaining.Compare(full) == 0) due = true;
    remaining = remaining.Minus(duration);
    const CBeatCounter zero;
    // A note that runs past the length is not reported, so a handler keeps the last span that fit.
    if (!remaining.LessThan(zero)) handler().OnSpan(full.Minus(remaining));
    if (!remaining.GreaterThan(zero)) due = true;
}

bool CNiffSymbolStateSpan::OnReadStem(const CNiffEventOnReadStem& e) {
    Consume(e.duration);
    return true;
}

bool CNiffSymbolStateSpan::OnReadRest(const CNiffEventOnReadRest& e) {
    Consume(e.duration);
    return true;
}

void CNiffSymbolStateSpan::WriteNode(NiffOutput& out) {
    if (!due) return;
    WriteNodeChunk(out);
    if (nodesDone == 0) niffTagFirstNode(out, 1);
    WriteIdTags(out);
}

void CNiffSymbolStateSpan::OnOutputStem(const CNiffEventOnOutputStem& e) { WriteNode(*e.out); }

void CNiffSymbolStateSpan::OnOutputRest(const CNiffEventOnOutputRest& e) { WriteNode(*e.out); }

bool CNiffSymbolStateSpan::OnPreReadNewBlock(const CNiffEventPreReadNewBlock&) {
    if (!due) return true;
    due = false;
    return AdvanceNode();
}

void CNiffSymbolStateSlur::WriteNodeChunk(NiffOutput& out) const { niffWriteSlur(out); }

void CNiffSymbolStateHairpin::WriteNodeChunk(NiffOutput& out) const { niffWriteHairpin(out, hairpin.type); }

// ---------------------------------------------------------------------------

bool CNiffSymbolStateTie::OnPreReadNewBlock(const CNiffEventPreReadNewBlock&) {
    if (!due) return true;
    due = false;
    return AdvanceNode();
}

bool CNiffSymbolStateTie::OnReadStem(const CNiffEventOnReadStem&) {
    // The second stem event after the tie is added removes it, whether or not a partner was found;
    // grace stems count too.
    ++stemsSeen;
    return stemsSeen < 2;
}

bool CNiffSymbolStateTie::OnReadNotehead(const CNiffEventOnReadNotehead& e) {
    if (e.pitchKey == pitchKey && !e.grace) due = true;
    return true;
}

void CNiffSymbolStateTie::OnOutputNotehead(const CNiffEventOnOutputNotehead& e) {
    if (e.pitchKey != pitchKey || e.small) return;
    // The matching read event must have come first to set due.
    throwWriterErrorUnless(due);
    niffWriteTie(*e.out);
    if (nodesDone == 0) niffTagFirstNode(*e.out, 2);
    WriteIdTags(*e.out);
}

// ---------------------------------------------------------------------------

CNiffEventOnReadStem::CNiffEventOnReadStem(const ChordRecord& chord)
    : CNiffEventOnSpecificVoice(chord.voice),
      beamed(chord.beamed != 0),
      beamStart(chord.beamStart != 0),
      beamCount(chord.beamNoteCount),
      duration(chord.TimedDuration()),
      grace(chord.grace != 0) {}

// ---------------------------------------------------------------------------

SymbolStateList::SymbolStateList(const SymbolStateList& other) { *this = other; }

SymbolStateList& SymbolStateList::operator=(const SymbolStateList& other) {
    if (this == &other) return *this;
    // Clones are built first, so a failing clone leaves this list unchanged. The move then
    // destroys the old states, which tells their handlers they are done.
    std::vector<std::unique_ptr<CNiffSymbolState>> copies;
    copies.reserve(other.states_.size());
    for (const auto& s : other.states_) copies.push_back(s->Clone());
    states_ = std::move(copies);
    nextBeamId = other.nextBeamId;
    nextTupletId = other.nextTupletId;
    nextSlurId = other.nextSlurId;
    nextTieId = other.nextTieId;
    nextHairpinId = other.nextHairpinId;
    return *this;
}

// Compares Key, not IsKey, so a tie with voice -1 is found only under key -1. The oldest match
// wins.
CNiffSymbolState* SymbolStateList::Find(int kind, int key) const {
    for (const auto& s : states_)
        if (s->Kind() == kind && s->Key() == key) return s.get();
    return nullptr;
}

CBeatCounter SymbolStateList::TimeScale(int voice) const {
    const auto* tuplet = static_cast<const CNiffSymbolStateTuplet*>(FindTuplet(voice < 0 ? 0 : voice));
    return tuplet ? tuplet->Scale() : CBeatCounter(1, 1);
}

CNiffSymbolState& SymbolStateList::append(std::unique_ptr<CNiffSymbolState> state) {
    states_.push_back(std::move(state));
    return *states_.back();
}

CNiffSymbolState& SymbolStateList::AddBeam(int voice, int groupSize) {
    // Tested before an id is taken, so a refused beam uses none up. The voice's read-stem event
    // must come first, as it removes the beam that has just ended.
    if (groupSize < 2 || HasBeam(voice)) throwWriterError();
    const std::int32_t id = nextBeamId++;
    return append(std::make_unique<CNiffSymbolStateBeam>(id, groupSize, voice));
}

CNiffSymbolState& SymbolStateList::AddTie(int voice, std::uint8_t pitchKey) {
    const std::int32_t id = nextTieId++;
    return append(std::make_unique<CNiffSymbolStateTie>(id, voice, pitchKey));
}

CNiffSymbolState& SymbolStateList::AddHairpin(const CNiffDescriptionHairpin& description) {
    const std::int32_t id = nextHairpinId++;
    return append(std::make_unique<CNiffSymbolStateHairpin>(id, description));
}

CNiffSymbolState& SymbolStateList::AddTuplet(const TupletRecord& record, CNiffSymbolEventHandler* handler) {
    const std::int32_t id = nextTupletId++;
    CNiffSymbolState& state = append(std::make_unique<CNiffSymbolStateTuplet>(id, record));
    // Set only after construction, so a tuplet refused for its note count does not mark the
    // handler done.
    state.SetHandler(handler);
    return state;
}

CNiffSymbolState& SymbolStateList::AddSlur(const SlurRecord& record) {
    const std::int32_t id = nextSlurId++;
    return append(std::make_unique<CNiffSymbolStateSlur>(id, record));
}

void SymbolStateList::Dispatch(const CNiffEvent& event) {
    for (std::size_t i = 0; i < states_.size();) {
        if (event.Apply(*states_[i])) {
            ++i;
        } else {
            // The next state moves into slot i, so i stays. Destroying the state marks its handler
            // done.
            states_.erase(states_.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

}  // namespace cx
