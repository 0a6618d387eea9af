/*
 * Reads the input as a definitions file, checks each limit on what was built, then writes the set
 * out and reads it back. The helpers readBytes and writtenBytes each go through a temporary
 * stream, so the second half can repeat both steps on its own output.
 */
#include "fuzz/instrument_definitions_fuzz_entry.h"

#include <cstdio>
#include <vector>

#include "engine/instruments/instrument_definitions_file.h"
#include "fuzz/fuzz_streams.h"

namespace cx {

namespace {

using fuzzing::check;
using fuzzing::contents;
using fuzzing::streamOf;

bool readBytes(const std::uint8_t* data, std::size_t size, InstrumentDefinitionSet& set) {
    std::FILE* f = streamOf(data, size);
    const bool ok = readInstrumentDefinitions(f, set);
    std::fclose(f);
    return ok;
}

std::vector<std::uint8_t> writtenBytes(const InstrumentDefinitionSet& set) {
    std::FILE* out = std::tmpfile();
    check(out != nullptr && writeInstrumentDefinitions(out, set));
    std::vector<std::uint8_t> bytes = contents(out);
    std::fclose(out);
    return bytes;
}

}  // namespace

int fuzzInstrumentDefinitionsReader(const std::uint8_t* data, std::size_t size) {
    InstrumentDefinitionSet set;
    if (!readBytes(data, size, set)) {
        check(set.definitions.empty());
        return 0;
    }
    check(set.count() <= kMaxInstrumentDefinitions);
    for (const auto& def : set.definitions) {
        check(def != nullptr);
        for (const auto* text : {&def->name, &def->family, &def->description})
            check(text->size() < kDefinitionTextLength && text->find(u'\0') == std::u16string::npos);
        check(def->lowestSemitone <= def->highestSemitone);
        // Both ends of the range count: semitones 40 to 43 need 43 - 40 + 1 = 4 slots. The sum is
        // unsigned, so a reversed range could wrap here if the check above did not stop it first.
        check(def->slots.size() == def->highestSemitone - def->lowestSemitone + 1u);
        check(def->slots.size() <= kMaxDefinitionPitches);
        for (const NoteSlot& slot : def->slots) {
            check(slot.sampleCount <= kMaxSampleEntries);
            for (std::size_t e = 0; e < slot.samples.size(); ++e) {
                // Samples fill the array from the front without gaps: with a sampleCount of 2,
                // entries 0 and 1 are set and the others null.
                check((slot.samples[e] != nullptr) == (e < slot.sampleCount));
                if (slot.samples[e]) check(slot.samples[e]->harmonicCount <= kMaxSampleHarmonics);
            }
        }
    }
    const std::vector<std::uint8_t> first = writtenBytes(set);
    check(first.size() <= size);
    InstrumentDefinitionSet again;
    check(readBytes(first.data(), first.size(), again));
    check(again.count() == set.count());
    // The two written files are compared, not the input, which may be longer than what is written
    // back.
    check(writtenBytes(again) == first);
    return 0;
}

}  // namespace cx
