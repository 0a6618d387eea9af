/*
 * Readers built on CNVReader that walk a staff's record stream and gather facts for the MusicXML
 * export. The whole-staff passes, for divisions and drum sounds, go system by system through
 * readStaffBySystems. The look-ahead passes, for the next beam, lyrics and other texts, start from
 * one attached record and end when a callback sets stop. Results stay in the reader's fields or
 * the caller's arrays, except for texts, which go on to the MusicXmlWriter.
 */
#include "exchange/musicxml_readers.h"

#include <algorithm>

#include "exchange/musicxml_text_descriptions.h"
#include "exchange/musicxml_writer.h"
#include "exchange/reader_error_codes.h"
#include "exchange/staff_indexer.h"
#include "score/instrument_catalogue.h"
#include "score/score_model.h"

namespace cx {

// Ends at the first system without an entry for the staff, so a staff with no entry in system 0
// reads nothing. The reader is reset to the system's time signatures before it is attached to the
// first record.
void readStaffBySystems(CNVReader& reader, const CNVReaderIndexer& index, int staff) {
    for (int system = 0;; ++system) {
        const SystemStaffEntry* e = index.FindEntry(system, staff);
        if (!e) return;
        reader.Reset(e->barTimeSignatures);
        reader.AttachAt(e->firstRecord, staff);
        reader.Read(0);
    }
}

bool isPercussionStaff(const ScoreModel& model, int staff) {
    // Checked before the cast, since a negative staff would become a huge array index.
    if (staff < 0 || staff >= kStaffSlots) throwWriterError();
    const auto s = static_cast<std::size_t>(staff);
    // The order matters: a tablature staff is ruled out first, and the name is looked up only for
    // a staff with four or more lines.
    if (model.staves.staffTabFlags[s] != 0) return false;
    if (model.staves.staffTabTypes[s] < 4) return true;
    return findInstrumentDefinition(model.staves.staffNames[s], staff) >= 1000;
}

// ---------------------------------------------------------------------------

int CNVReaderDivisionsCalculator::Divisions(const CNVReaderIndexer& index, int staff) {
    // Lengths are fractions of a whole note, hence the division by 4 at the end. Eighths (1/8) and
    // triplet eighths (1/12) give the multiple 24 and so 6 divisions a quarter: 3 for the eighth,
    // 2 for the triplet eighth. The reset lets one reader serve several staves.
    denominatorMultiple = 1;
    readStaffBySystems(*this, index, staff);
    return leastCommonMultiple(denominatorMultiple, 4) / 4;
}

void CNVReaderDivisionsCalculator::Count(const CBeatCounter& duration, int voice) {
    // An eighth in a triplet is 1/8 x 2/3 = 2/24; reduced to 1/12 it does not inflate the common
    // multiple.
    CBeatCounter scaled = duration.Times(symbolStates.TimeScale(voice));
    scaled.Normalise();
    denominatorMultiple = leastCommonMultiple(denominatorMultiple, scaled.denominator);
}

void CNVReaderDivisionsCalculator::AdvanceAfterChord(ChordRecord& chord) {
    // Counted before the base class advances, so that the voice's scale is read as it stands at
    // this chord.
    if (!chord.grace) Count(chord.duration, chord.voice);
    CNVReader::AdvanceAfterChord(chord);
}

void CNVReaderDivisionsCalculator::AdvanceAfterRest(RestRecord& rest) {
    Count(rest.duration, rest.voice);
    CNVReader::AdvanceAfterRest(rest);
}

// ---------------------------------------------------------------------------

int CNVReaderDrumSoundEnumerator::Enumerate(const CNVReaderIndexer& index, int staff,
                                            std::array<std::uint8_t, 32>& used,
                                            std::array<std::int32_t, 32>& numbers) {
    // The read marks the used positions and numbers them as they are met; the final loop then
    // renumbers them by position. Noteheads met at 14 and then 10 are first numbered 1 and 2, but
    // end as 10 = 1 and 14 = 2, and the result is 3.
    throwWriterErrorUnless(isPercussionStaff(model(), staff));
    used.fill(0);
    usedPositions = &used;
    soundNumbers = &numbers;
    soundCount = 1;
    readStaffBySystems(*this, index, staff);
    int next = 1;
    for (std::size_t p = 0; p < used.size(); ++p) numbers[p] = used[p] ? next++ : -1;
    return next;
}

void CNVReaderDrumSoundEnumerator::OnNotehead(ChordRecord& chord, int head) {
    CNVReader::OnNotehead(chord, head);
    // The narrowing to eight bits lets one comparison catch both ends: a position of -13 gives -1,
    // which wraps to 255 and is refused like 32.
    const auto p = static_cast<std::uint8_t>(chord.heads.at(static_cast<std::size_t>(head)).position + 12);
    throwWriterErrorUnless(p <= 31);
    if ((*usedPositions)[p]) return;
    throwWriterErrorUnless(soundCount <= 32);
    (*usedPositions)[p] = 1;
    (*soundNumbers)[p] = soundCount++;
}

// ---------------------------------------------------------------------------

bool CNVReaderNextBeam::NextStemContinuesBeam(int voice) {
    // Clearing the results first means that a read which meets no stem of the voice answers false
    // with 0 beams.
    targetVoice = voice;
    continuesBeam = 0;
    nextBeams = 0;
    Read(1);
    return continuesBeam != 0;
}

void CNVReaderNextBeam::OnStem(ChordRecord& chord) {
    CNVReader::OnStem(chord);
    // Stems of other voices are passed over without stopping the read.
    if (chord.voice != targetVoice) return;
    continuesBeam = chord.beamed && !chord.beamStart ? 1 : 0;
    // The note value its written length and dots give: an eighth has one
    // beam, each shorter value one more.
    for (int code = 0; code <= 4 && continuesBeam; ++code) {
        // The fractions are compared by cross-multiplying in 64 bits, so neither needs reducing. A
        // dotted eighth, 3/16, matches code 4 with one dot and gives 1 beam. Without a match
        // nextBeams stays 0.
        const CBeatCounter value = CBeatCounter::NoteValue(code, std::clamp(chord.dots, 0, 3));
        if (static_cast<std::int64_t>(value.numerator) * chord.duration.denominator ==
            static_cast<std::int64_t>(chord.duration.numerator) * value.denominator)
            nextBeams = 5 - code;
    }
    stop = true;
}

// ---------------------------------------------------------------------------

void CNVReaderSpecificText::OnEndOfBar(int style) {
    // This and the five callbacks after it let the base class handle the event, then end the read.
    // Derived readers inherit that boundary and add only what they do with the texts.
    CNVReader::OnEndOfBar(style);
    stop = true;
}

void CNVReaderSpecificText::OnClef(int shape, int staffStep, int octave) {
    CNVReader::OnClef(shape, staffStep, octave);
    stop = true;
}

void CNVReaderSpecificText::OnKeySignature(int code) {
    CNVReader::OnKeySignature(code);
    stop = true;
}

void CNVReaderSpecificText::OnTimeSignature(FileExporting::CTimeSig& timeSignature, bool flag) {
    CNVReader::OnTimeSignature(timeSignature, flag);
    stop = true;
}

void CNVReaderSpecificText::OnStem(ChordRecord& chord) {
    CNVReader::OnStem(chord);
    stop = true;
}

void CNVReaderSpecificText::OnRest(RestRecord& rest) {
    CNVReader::OnRest(rest);
    stop = true;
}

void CMXMLLyricList::Visit(CNiffDescriptionTextLyric& lyric) {
    if (writer) lyric.WriteDirection(*writer);
}

void CNVReaderLyrics::OnText(CNiffDescriptionText& text) {
    // Lyrics are only collected here, because the stream need not hold them in verse order; other
    // texts are ignored.
    if (CNiffDescriptionTextLyric* lyric = text.AsLyric()) lyrics.Insert(*lyric);
}

void CNVReaderRelativeText::OnText(CNiffDescriptionText& text) {
    if (writer) text.WriteMusicXml(*writer);
}

void CNVReaderRelativeText::OnGuitarChord(const std::uint8_t* record) {
    // The description lives only for this call and takes the same path as every other text,
    // through OnText.
    CNiffDescriptionTextGuitarChordForMXML chord;
    chord.Read(record, version(), GetTextAnchor());
    OnText(chord);
}

// ---------------------------------------------------------------------------
// The writer's text passes.

void MusicXmlWriter::writeLyrics(std::size_t record) {
    // Reading only fills the list. The writer must be set before the visit, since Visit writes
    // nothing without one.
    CNVReaderLyrics reader(model());
    reader.AttachAt(record, partStaff);
    reader.Read(1);
    reader.lyrics.writer = this;
    reader.lyrics.ForEachInVerseOrder();
}

void MusicXmlWriter::writeRelativeTexts(std::size_t record) {
    // Pending hairpins go out ahead of this record's texts. Unlike in writeLyrics, the writer is
    // set before the read, because OnText writes as each text is met.
    flushHairpins();
    CNVReaderRelativeText reader(model());
    reader.AttachAt(record, partStaff);
    reader.writer = this;
    reader.Read(1);
}

}  // namespace cx
