// Completing an unfinished measure of the MusicXML export with rest notes.
#pragma once

#include <string_view>

#include "exchange/bar_padding.h"

namespace cx {

class MusicXmlWriter;

// Writes each padding rest as a MusicXML note with a rest, its duration in
// the part's divisions, its voice (the first for a rest of all voices: every
// note and rest of the export has its voice) and its type.
class CBarPadderXML : public CBarPadder {
public:
    // MusicXML divisions per quarter note of the part.
    int divisions;

    CBarPadderXML(MusicXmlWriter& writer, int divisionsPerQuarter)
        : divisions(divisionsPerQuarter), writer_(&writer) {}
    void PadRest(BarTimingState& timing, const CBeatCounter& length, int voice) override;
    void PadWholeBar(BarTimingState& timing, const CBeatCounter& length, int voice) override;

private:
    void WriteRest(BarTimingState& timing, const CBeatCounter& length, int voice, std::string_view type);
    MusicXmlWriter* writer_;
};

}  // namespace cx
