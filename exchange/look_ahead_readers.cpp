/*
 * Answers questions about the music that follows the record being decoded. Each function at the
 * end builds a short-lived reader on the caller's model, gives it the caller's state and position
 * through startFrom, and runs it once. While Read runs, the overridden handlers call the base
 * handler, update the answer and set stop when nothing more is needed. The tuplet and slur readers
 * leave the measuring to a handler attached to a symbol state, and stop when that handler is done.
 */
#include "exchange/look_ahead_readers.h"

#include "score/score_model.h"

namespace cx {

namespace {
// A look-ahead reader in the source's state, attached at its current record.
template <class Reader>
void startFrom(Reader& reader, const CNVReader& source) {
    reader.CopyStateFrom(source);
    reader.AttachAt(source.current, source.staff);
}
}  // namespace

// ---------------------------------------------------------------------------

std::uint8_t CNVReaderBeam::CountBeamGroup(int voice) {
    beamVoice = voice;
    beamCount = 0;
    Read(0);
    return static_cast<std::uint8_t>(beamCount);
}

void CNVReaderBeam::OnStem(ChordRecord& chord) {
    CNVReader::OnStem(chord);
    // A negative voice counts as voice 0. Chords of other voices and grace chords are passed over
    // without ending the group.
    const int v = chord.voice < 0 ? 0 : chord.voice;
    if (v != beamVoice || chord.grace) return;
    // An unbeamed chord of the voice ends the group, so the result is 0 when the first such chord
    // met has no beam.
    if (!chord.beamed) {
        stop = true;
        return;
    }
    // The first chord counts even if it carries beamStart; a later beamStart opens the next group
    // and stops the reading. Chords marked start, plain, plain, start give 3.
    if (beamCount == 0 || !chord.beamStart) ++beamCount;
    else stop = true;
}

void CNVReaderBeam::OnEndOfBar(int style) {
    CNVReader::OnEndOfBar(style);
    stop = true;
}

// ---------------------------------------------------------------------------

CBeatCounter CNVReaderNextNote::NextDuration() {
    Read(0);
    // Still the default value when the read ends before any stem is met.
    return nextDuration;
}

void CNVReaderNextNote::OnStem(ChordRecord& chord) {
    CNVReader::OnStem(chord);
    nextDuration = chord.TimedDuration();
    nextVoice = chord.voice;
    stop = true;
}

// ---------------------------------------------------------------------------

CNVReaderTie::CNVReaderTie(const ScoreModel& model, int voice, std::uint8_t pitchKey)
    : CNVReader(model), tieState(0, voice, pitchKey) {}

// Runs while tieState still exists; members are destroyed before the base destructor starts.
CNVReaderTie::~CNVReaderTie() { ReleaseMembers(); }

bool CNVReaderTie::Run() {
    startStemSeen = false;
    Read(0);
    return true;
}

void CNVReaderTie::PreReadNewBlock() {
    CNVReader::PreReadNewBlock();
    // The base call may already have set stop, and then the event is not offered to the state.
    if (!stop && !CNiffEventPreReadNewBlock().Apply(tieState)) stop = true;
}

void CNVReaderTie::OnNotehead(ChordRecord& chord, int head) {
    CNVReader::OnNotehead(chord, head);
    if (stop) return;
    const NoteheadEntry& h = chord.heads.at(static_cast<std::size_t>(head));
    const bool tab = model().staves.staffTabFlags[static_cast<std::size_t>(staff)] != 0;
    const auto position = static_cast<std::uint8_t>(h.position);
    // On a tablature staff the event carries the head's line as its third argument; elsewhere the
    // position is passed twice.
    const CNiffEventOnReadNotehead event(chord.voice, position, tab ? h.line : position, chord.small != 0,
                                         chord.grace != 0);
    if (!event.Apply(tieState)) stop = true;
}

void CNVReaderTie::OnStem(ChordRecord& chord) {
    CNVReader::OnStem(chord);
    // Reading starts at the caller's current record, so the first stem met is not offered to the
    // state. Noteheads have no such exemption.
    if (!startStemSeen) {
        startStemSeen = true;
        return;
    }
    if (!stop && !CNiffEventOnReadStem(chord).Apply(tieState)) stop = true;
}

void CNVReaderTie::OnRest(RestRecord& rest) {
    CNVReader::OnRest(rest);
    if (!stop && !CNiffEventOnReadRest(rest.voice, rest.duration).Apply(tieState)) stop = true;
}

// ---------------------------------------------------------------------------

void CNVReaderReadAhead::QueueEvent(const CNiffEvent& event) {
    CNVReader::QueueEvent(event);
    const CNiffSymbolEventHandler* handler = GetHandler();
    // Checked after the base has taken the event, so the reading can stop on the very event that
    // completes the handler.
    if (handler && handler->done) stop = true;
}

void CNVReaderReadAhead::AttachHandler(CNiffSymbolState& state) {
    // Only the first state gets the handler; a later tuplet or slur would otherwise add to the
    // same measurement. The flag is not cleared here, so each question needs a fresh reader.
    if (handlerAttached) return;
    handlerAttached = true;
    state.SetHandler(GetHandler());
}

// noteCounter was lent to a state by pointer and is destroyed before the base part, so the release
// happens here.
CNVReaderTuplet::~CNVReaderTuplet() { ReleaseMembers(); }

std::uint8_t CNVReaderTuplet::CountNotes() {
    Read(0);
    return noteCounter.count;
}

CNiffSymbolState& CNVReaderTuplet::AddTupletState(const TupletRecord& record) {
    CNiffSymbolState& state = CNVReader::AddTupletState(record);
    AttachHandler(state);
    return state;
}

CNVReaderSlur::~CNVReaderSlur() { ReleaseMembers(); }

CBeatCounter CNVReaderSlur::MeasureSpan() {
    Read(0);
    return spanMeasure.span;
}

void CNVReaderSlur::OnSlur(SlurRecord& record) { AddSlurState(record); }

CNiffSymbolState& CNVReaderSlur::AddSlurState(const SlurRecord& record) {
    CNiffSymbolState& state = CNVReader::AddSlurState(record);
    AttachHandler(state);
    return state;
}

// Passes on just the decoded length and voice; OnSlur then creates the state through AddSlurState,
// which attaches spanMeasure.
void CNVReaderSlur::ReadSlurRecord(const std::uint8_t* r) {
    SlurRecord record;
    const SlurFields f = decodeSlurRecord(r, staff, *this, true, false);
    record.length = f.length;
    record.voice = f.voice;
    OnSlur(record);
}

// ---------------------------------------------------------------------------

NiffStringList& CNVReaderStrings::Collect(NiffStringList& list) {
    // The list stays the caller's and must outlive any reading done through this pointer.
    strings = &list;
    Read(0);
    return list;
}

void CNVReaderStrings::OnText(CNiffDescriptionText& text) {
    if (!strings || !text.HasString()) return;
    NiffTextRef record;
    record.text = text.text.text;
    strings->Add(std::move(record));
}

// ---------------------------------------------------------------------------
// The look-ahead questions of the field decoders.

std::uint8_t tieFollows(CNVReader& source, int position, int voice) {
    // The position is narrowed to eight bits just as OnNotehead narrows it, so negative positions
    // still match: -3 becomes 253 in both places.
    CNVReaderTie reader(source.model(), voice, static_cast<std::uint8_t>(position));
    startFrom(reader, source);
    return reader.Run() ? 1 : 0;
}

CBeatCounter lookAheadNextNoteDuration(CNVReader& source) {
    CNVReaderNextNote reader(source.model());
    startFrom(reader, source);
    return reader.NextDuration();
}

std::uint8_t lookAheadTupletNoteCount(CNVReader& source) {
    CNVReaderTuplet reader(source.model());
    startFrom(reader, source);
    return reader.CountNotes();
}

CBeatCounter lookAheadSlurLength(CNVReader& source) {
    CNVReaderSlur reader(source.model());
    startFrom(reader, source);
    return reader.MeasureSpan();
}

std::uint8_t lookAheadBeamCount(CNVReader& source, int voice) {
    CNVReaderBeam reader(source.model());
    startFrom(reader, source);
    return reader.CountBeamGroup(voice);
}

}  // namespace cx
