// The staff reader: walks one staff's symbol stream record by record from a
// given record and turns every record into a call of one of its virtual
// operations. The base decodes the record, keeps the bar and voice clock,
// keeps the beam, tie, slur, tuplet and hairpin states in progress and hands
// them the events of the walk, fills unfinished bars with rests, and stops
// where a system, a page or the score ends. Every pass over the score is a
// subclass that overrides the operations it needs.
//
// How to walk a score:
//   CNVReaderIndexer index;             // staff_indexer.h
//   index.Build();                      // systems and pages of every staff
//   MyReader r;                         // a CNVReader subclass
//   const SystemStaffEntry* e = index.FindEntry(system, staff);
//   r.Reset(e->barTimeSignatures);      // the bars' time signatures
//   r.AttachAt(e->firstRecord, staff);
//   r.Read(0);                          // reads that system of that staff
//
// The walk never leaves the stream's used length: a stream that ends without
// the end-of-score record, or a record that runs past the end, raises
// CNiffWriterError, as does damaged data in a record. Kind-6 records whose
// tuplet ratio or span is zero are dropped.
//
// Records are addressed by their byte offset in the staff's stream, so a
// pass may rewrite the stream (and the stream's block may move) while it
// reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "exchange/bar_timing.h"
#include "exchange/beat_counter.h"
#include "exchange/staff_field_decoding.h"
#include "exchange/staff_record_values.h"
#include "exchange/symbol_states.h"
#include "exchange/text_descriptions.h"

namespace cx {

struct ScoreModel;

class CNVReader {
public:
    BarTimingState timing;
    // Byte offsets in the attached staff's stream: where Read starts, and
    // the record being dispatched.
    std::size_t streamStart = 0;
    std::size_t current = 0;
    // Set: the read loop ends after the current step; no more events go to
    // the symbol states.
    bool stop = false;
    // A chord or rest has advanced a voice since the last system break (or a
    // leading repeat barline was read).
    bool noteSinceSystemBreak = false;
    // The clef read last is a pitched clef on a pitched staff.
    bool pitchedStaff = false;
    SymbolStateList symbolStates;
    int staff = 0;
    // A chord or rest did not fit in the bar: chords, rests and kind-6
    // records are skipped until the next barline.
    bool barOverflow = false;
    // A record of a kind other than 0 has been read since the last system
    // break.
    bool contentSinceSystemBreak = false;
    // Set: the tuplet and slur look-aheads started from this reader test no
    // chord or rest against the bar. A caller that times each voice itself
    // sets it, since this reader's shared voice timing may find a voice's
    // note past the barline where the caller places it well inside the bar,
    // and a look-ahead cut there finds none of a group's notes.
    bool lookAheadIgnoresBarTiming = false;

    // A reader of the given score (the document's by default).
    CNVReader();
    explicit CNVReader(const ScoreModel& model);
    // A plain reader in the other's state (its symbol states cloned).
    CNVReader(const CNVReader& other);
    CNVReader& operator=(const CNVReader&) = delete;
    virtual ~CNVReader();

    const ScoreModel& model() const { return *model_; }
    // The encoding version of the score's records.
    int version() const;
    // The record being dispatched, and the first record of the read.
    const std::uint8_t* currentRecord() const;
    const std::uint8_t* streamStartRecord() const;

    // Starts the reading at a record of a staff's stream. Raises the error
    // for a staff outside 0 .. staffCount - 1 or a record outside the
    // stream's used length.
    void Attach(const std::uint8_t* record, int staffIndex);
    void AttachAt(std::size_t offset, int staffIndex);
    // Reads from the attached record until stopped, stepping over the first
    // skip records without any call.
    void Read(int skip);
    // Takes the other's symbol states, timing, flags and staff; the stream
    // position, stop and pitchedStaff stay.
    void CopyStateFrom(const CNVReader& other);
    void RestoreState(const BarTimingState& state, bool overflow, bool content, bool note, int staffIndex);
    // OnRest with the rest, then PreReadNewBlock (the bar padder's rests).
    void DeliverRest(RestRecord& rest);
    // Frees the symbol states and the time-signature queue.
    void ReleaseMembers();
    // Time scale of the voice, the scaled duration made pending, and
    // noteSinceSystemBreak set.
    void AdvanceVoice(int voice, const CBeatCounter& duration);

    // ---- The operations, in order. ----
    // Before a pass: the per-bar time signatures; clears the symbol states
    // (not their id counters), the timing, stop and the since-break flags.
    virtual void Reset(const TimeSignatureQueue& queue);
    virtual void PreReadNewBlock();
    // Barline styles 0..8: 0 normal, 2 start repeat, 3 end repeat, 4 double
    // repeat, 6 double, 7 final.
    virtual void OnEndOfBar(int style);
    virtual void OnLeadingRepeatBarline(int style) {}
    virtual void OnEndOfScore() { stop = true; }
    virtual void OnNotehead(ChordRecord& chord, int head);
    virtual void OnTuplet(TupletRecord& record) { AddTupletState(record); }
    virtual void OnSlur(SlurRecord& record) {}
    // Kind-6 subtypes 2 (tie), 12 (ornament) and 10 (pedal) with byte 3.
    virtual void OnGroupType2() {}
    virtual void OnGroupType12(int code) {}
    virtual void OnGroupType10(int code) {}
    virtual void SetStaffName(int number, const std::u16string* name) {}
    virtual void SetOutputTarget(int value) {}
    virtual void OnHairpin(CNiffDescriptionHairpin& hairpin) {}
    virtual void OnClef(int shape, int staffStep, int octave);
    virtual void OnKeySignature(int code);
    // The time signature is not applied to the timing here: the per-bar
    // queue given to Reset does that.
    virtual void OnTimeSignature(FileExporting::CTimeSig& timeSignature, bool flag);
    virtual void OnSystemBreak() { stop = true; }
    virtual void OnPageBreak() { stop = true; }
    // OnStem, then OnNotehead for each head.
    virtual void OnChord(ChordRecord& chord);
    virtual void OnStem(ChordRecord& chord);
    virtual void OnRest(RestRecord& rest);
    virtual void OnText(CNiffDescriptionText& text) {}
    virtual void OnTextValuePair(const PositionPair& pair) {}
    virtual void AdvanceVoiceTime(int voice, bool sync);
    virtual void AdvanceAfterChord(ChordRecord& chord);
    virtual void AdvanceAfterRest(RestRecord& rest);
    virtual void OnNoteheadDone(ChordRecord& chord, int head) {}
    virtual void SetBarPosition(const CBeatCounter& position);
    virtual void QueueStemEvent(const CNiffEventOnReadStem& event) { QueueEvent(event); }
    virtual void QueueEvent(const CNiffEvent& event);
    virtual CNiffSymbolState& AddTupletState(const TupletRecord& record);
    virtual CNiffSymbolState& AddSlurState(const SlurRecord& record);
    // True: the decoders find beam groups, tie partners, slur lengths and
    // tuplet note counts by reading ahead.
    virtual bool WantsLookAhead() { return false; }
    // The value every text description is read with.
    virtual std::int32_t GetTextAnchor() { return 0; }
    virtual void ReadTupletRecord(const std::uint8_t* record);
    virtual void ReadSlurRecord(const std::uint8_t* record);
    virtual void OnGuitarChord(const std::uint8_t* record);
    virtual void OnGuitarGrid(const std::uint8_t* record);
    virtual void OnOpenBarAtSystemBreak() { OnEndOfBar(0); }
    // True: chords and rests are not tested against the bar.
    virtual bool IgnoresBarTiming() { return false; }

protected:
    // Starts a chord's or rest's voice: snapped to the bar position, or
    // advanced with sync.
    void StartVoice(int voice, bool startsAtBarPosition);

private:
    std::size_t recordLength(std::size_t offset) const;
    void Dispatch(const std::uint8_t* record);
    void DispatchBarline(const std::uint8_t* record);
    void AdmitChord(const std::uint8_t* record);
    void AdmitRest(const std::uint8_t* record);
    void DispatchGroup(const std::uint8_t* record);
    void DispatchText(const std::uint8_t* record);

    const ScoreModel* model_;
};

}  // namespace cx
