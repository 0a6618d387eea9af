// The notes of a part's measures, voice after voice.
#pragma once

#include <string>

namespace cx {

// The part writer follows the score's columns, so a measure of several
// voices goes back and forth between them (with a backup or a forward at
// each change). Readers that follow one beam at a time take a beam left
// open in one voice while another voice's note comes for a broken beam.
// This rewrites every measure whose voices alternate so that each voice's
// notes (and the forwards that name the voice) stand together, the lower
// voice numbers first, with a backup or forward between them: every element
// keeps its time in the measure, the
// directions and attributes go with the note that followed them, those
// before the measure's first note stay at its start and those after its
// last note at its end. Measures whose voices do not alternate are left as
// they stand. The text is the export's own (one element a line, tab
// indents, CR LF).
std::string groupMeasureVoices(const std::string& part);

}  // namespace cx
