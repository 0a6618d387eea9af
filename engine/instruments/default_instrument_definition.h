// The built-in instrument definition the note recognition uses while no
// definitions have been loaded: one recorded note per semitone made of a
// single harmonic at the semitone's own frequency. It stands in for the
// definitions file; code that loads definitions replaces it.
#pragma once

#include <memory>

#include "engine/instruments/instrument_definition.h"

namespace cx {

// Semitones 21 (A0) to 108 (C8), General MIDI voice 53 ("Voice Oohs"),
// middle A 440 Hz.
std::unique_ptr<InstrumentDefinition> makeDefaultInstrumentDefinition();

// Puts the default definition into the set when the set is empty.
void installDefaultInstrumentDefinitions();

}  // namespace cx
