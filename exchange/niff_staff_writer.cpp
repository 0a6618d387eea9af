/*
 * Turns the reader's callbacks for a staff into NIFF chunks and tags, appended to the shared
 * storage in call order. Many overrides also run the base reader's handling, before or after their
 * own writing, so the place of the base call matters. Stems, rests, barlines, clefs, keys and time
 * signatures first flush the lyrics that OnText collected. Noteheads, stems and rests each queue
 * an output event after their chunks, while beams, ties and hairpins are handed to symbolStates.
 * The caller must set geometry before starting a page, system or staff, and strings before texts
 * that have a string are read.
 */
#include "exchange/niff_staff_writer.h"

#include "exchange/niff_structure.h"
#include "exchange/niff_writer_error.h"
#include "score/score_model.h"

namespace cx {

namespace {
constexpr std::uint8_t kNaturalSharp = 7;
constexpr std::uint8_t kNaturalFlat = 6;
constexpr std::uint8_t kNatural = 3;
constexpr std::uint8_t kSharp = 4;
constexpr std::uint8_t kFlat = 2;
constexpr std::uint8_t kNoLine = 255;
constexpr int kArticulationCodes = 12;

// Events and symbol states take a negative voice as 0. The voice tags get the raw number instead,
// so that -1 can leave the tag out.
int eventVoice(int voice) { return voice < 0 ? 0 : voice; }
}  // namespace

// The storage is kept as a plain pointer and is not owned, so it has to outlive the writer.
CNVReaderWriter::CNVReaderWriter(const ScoreModel& model, NiffStorage& storage)
    : CNVReader(model), lyrics(storage), storage_(&storage) {}

CNVReaderWriter::~CNVReaderWriter() { lyrics.Clear(); }

bool CNVReaderWriter::tablatureStaff() const {
    return model().staves.staffTabFlags[static_cast<std::size_t>(staff)] != 0;
}

// ---------------------------------------------------------------------------
// Page, system and staff.

void CNVReaderWriter::StartPage() {
    niffStartPage(*storage_);
    const auto [width, height] = geometry->GetPageSize();
    // A tag attaches to the chunk written last, so the size can only follow niffStartPage.
    niffTagSize(*storage_, width, height);
}

void CNVReaderWriter::StartSystem(int x, int y) {
    // Must be set before any staff of this system starts, because SetStaffPosition subtracts this
    // origin.
    geometry->SetSystemOrigin(x, y);
    niffStartSystem(*storage_);
    niffTagPlacement(*storage_, x, y);
}

void CNVReaderWriter::StartStaff(int x, int y, int partNumber, bool small) {
    // With a system origin of (100, 200), a staff at (100, 260) gets the offset (0, 60).
    geometry->SetStaffPosition(x, y);
    // A staff is placed relative to its system, whose header holds the
    // system's place on the page.
    const auto [dx, dy] = geometry->GetStaffOffset();
    // The division is in whole numbers: a small staff of full height 100 gets 100 * 2 / 3 = 66.
    const auto [width, height] = geometry->GetStaffSize(small);
    // The staff tables are read one place up: part 0 uses slot 1, and part -1 uses slot 0. A
    // number beyond the tables makes at() throw.
    const auto slot = static_cast<std::size_t>(partNumber + 1);
    const StaffProperties& staves = model().staves;
    niffStartStaff(*storage_, partNumber, staves.staffTabTypes.at(slot), (staves.staffTabFlags.at(slot) & 0xFF) != 0);
    niffTagPlacement(*storage_, dx, dy);
    niffTagSize(*storage_, width, height);
}

void CNVReaderWriter::ReadSegment() { Read(0); }

void CNVReaderWriter::WriteEmptyBars(int barCount) {
    current = streamStart;
    for (int bar = 0; bar < barCount; ++bar) {
        PreReadNewBlock();
        // This virtual call lands in the override below, so pending lyrics come out before the
        // first barline group.
        OnEndOfBar(0);
    }
}

void CNVReaderWriter::BeginBeam(int voice, int groupSize) { symbolStates.AddBeam(eventVoice(voice), groupSize); }

// ---------------------------------------------------------------------------
// Emitting.

void CNVReaderWriter::WriteBarlines(int style, const CBeatCounter& time) { niffWriteBarlines(*storage_, style, time); }

void CNVReaderWriter::WriteStem(const ChordRecord& chord) {
    niffWriteStem(*storage_);
    // These tags must come before any other chunk starts, or they would attach to that one. The
    // grace flag counts only on a small chord; a full-size chord gets neither the grace nor the
    // cue tag.
    niffTagVoice(*storage_, chord.voice);
    niffTagStemPlacement(*storage_, chord.stemDown != 0);
    if (chord.small) {
        if (chord.grace) niffTagGraceNote(*storage_);
        else niffTagCueNote(*storage_);
    }
}

void CNVReaderWriter::WriteClef(int shape, int staffStep, int octave) {
    niffWriteClef(*storage_, shape, staffStep, octave);
}

void CNVReaderWriter::WriteTimeSignature(const FileExporting::CTimeSig& timeSignature, bool flag) {
    niffWriteTime(*storage_, timeSignature.AsShortPair());
    if (flag) niffTagTimeSignatureFlag(*storage_);
}

void CNVReaderWriter::WriteKeySignature(int code) { niffWriteKey(*storage_, code); }

// Bit c - 1 of the mask stands for articulation code c, written in rising order. A mask of 5 (bits
// 0 and 2) writes codes 1 and 3; bits above the twelfth are ignored.
void CNVReaderWriter::WriteArticulations(std::uint32_t markMask) {
    for (int c = 1; c <= kArticulationCodes; ++c)
        if (markMask & (1u << (c - 1))) niffWriteArticulation(*storage_, c);
}

void CNVReaderWriter::WriteEventTimeSlice(const CBeatCounter& position) {
    niffWriteEventTimeSlice(*storage_, position);
}

// Writes the note, its tablature number, its accidentals and its dots, in that order. The head is
// changed in place, so the caller's chord keeps the split accidentals afterwards.
void CNVReaderWriter::WriteNotehead(ChordRecord& chord, int head) {
    NoteheadEntry& h = chord.heads.at(static_cast<std::size_t>(head));
    // A natural-sharp or natural-flat is written as a natural and the sign.
    if (h.accidental == kNaturalSharp) {
        // Code 7 turns into 3 followed by 4, and code 6 below into 3 followed by 2, replacing
        // whatever accidental2 held.
        h.accidental = kNatural;
        h.accidental2 = kSharp;
    } else if (h.accidental == kNaturalFlat) {
        h.accidental = kNatural;
        h.accidental2 = kFlat;
    }
    niffWriteNote(*storage_, chord.noteheadShape, chord.HeadStaffStep(head), chord.duration);
    // Has to precede the tablature, accidental and dot chunks, since the tag is meant for the
    // note.
    if (chord.small) {
        if (chord.grace) niffTagGraceNote(*storage_);
        else niffTagCueNote(*storage_);
    }
    if (h.line != kNoLine) niffWriteGuitarTab(*storage_, h.fret, h.line);
    // The chord's first head decides for all of its heads: if it has a string line, no head of the
    // chord gets an accidental.
    if (chord.heads.front().line == kNoLine) {
        if (h.accidental != 0) niffWriteAccidental(*storage_, h.accidental);
        if (h.accidental2 != 0) niffWriteAccidental(*storage_, h.accidental2);
    }
    for (int d = 0; d < chord.dots; ++d) niffWriteAugmentationDot(*storage_);
}

void CNVReaderWriter::WriteRest(const RestRecord& rest) {
    niffWriteRest(*storage_, rest.restShape, rest.duration);
    // Written before the dots, because each dot is a chunk of its own and would take the tag.
    niffTagVoice(*storage_, rest.voice);
    for (int d = 0; d < rest.dots; ++d) niffWriteAugmentationDot(*storage_);
}

void CNVReaderWriter::FlushLyrics() {
    if (lyrics.count() == 0) return;
    lyrics.ForEachInVerseOrder();
    // Without this the same lines would be written again at the next flush.
    lyrics.Clear();
}

// ---------------------------------------------------------------------------
// The reader's operations.

void CNVReaderWriter::Reset(const TimeSignatureQueue& queue) {
    // staffName and outputTarget are not touched here and carry over from one segment to the next.
    CNVReader::Reset(queue);
    tieMarker = false;
    group12Code = 0;
    group10Code = 0;
    staffNumber = 0;
    timeSignatureWritten = false;
    // Pending lyrics stay: they belong to the next note written.
}

void CNVReaderWriter::OnEndOfBar(int style) {
    FlushLyrics();
    CNVReader::OnEndOfBar(style);
    OnLeadingRepeatBarline(style);
    // Cleared last, so the next bar can write a time signature of its own.
    timeSignatureWritten = false;
}

void CNVReaderWriter::OnLeadingRepeatBarline(int style) { WriteBarlines(style, timing.barStart); }

void CNVReaderWriter::OnNotehead(ChordRecord& chord, int head) {
    // A tie starts only if the head is marked as tied and a tie record came since the last chord;
    // one of the two alone does nothing.
    if (chord.heads.at(static_cast<std::size_t>(head)).tied && tieMarker)
        symbolStates.AddTie(eventVoice(chord.voice), chord.HeadKey(head));
    CNVReader::OnNotehead(chord, head);
}

void CNVReaderWriter::OnSlur(SlurRecord& record) { AddSlurState(record); }

void CNVReaderWriter::SetStaffName(int number, const std::u16string* name) {
    staffNumber = number;
    // A null name keeps the earlier one, though the number has already changed. Longer names are
    // cut to 32 UTF-16 units.
    if (name) staffName = name->substr(0, 32);
}

void CNVReaderWriter::OnHairpin(CNiffDescriptionHairpin& hairpin) { symbolStates.AddHairpin(hairpin); }

void CNVReaderWriter::OnClef(int shape, int staffStep, int octave) {
    FlushLyrics();
    CNVReader::OnClef(shape, staffStep, octave);
    WriteClef(shape, staffStep, octave);
}

void CNVReaderWriter::OnKeySignature(int code) {
    FlushLyrics();
    CNVReader::OnKeySignature(code);
    // The base reader gets every key code, but one with bit 0x40 set is not written: 0x03 produces
    // a chunk, 0x43 does not.
    if (!(code & 0x40)) WriteKeySignature(code);
}

void CNVReaderWriter::OnTimeSignature(FileExporting::CTimeSig& timeSignature, bool flag) {
    FlushLyrics();
    CNVReader::OnTimeSignature(timeSignature, flag);
    // A further time signature in the same bar still reaches the base reader but adds no chunk.
    if (!timeSignatureWritten) {
        WriteTimeSignature(timeSignature, flag);
        timeSignatureWritten = true;
    }
}

void CNVReaderWriter::OnChord(ChordRecord& chord) {
    CNVReader::OnChord(chord);
    // Cleared only after the base reader has handled the chord, so these values apply to one chord
    // and not to the following one.
    tieMarker = false;
    group12Code = 0;
    group10Code = 0;
}

void CNVReaderWriter::OnStem(ChordRecord& chord) {
    FlushLyrics();
    CNVReader::OnStem(chord);
    WriteArticulations(chord.markMask);
}

void CNVReaderWriter::OnRest(RestRecord& rest) {
    FlushLyrics();
    CNVReader::OnRest(rest);
}

void CNVReaderWriter::OnText(CNiffDescriptionText& text) {
    if (text.HasString()) {
        // The collection pass met the texts in this same order.
        const NiffTextRef* next = strings ? strings->Next() : nullptr;
        // Next moves the cursor, so each text with a string uses up exactly one list entry. A
        // missing list, an exhausted list or a different text raises the writer error, as later
        // offsets would then belong to the wrong texts.
        throwWriterErrorUnless(next != nullptr && next->TextEquals(text.text));
    }
    if (CNiffDescriptionTextLyric* lyric = text.AsLyric()) {
        // Lyrics are held back for FlushLyrics; other texts are written at once.
        lyrics.Insert(*lyric);
        return;
    }
    text.WriteNiff(*storage_);
}

void CNVReaderWriter::AdvanceAfterChord(ChordRecord& chord) {
    CNVReader::AdvanceAfterChord(chord);
    WriteStem(chord);
    // Queued after WriteStem, so the stem chunk is already in the storage when the event is
    // created.
    QueueEvent(CNiffEventOnOutputStem(*storage_, eventVoice(chord.voice), chord.beamed != 0, chord.grace != 0));
}

void CNVReaderWriter::AdvanceAfterRest(RestRecord& rest) {
    CNVReader::AdvanceAfterRest(rest);
    WriteRest(rest);
    QueueEvent(CNiffEventOnOutputRest(*storage_, eventVoice(rest.voice)));
}

void CNVReaderWriter::OnNoteheadDone(ChordRecord& chord, int head) {
    WriteNotehead(chord, head);
    const NoteheadEntry& h = chord.heads.at(static_cast<std::size_t>(head));
    const auto position = static_cast<std::uint8_t>(h.position);
    // On a tablature staff the event gets the string line as its last position value, elsewhere
    // the staff position again.
    QueueEvent(CNiffEventOnOutputNotehead(*storage_, eventVoice(chord.voice), position,
                                          tablatureStaff() ? h.line : position, chord.small != 0));
}

void CNVReaderWriter::SetBarPosition(const CBeatCounter& position) {
    // The time-slice goes out first, ahead of anything the base reader does on the move to the new
    // position.
    WriteEventTimeSlice(position);
    CNVReader::SetBarPosition(position);
}

void CNVReaderWriter::QueueStemEvent(const CNiffEventOnReadStem& event) {
    CNVReader::QueueStemEvent(event);
    if (event.beamStart) BeginBeam(event.voice, event.beamCount);
}

// Only peeks, so the entry is still there for OnText to take. The result is 0 without a list or at
// its end, which is also the offset of the first string.
std::int32_t CNVReaderWriter::GetTextAnchor() { return strings ? strings->PeekOffset() : 0; }

}  // namespace cx
