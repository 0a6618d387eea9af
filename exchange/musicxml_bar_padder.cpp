#include "exchange/musicxml_bar_padder.h"

#include "exchange/musicxml_part_writer.h"
#include "exchange/musicxml_writer.h"

namespace cx {

void CBarPadderXML::WriteRest(BarTimingState& timing, const CBeatCounter& length, int voice, std::string_view type) {
    writer_->openElement("note");
    writer_->writeEmptyElement("rest/");
    writer_->writeIntElement("duration", durationInDivisions(length, divisions));
    // Every note and rest has its voice: a rest for all voices (an empty
    // bar) stands in the first.
    writer_->writeIntElement("voice", (voice < 0 ? 0 : voice) + 1);
    if (!type.empty()) writer_->writeTextElement("type", type);
    writer_->closeElement("note");
    timing.RaisePending(voice, length);
}

void CBarPadderXML::PadRest(BarTimingState& timing, const CBeatCounter& length, int voice) {
    WriteRest(timing, length, voice, noteTypeForDenominator(length.denominator));
}

void CBarPadderXML::PadWholeBar(BarTimingState& timing, const CBeatCounter& length, int voice) {
    WriteRest(timing, length, voice, "whole");
}

}  // namespace cx
