// The chord symbol as the MusicXML export reads it: the chord name with its
// root and bass spelled as step and alteration and its chord type, written
// as a harmony element.
#pragma once

#include <cstdint>

#include "exchange/text_descriptions.h"

namespace cx {

class CNiffDescriptionTextGuitarChordForMXML : public CNiffDescriptionTextGuitarChord {
public:
    char16_t rootStep = u'C';
    std::int32_t rootAlter = 0;
    char16_t bassStep = u'C';
    std::int32_t bassAlter = 0;
    std::int32_t chordType = 0;

    // Root and bass codes above 16 raise CNiffWriterError.
    void ReadText(const std::uint8_t* record, int version) override;
    void WriteDirection(MusicXmlWriter& writer) const override;
};

// Step letter and alteration of a chord root or bass code 0..16 (C, C#, Db,
// D, ... B); an error for any other code.
struct ChordNoteSpelling {
    char16_t step = u'C';
    std::int32_t alter = 0;
};
ChordNoteSpelling chordNoteSpelling(int code);

}  // namespace cx
