/*
 * Fills chord, rest and tuplet values from the fields that the decoders return for a record, and
 * builds the rests that come from no record. With look-ahead the decoders read on through the
 * reader to find beam groups, ties and tuplet notes. The chord's head helpers work on values that
 * Read has filled.
 */
#include "exchange/staff_record_values.h"

#include "exchange/staff_field_decoding.h"
#include "exchange/staff_reader.h"
#include "score/score_model.h"

namespace cx {

void ChordRecord::Read(const std::uint8_t* record, CNVReader& reader, int staff, bool lookAhead) {
    heads.clear();
    const NoteFields f = decodeNoteRecord(record);
    voice = f.voice;
    duration = f.duration;
    noteheadShape = static_cast<std::uint8_t>(f.noteheadShape);
    dots = f.dots;
    headCount = f.headCount;
    startsAtBarPosition = f.startsAtBarPosition;
    stemDown = f.stemDown;
    small = f.small;
    grace = f.grace;
    markMask = decodeArticulations(record);
    beamNoteCount = 0;
    if (grace) {
        beamStart = beamed = 0;
    } else {
        // Uses the voice decoded above. A grace chord does not get here, so its beam fields are
        // all 0.
        const BeamFlags b = decodeBeamFlags(record, staff, voice, &reader, lookAhead);
        beamed = b.beamed;
        beamStart = b.beamStart;
        beamNoteCount = static_cast<std::uint8_t>(b.count);
    }
    heads = decodeNoteheads(reader.model(), record, staff, headCount, voice, &reader, lookAhead);
    staffLineCount = reader.model().staves.staffTabTypes[static_cast<std::size_t>(staff)];
}

int ChordRecord::HeadStaffStep(int head) const {
    const NoteheadEntry& h = heads.at(static_cast<std::size_t>(head));
    if (h.line != 255) return 2 * h.line;
    switch (staffLineCount) {
        case 1: return h.position - 4;
        case 2: return (h.position - 1) / 2;
        case 3: return (h.position + 2) / 2;
        default: return h.position;
    }
}

std::uint8_t ChordRecord::HeadKey(int head) const {
    const NoteheadEntry& h = heads.at(static_cast<std::size_t>(head));
    return h.line != 255 ? h.line : static_cast<std::uint8_t>(h.position);
}

void RestRecord::Read(const std::uint8_t* record, const FileExporting::CTimeSig& timeSignature) {
    const RestFields f = decodeRestOrBarRest(record, timeSignature);
    duration = f.duration;
    voice = f.voice;
    dots = f.dots;
    startsAtBarPosition = f.startsAtBarPosition;
    restShape = static_cast<std::uint8_t>(f.restShape);
    barCount = f.barCount;
}

void RestRecord::InitBarRest(const CBeatCounter& length, int v) {
    duration = length;
    voice = v;
    dots = 0;
    restShape = 2;
    startsAtBarPosition = 0;
    barCount = 1;
}

// Starts from a bar rest and replaces only the shape and the bar count: a length with denominator
// 8 gets shape 5, whatever its numerator.
void RestRecord::InitPadRest(const CBeatCounter& length, int v) {
    InitBarRest(length, v);
    restShape = static_cast<std::uint8_t>(restShapeForDenominator(length.denominator));
    barCount = 0;
}

int restShapeForDenominator(std::int32_t denominator) {
    switch (denominator) {
        case 1: return 2;
        case 2: return 3;
        case 4: return 4;
        case 8: return 5;
        case 16: return 6;
        case 32: return 7;
        case 64: return 8;
        default: return 9;
    }
}

// Without look-ahead noteCount is 255 rather than 0, since a tuplet state raises the error for a
// count of 0. The fields are filled even when the answer is false.
bool TupletRecord::Read(const std::uint8_t* record, int staff, CNVReader& reader, bool lookAhead) {
    const TupletFields f = decodeTupletRecord(record, staff, reader, lookAhead);
    ratio = f.ratio;
    span = f.span;
    bracket = f.bracket;
    style = f.voice;
    noteCount = lookAhead ? f.noteCount : 255;
    return f.found;
}

}  // namespace cx
