// The NIFF staff writer: the staff reader that writes one staff's part of one
// system (and the page texts of staff 0) into the staff list just opened.
// The reader framework walks the records; the writer turns its calls into
// time-slices, clefs, keys, time signatures, barlines, stems, noteheads,
// rests, articulations, accidentals, dots and tablature numbers, lets the
// symbol states write the beam, tie, slur, tuplet and hairpin nodes, holds
// the lyrics of a note until the next stem, rest, barline, clef, key or time
// signature, and has the texts write themselves with their string-table
// offsets. One writer serves a whole export; it is reset for every segment.
#pragma once

#include <cstdint>
#include <string>

#include "exchange/lyric_list.h"
#include "exchange/niff_page_geometry.h"
#include "exchange/niff_storage.h"
#include "exchange/niff_strings.h"
#include "exchange/staff_reader.h"

namespace cx {

class CNVReaderWriter : public CNVReader {
public:
    // A tie record was read since the last chord: the next chord's tied
    // heads start ties.
    bool tieMarker = false;
    // Byte 3 of the last ornament (subtype 12) and pedal (subtype 10)
    // records, kept until the end of the next chord; not written.
    std::int32_t group12Code = 0;
    std::int32_t group10Code = 0;
    std::int32_t staffNumber = 0;
    std::u16string staffName;
    std::int32_t outputTarget = 0;
    // The export's string list and geometry (not owned).
    NiffStringList* strings = nullptr;
    NiffPageGeometry* geometry = nullptr;
    // The lyric lines of the coming note.
    CNiffLyricList lyrics;
    // A time signature was written in the current bar.
    bool timeSignatureWritten = false;

    CNVReaderWriter(const ScoreModel& model, NiffStorage& storage);
    ~CNVReaderWriter() override;

    NiffStorage& storage() const { return *storage_; }

    // The page, system and staff lists with their header tags.
    void StartPage();
    void StartSystem(int x, int y);
    void StartStaff(int x, int y, int partNumber, bool small);
    // Reads the attached segment to its end.
    void ReadSegment();
    // From the segment start, once per bar: the bar's filling rests, a
    // single barline and a measure-start time-slice.
    void WriteEmptyBars(int barCount);
    // A beam state for the group that starts here (voice -1 reads as 0).
    void BeginBeam(int voice, int groupSize);

    void WriteBarlines(int style, const CBeatCounter& time);
    void WriteStem(const ChordRecord& chord);
    void WriteClef(int shape, int staffStep, int octave);
    void WriteTimeSignature(const FileExporting::CTimeSig& timeSignature, bool flag);
    void WriteKeySignature(int code);
    void WriteArticulations(std::uint32_t markMask);
    void WriteEventTimeSlice(const CBeatCounter& position);
    void WriteNotehead(ChordRecord& chord, int head);
    void WriteRest(const RestRecord& rest);
    // Writes the pending lyrics verse by verse and forgets them.
    void FlushLyrics();

    void Reset(const TimeSignatureQueue& queue) override;
    void OnEndOfBar(int style) override;
    void OnLeadingRepeatBarline(int style) override;
    void OnNotehead(ChordRecord& chord, int head) override;
    void OnSlur(SlurRecord& record) override;
    void OnGroupType2() override { tieMarker = true; }
    void OnGroupType12(int code) override { group12Code = code; }
    void OnGroupType10(int code) override { group10Code = code; }
    void SetStaffName(int number, const std::u16string* name) override;
    void SetOutputTarget(int value) override { outputTarget = value; }
    void OnHairpin(CNiffDescriptionHairpin& hairpin) override;
    void OnClef(int shape, int staffStep, int octave) override;
    void OnKeySignature(int code) override;
    void OnTimeSignature(FileExporting::CTimeSig& timeSignature, bool flag) override;
    void OnChord(ChordRecord& chord) override;
    void OnStem(ChordRecord& chord) override;
    void OnRest(RestRecord& rest) override;
    void OnText(CNiffDescriptionText& text) override;
    void AdvanceAfterChord(ChordRecord& chord) override;
    void AdvanceAfterRest(RestRecord& rest) override;
    void OnNoteheadDone(ChordRecord& chord, int head) override;
    void SetBarPosition(const CBeatCounter& position) override;
    void QueueStemEvent(const CNiffEventOnReadStem& event) override;
    bool WantsLookAhead() override { return true; }
    std::int32_t GetTextAnchor() override;

private:
    bool tablatureStaff() const;

    NiffStorage* storage_;
};

}  // namespace cx
