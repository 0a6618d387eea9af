/*
 * Transposes one staff in place while the reader walks its records. Init sets the interval,
 * TransposeStaff starts the walk, and the handlers rewrite the current record. Record order
 * matters: a clef sets the offset for later heads, and a key signature resets the interval for the
 * notes and symbols after it.
 */
#include "exchange/transposer.h"

#include "exchange/guitar_grid.h"
#include "exchange/key_signature_check.h"
#include "score/score_model.h"
#include "score/staff_record.h"

namespace cx {

CTransposer::CTransposer(const CNoteDef& interval) : CTransposer(scoreModel(), interval) {}

CTransposer::CTransposer(ScoreModel& model, const CNoteDef& interval) : CNVReader(model), target_(model) {
    Init(interval);
}

void CTransposer::Init(const CNoteDef& interval) {
    sourceTonic = CNoteDef();
    targetTonic = CNoteDef();
    requestedInterval = CInterval(interval);
    // Until a key signature is transposed, the requested interval applies unchanged.
    keyInterval = requestedInterval;
    OnClef(1, 2, 0);
    symbolsOnly = false;
}

void CTransposer::TransposeStaff(bool symbolsOnlyMode) {
    symbolsOnly = symbolsOnlyMode;
    CNVReaderCheckKeySig check(model());
    // The staff and stream start must already be set here.
    check.AttachAt(streamStart, staff);
    if (!check.Check()) keyPosition = check.GetResultPosition();
    Read(0);
}

std::uint8_t* CTransposer::CurrentRecordForWriting() { return target_.staffStreams.stream(staff) + current; }

bool CTransposer::MarkAccidentals() const {
    // True when the tonic stays put but the pitches still move, as before the first key signature.
    return sourceTonic.Equals(targetTonic) && keyInterval.Semitones() != 0;
}

void CTransposer::OnClef(int shape, int staffStep, int octave) {
    int k = 0;
    if (shape == 1) k = 4;
    else if (shape == 2) k = -4;
    int o = 0;
    switch (octave) {
        case 1: o = 7; break;
        case 2: o = -7; break;
        case 3: o = 14; break;
        case 4: o = -14; break;
        default: break;
    }
    // For example, shape 1 on step 2 with octave 0 gives 4 - 14 + 0 = -10; octave 1 adds seven
    // steps, giving -3.
    clefOffset = k - (staffStep + 12) + o;
}

void CTransposer::OnKeySignature(int) {
    if (pitchedStaff && !symbolsOnly) TransposeKeySignature(CurrentRecordForWriting());
}

void CTransposer::OnChord(ChordRecord&) {
    if (!pitchedStaff) return;
    const std::size_t s = static_cast<std::size_t>(staff);
    // Tablature chords are transposed even in symbols-only mode; ordinary heads are not.
    if (model().staves.staffTabFlags[s] != 0) {
        transposeTabChord(target_, staff, current, keyInterval, model().staves.staffTabTypes[s]);
    } else if (!symbolsOnly) {
        std::uint8_t* r = CurrentRecordForWriting();
        TransposeHeads(r, chordHeadCount(r));
    }
}

void CTransposer::OnGuitarChord(const std::uint8_t*) {
    if (pitchedStaff) TransposeChordSymbol(CurrentRecordForWriting());
}

void CTransposer::OnGuitarGrid(const std::uint8_t*) {
    if (pitchedStaff) transposeChordGrid(target_, staff, current, keyInterval);
}

void CTransposer::TransposeKeySignature(std::uint8_t* keyRecord) {
    CNoteDef x;
    x.SetFromKeySignature(keyRecord);
    sourceTonic = x;
    // Starting from the requested interval, not keyInterval, keeps successive key signatures from
    // compounding.
    x.AddAndSimplify(requestedInterval);
    targetTonic = x;
    x.WriteKeySignature(keyRecord);
    // Simplifying may respell the new tonic, so the interval is measured again to make the notes
    // match the written key.
    keyInterval = sourceTonic.IntervalToNote(targetTonic);
}

void CTransposer::TransposeHeads(std::uint8_t* chordRecord, int headCount) {
    const bool mark = MarkAccidentals();
    for (int head = 0; head < headCount; ++head) {
        CNoteDef x;
        // Reading and writing must use the same clef offset, or the head would land on another
        // pitch.
        x.ReadHead(chordRecord, clefOffset, head);
        x.AddInterval(keyInterval, mark);
        x.WriteHead(chordRecord, clefOffset, head);
    }
}

void CTransposer::TransposeChordSymbol(std::uint8_t* record) {
    const bool mark = MarkAccidentals();
    const int v = version();
    for (int which = 0; which < 2; ++which) {
        CNoteDef x;
        x.ReadChordSymbolNote(record, v, which);
        x.AddInterval(keyInterval, mark);
        x.WriteChordSymbolNote(record, v, which);
    }
}

}  // namespace cx
