/*
 * Walks the records of one staff stream from an attached offset and turns them into handler calls,
 * keeping musical time as it goes. Read checks a record's length, Dispatch picks the handler by
 * the record's kind, and chords and rests are first tried against the bar in a probe of the
 * timing. Handlers send events to the symbol states and put durations on a voice as pending time,
 * which is committed when that voice starts again or a clef, key, time signature or barline comes.
 * A reader has to be attached before Read; Reset clears state but not the position.
 */
#include "exchange/staff_reader.h"

#include "exchange/bar_padding.h"
#include "exchange/reader_error_codes.h"
#include "score/score_model.h"
#include "score/staff_record.h"

namespace cx {

CNVReader::CNVReader() : CNVReader(scoreModel()) {}

CNVReader::CNVReader(const ScoreModel& model) : model_(&model) {}

CNVReader::CNVReader(const CNVReader& other)
    : timing(other.timing),
      streamStart(other.streamStart),
      current(other.current),
      stop(other.stop),
      noteSinceSystemBreak(other.noteSinceSystemBreak),
      pitchedStaff(other.pitchedStaff),
      symbolStates(other.symbolStates),
      staff(other.staff),
      barOverflow(other.barOverflow),
      contentSinceSystemBreak(other.contentSinceSystemBreak),
      lookAheadIgnoresBarTiming(other.lookAheadIgnoresBarTiming),
      model_(other.model_) {}

CNVReader::~CNVReader() { ReleaseMembers(); }

int CNVReader::version() const { return model_->scoreFileVersion; }

const std::uint8_t* CNVReader::currentRecord() const { return model_->staffStreams.stream(staff) + current; }

const std::uint8_t* CNVReader::streamStartRecord() const { return model_->staffStreams.stream(staff) + streamStart; }

void CNVReader::Attach(const std::uint8_t* record, int staffIndex) {
    staff = staffIndex;
    if (staffIndex < 0 || staffIndex >= model_->staffCount || staffIndex >= kStaffSlots) throwWriterError();
    const std::uint8_t* begin = model_->staffStreams.stream(staffIndex);
    const std::size_t length = static_cast<std::size_t>(model_->staffStreams.length(staffIndex));
    if (!begin || record < begin || record >= begin + length) throwWriterError();
    AttachAt(static_cast<std::size_t>(record - begin), staffIndex);
}

void CNVReader::AttachAt(std::size_t offset, int staffIndex) {
    streamStart = current = offset;
    staff = staffIndex;
    if (staffIndex < 0 || staffIndex >= model_->staffCount || staffIndex >= kStaffSlots) throwWriterError();
    if (offset >= static_cast<std::size_t>(model_->staffStreams.length(staffIndex))) throwWriterError();
}

std::size_t CNVReader::recordLength(std::size_t offset) const {
    // Bounded by the used length: a record that runs past it, or a stream
    // that ends before its end-of-score record, is damaged.
    const int n = recordLengthAt(model_->stream(staff), offset, model_->scoreFileVersion);
    // A length of at least 1 is what makes the loop in Read advance.
    if (n <= 0) throwWriterError();
    return static_cast<std::size_t>(n);
}

// Skipped records are stepped over by length without events or handlers, so their clefs,
// signatures and durations leave no trace in the state. A stop leaves current on the record whose
// handler asked for it.
void CNVReader::Read(int skip) {
    current = streamStart;
    for (;;) {
        if (skip > 0) {
            --skip;
        } else {
            PreReadNewBlock();
            if (stop) return;
            // The result is not used; the call raises the error for a record running past the used
            // length before a decoder reads its bytes.
            recordLength(current);
            const std::uint8_t* r = currentRecord();
            if ((r[0] & 7) != 0) contentSinceSystemBreak = true;
            Dispatch(r);
        }
        if (stop) return;
        current += recordLength(current);
    }
}

void CNVReader::Dispatch(const std::uint8_t* r) {
    switch (r[0] & 7) {
        case 0: DispatchBarline(r); break;
        case 1: {
            const int lines = model_->staves.staffTabTypes[static_cast<std::size_t>(staff)];
            const ClefFields f = decodeClef(r, lines);
            pitchedStaff = isPitchedClefShape(f.shape) &&
                           (model_->staves.staffTabFlags[static_cast<std::size_t>(staff)] != 0 || lines == 5);
            OnClef(f.shape, f.staffStep, f.octave);
            break;
        }
        case 2: {
            const int code = decodeKeySignature(r);
            // Codes with 64 added are not delivered: 2 reaches the handler, 66 does not.
            if (!(code & 0x40)) OnKeySignature(code);
            break;
        }
        case 3: {
            FileExporting::CTimeSig ts;
            const TimeSignatureFlags flags = decodeTimeSignature(r, ts);
            if (!flags.skip) OnTimeSignature(ts, flags.second);
            break;
        }
        case 4:
            // Once a chord or rest has not fitted, chords, rests and group records are passed over
            // until OnEndOfBar clears the flag; clefs, signatures and texts still get through.
            if (!barOverflow) AdmitChord(r);
            break;
        case 5:
            if (!barOverflow) AdmitRest(r);
            break;
        case 6:
            if (!barOverflow) DispatchGroup(r);
            break;
        default: DispatchText(r); break;
    }
}

void CNVReader::DispatchBarline(const std::uint8_t* r) {
    const std::uint8_t b = r[0];
    const int sub = b >> 3;
    // The byte is the code times 8: 0x80 >> 3 is 16, 0x88 gives 17 and 0x90 gives 18. 0x98 would
    // give 19, so bytes from there on end a bar with style 0.
    if (b < 0x98 && sub == 16) {
        // An open bar is reported first, while the flags and timing still belong to the system
        // that is ending.
        if (timing.IsBarOpen(contentSinceSystemBreak) && !IgnoresBarTiming()) OnOpenBarAtSystemBreak();
        OnSystemBreak();
        contentSinceSystemBreak = false;
        noteSinceSystemBreak = false;
        return;
    }
    if (b < 0x98 && sub == 17) {
        OnPageBreak();
        return;
    }
    if (b < 0x98 && sub == 18) {
        OnEndOfScore();
        return;
    }
    const int style = (b < 0x98 && sub >= 1 && sub <= 8) ? sub : 0;
    // A style 2 barline ahead of the system's first chord or rest does not end a bar. Setting the
    // flag makes a second one in a row count as a normal bar end.
    if (style == 2 && !noteSinceSystemBreak) {
        OnLeadingRepeatBarline(2);
        noteSinceSystemBreak = true;
        return;
    }
    OnEndOfBar(style);
}

namespace {
// The timing of a probe: everything but the queue of the coming bars, which
// starting a voice does not touch.
BarTimingState probeOf(const BarTimingState& t) {
    BarTimingState p;
    p.barStart = t.barStart;
    p.timeSignature = t.timeSignature;
    p.barPosition = t.barPosition;
    p.voices = t.voices;
    p.lastVoice = t.lastVoice;
    p.barNumber = t.barNumber;
    return p;
}

// Starting a voice in a probe: what a plain reader's voice start does to its
// timing.
void startVoiceIn(BarTimingState& t, int voice, bool startsAtBarPosition) {
    // These steps mirror StartVoice and AdvanceVoiceTime and have to change with them, or the fit
    // test would judge a position other than the one the symbol really gets.
    if (startsAtBarPosition) {
        t.SnapVoiceToBarPosition(voice);
        return;
    }
    t.CommitVoice(voice, true);
    if (voice == -1) throwWriterErrorUnless(t.voices[0].elapsed.Compare(t.voices[1].elapsed) == 0);
    const CBeatCounter& elapsed = t.voice(voice).elapsed;
    if (elapsed.Compare(t.barPosition) != 0) t.barPosition = elapsed;
}
}  // namespace

// The real timing stays untouched while the probe is tested, so a refused chord leaves no time
// behind. Starting the voice in the probe can raise the voice error even for readers that ignore
// bar timing.
void CNVReader::AdmitChord(const std::uint8_t* r) {
    ChordRecord chord;
    chord.Read(r, *this, staff, WantsLookAhead());
    BarTimingState probe = probeOf(timing);
    startVoiceIn(probe, chord.voice, chord.startsAtBarPosition != 0);
    const CBeatCounter scale = symbolStates.TimeScale(chord.voice);
    if (IgnoresBarTiming()) {
        OnChord(chord);
        return;
    }
    // The scaled length is tested: with a scale of 2/3 an eighth counts as 1/12. An unscaled
    // quarter starting at 7/8 of a 4/4 bar would end at 9/8, so it is dropped and the overflow
    // flag is set instead of an error.
    if (probe.FitsInBar(chord.TimedDuration().Times(scale))) OnChord(chord);
    else barOverflow = true;
}

void CNVReader::AdmitRest(const std::uint8_t* r) {
    RestRecord rest;
    const FileExporting::CTimeSig ts = timing.timeSignature;
    rest.Read(r, ts);
    BarTimingState probe = probeOf(timing);
    startVoiceIn(probe, rest.voice, rest.startsAtBarPosition != 0);
    const CBeatCounter scale = symbolStates.TimeScale(rest.voice);
    if (IgnoresBarTiming()) {
        OnRest(rest);
        return;
    }
    if (probe.FitsInBar(rest.duration.Times(scale))) OnRest(rest);
    else barOverflow = true;
}

void CNVReader::DispatchGroup(const std::uint8_t* r) {
    try {
        switch (lineRecordSubtype(r)) {
            case 0: ReadTupletRecord(r); break;
            case 1: ReadSlurRecord(r); break;
            case 2: OnGroupType2(); break;
            case 10: OnGroupType10(r[3]); break;
            case 12: OnGroupType12(r[3]); break;
            default: break;
        }
    } catch (const CNiffWriterError& e) {
        // An error with the drop-record code loses this record alone, also when a handler raised
        // it, and reading goes on; other codes pass to the caller.
        if (writerErrorCode(e) != kWriterErrorDropRecord) throw;
    }
}

void CNVReader::DispatchText(const std::uint8_t* r) {
    const int v = version();
    const int sub = textRecordSubtype(r);
    switch (sub) {
        case 14:
            // One record can hold both a chord symbol and a grid, so both tests run and the chord
            // is delivered first.
            if (hasChordSymbol(r, v)) OnGuitarChord(r);
            if (hasGuitarGrid(r, v)) OnGuitarGrid(r);
            return;
        case 16: OnTextValuePair(decodePositionPair(r, v)); return;
        case 18:
        case 19: {
            CNiffDescriptionHairpin hairpin(sub == 18 ? CNiffDescriptionHairpin::kCrescendo
                                                      : CNiffDescriptionHairpin::kDiminuendo);
            hairpin.Read(r, v);
            OnHairpin(hairpin);
            return;
        }
        default: break;
    }
    const auto description = makeTextDescription(sub);
    if (!description) return;
    description->Read(r, v, GetTextAnchor());
    OnText(*description);
}

void CNVReader::OnGuitarChord(const std::uint8_t* r) {
    CNiffDescriptionTextGuitarChord d;
    d.Read(r, version(), GetTextAnchor());
    OnText(d);
}

void CNVReader::OnGuitarGrid(const std::uint8_t* r) {
    CNiffDescriptionTextGuitarGrid d;
    d.Read(r, version(), GetTextAnchor());
    OnText(d);
}

// Position, stop flag and pitchedStaff are not taken over, so a reader given this state still has
// to be attached.
void CNVReader::CopyStateFrom(const CNVReader& other) {
    symbolStates = other.symbolStates;
    timing = other.timing;
    barOverflow = other.barOverflow;
    contentSinceSystemBreak = other.contentSinceSystemBreak;
    noteSinceSystemBreak = other.noteSinceSystemBreak;
    staff = other.staff;
    lookAheadIgnoresBarTiming = other.lookAheadIgnoresBarTiming;
}

void CNVReader::RestoreState(const BarTimingState& state, bool overflow, bool content, bool note, int staffIndex) {
    timing = state;
    barOverflow = overflow;
    contentSinceSystemBreak = content;
    noteSinceSystemBreak = note;
    staff = staffIndex;
}

void CNVReader::DeliverRest(RestRecord& rest) {
    OnRest(rest);
    PreReadNewBlock();
}

void CNVReader::ReleaseMembers() {
    symbolStates.Clear();
    timing.timeSignatureQueue.clear();
}

void CNVReader::Reset(const TimeSignatureQueue& queue) {
    symbolStates.Clear();
    timing.Reset();
    timing.SetTimeSignatureQueue(queue);
    stop = false;
    noteSinceSystemBreak = false;
    contentSinceSystemBreak = false;
}

void CNVReader::PreReadNewBlock() { QueueEvent(CNiffEventPreReadNewBlock()); }

void CNVReader::OnEndOfBar(int) {
    barOverflow = false;
    QueueEvent(CNiffEventOnEndOfBar());
    // Pending time is committed first so that padding starts from where the voices really end. The
    // second commit takes in time that padding may add, and NextBar comes last because it leaves
    // the bar these steps work on.
    AdvanceVoiceTime(-1, false);
    CBarPadderNiff padder(*this);
    padBar(padder, timing, CBeatCounter(1, 128));
    AdvanceVoiceTime(-1, false);
    timing.NextBar();
}

void CNVReader::OnNotehead(ChordRecord& chord, int head) {
    const NoteheadEntry& h = chord.heads.at(static_cast<std::size_t>(head));
    // The cast keeps the low eight bits of the position, so -2 goes out as 254.
    QueueEvent(CNiffEventOnReadNotehead(chord.voice, static_cast<std::uint8_t>(h.position), chord.HeadKey(head),
                                        chord.small != 0, chord.grace != 0));
    OnNoteheadDone(chord, head);
}

// Both voices are committed so that the symbol stands at one agreed time. An override that still
// needs this has to call the base version; the same holds for the key and time signature handlers.
void CNVReader::OnClef(int, int, int) { AdvanceVoiceTime(-1, false); }

void CNVReader::OnKeySignature(int) { AdvanceVoiceTime(-1, false); }

void CNVReader::OnTimeSignature(FileExporting::CTimeSig&, bool) { AdvanceVoiceTime(-1, false); }

void CNVReader::OnChord(ChordRecord& chord) {
    OnStem(chord);
    for (int h = 0; h < chord.headCount; ++h) OnNotehead(chord, h);
}

void CNVReader::StartVoice(int voice, bool startsAtBarPosition) {
    if (startsAtBarPosition) timing.SnapVoiceToBarPosition(voice);
    else AdvanceVoiceTime(voice, true);
}

// The event goes out before the voice starts, then the voice's earlier pending time is committed,
// and last this chord's own duration becomes pending. Swapping the last two would place the chord
// at its own end.
void CNVReader::OnStem(ChordRecord& chord) {
    QueueStemEvent(CNiffEventOnReadStem(chord));
    StartVoice(chord.voice, chord.startsAtBarPosition != 0);
    AdvanceAfterChord(chord);
}

void CNVReader::OnRest(RestRecord& rest) {
    QueueEvent(CNiffEventOnReadRest(rest.voice, rest.duration));
    StartVoice(rest.voice, rest.startsAtBarPosition != 0);
    AdvanceAfterRest(rest);
    // A rest over 2 or more bars also gets its number as a text label; a single-bar rest gets
    // none.
    if (rest.barCount >= 2) {
        CNiffDescriptionTextLabel label;
        label.SetNumber(rest.barCount, GetTextAnchor());
        OnText(label);
    }
}

void CNVReader::AdvanceVoiceTime(int voice, bool sync) {
    timing.CommitVoice(voice, sync);
    // Voice -1 addresses both voices, which must have reached the same point; unequal ones raise
    // the error.
    if (voice == -1) throwWriterErrorUnless(timing.voices[0].elapsed.Compare(timing.voices[1].elapsed) == 0);
    const CBeatCounter elapsed = timing.voice(voice).elapsed;
    if (elapsed.Compare(timing.barPosition) != 0) SetBarPosition(elapsed);
}

void CNVReader::AdvanceAfterChord(ChordRecord& chord) { AdvanceVoice(chord.voice, chord.TimedDuration()); }

void CNVReader::AdvanceAfterRest(RestRecord& rest) { AdvanceVoice(rest.voice, rest.duration); }

void CNVReader::AdvanceVoice(int voice, const CBeatCounter& duration) {
    const CBeatCounter scale = symbolStates.TimeScale(voice);
    timing.RaisePending(voice, scale.Times(duration));
    // Rests set the flag too, so a style 2 barline after a rest ends the bar.
    noteSinceSystemBreak = true;
}

void CNVReader::SetBarPosition(const CBeatCounter& position) { timing.barPosition = position; }

void CNVReader::QueueEvent(const CNiffEvent& event) {
    if (!stop) symbolStates.Dispatch(event);
}

CNiffSymbolState& CNVReader::AddTupletState(const TupletRecord& record) {
    return symbolStates.AddTuplet(record, nullptr);
}

CNiffSymbolState& CNVReader::AddSlurState(const SlurRecord& record) { return symbolStates.AddSlur(record); }

void CNVReader::ReadTupletRecord(const std::uint8_t* r) {
    try {
        TupletRecord record;
        if (record.Read(r, staff, *this, WantsLookAhead())) OnTuplet(record);
    } catch (const CNiffWriterError& e) {
        // The ignore code leaves out the tuplet and reading goes on. Other codes travel up to
        // DispatchGroup, which may still drop the record.
        if (writerErrorCode(e) != kWriterErrorIgnoreTuplet) throw;
    }
}

void CNVReader::ReadSlurRecord(const std::uint8_t* r) {
    SlurRecord record;
    const bool lookAhead = WantsLookAhead();
    // One answer drives both switches, so adding the next note and reading to the end are either
    // both on or both off.
    const SlurFields f = decodeSlurRecord(r, staff, *this, lookAhead, lookAhead);
    record.length = f.length;
    record.voice = f.voice;
    OnSlur(record);
}

}  // namespace cx
