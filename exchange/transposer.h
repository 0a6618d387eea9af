// Transposes one staff's symbol stream in place by a spelled interval: key
// signatures, the noteheads of ordinary staves, chords of tablature staves,
// chord symbols and their guitar grids. Only records under a pitched clef are
// touched (nothing before a staff's first clef). Reading goes on through
// system and page breaks to the end of the score.
//
// Every record keeps its length except a tablature chord that loses notes.
// In symbols-only mode key signatures and the noteheads of ordinary staves
// stay as they are; chord symbols, grids and tablature chords move by the
// requested interval. Otherwise each key signature is moved to the major key
// of its transposed and simplified tonic, and the notes after it move by the
// interval between the two spelled tonics.
//
// How the transpose command runs it, for the 0-based music staff i, the
// interval size n (0 unison .. 7 octave .. 14 two octaves), its quality q
// (0 augmented, 1 major or perfect, 2 minor or diminished) and the downward
// flag d:
//   CInterval interval;
//   interval.Set(d ? -n : n, d ? q - 1 : 1 - q, 0);
//   CTransposer transposer(interval);
//   transposer.AttachAt(0, i + 1);      // or Attach(stream start, i + 1)
//   transposer.TransposeStaff(true);    // CNiffWriterError on bad data
// A CNiffWriterError leaves the records already rewritten as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "exchange/pitch_definitions.h"
#include "exchange/staff_reader.h"

namespace cx {

class CTransposer : public CNVReader {
public:
    // Tonic (major key) of the last key signature read, and that tonic
    // transposed and simplified; C until a key signature is read.
    CNoteDef sourceTonic;
    CNoteDef targetTonic;
    // The interval notes, chords, symbols and grids move by: the requested
    // one until a key signature is read, then the one between the tonics.
    CInterval keyInterval;
    CInterval requestedInterval;
    // Step number of staff position 0 under the current clef.
    int clefOffset = 0;
    // Where a key signature would stand when the staff has none (byte
    // offset); not used by the transposition itself.
    std::optional<std::size_t> keyPosition;
    bool symbolsOnly = false;

    explicit CTransposer(const CNoteDef& interval);
    CTransposer(ScoreModel& model, const CNoteDef& interval);

    // Transposes the attached staff from the attached record to the end of
    // the score.
    void TransposeStaff(bool symbolsOnlyMode);

    void TransposeKeySignature(std::uint8_t* keyRecord);
    void TransposeHeads(std::uint8_t* chordRecord, int headCount);
    void TransposeChordSymbol(std::uint8_t* record);

    void OnClef(int shape, int staffStep, int octave) override;
    void OnKeySignature(int code) override;
    void OnSystemBreak() override {}
    void OnPageBreak() override {}
    void OnChord(ChordRecord& chord) override;
    void OnGuitarChord(const std::uint8_t* record) override;
    void OnGuitarGrid(const std::uint8_t* record) override;
    bool IgnoresBarTiming() override { return true; }

private:
    void Init(const CNoteDef& interval);
    std::uint8_t* CurrentRecordForWriting();
    // Sign marks are added while no key signature has moved the tonic.
    bool MarkAccidentals() const;

    // The score whose records are rewritten (the one the reader reads).
    ScoreModel& target_;
};

}  // namespace cx
