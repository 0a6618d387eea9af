/*
 * Puts the training database through a round trip: an accepted input has its groups checked, is
 * written, read back and written again, and the two outputs are compared. The database is shared
 * state outside these functions, so it is reset before each input and again after an accepted one.
 */
#include "fuzz/training_database_fuzz_entry.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/groups/harmonic_group.h"
#include "engine/instruments/training_database.h"
#include "fuzz/fuzz_streams.h"

namespace cx {
namespace {

using fuzzing::check;
using fuzzing::contents;
using fuzzing::streamOf;

bool readBytes(const std::uint8_t* data, std::size_t size) {
    std::FILE* f = streamOf(data, size);
    const bool ok = readTrainingDatabase(f);
    std::fclose(f);
    return ok;
}

}  // namespace

int fuzzTrainingDatabaseReader(const std::uint8_t* data, std::size_t size) {
    installTrainingDatabaseHooks();
    resetTrainingDatabase();
    if (!readBytes(data, size)) {
        // The reset above emptied the database, so any group here would come from the refused
        // file.
        check(trainingGroups().empty());
        return 0;
    }
    check(trainingGroups().size() <= kMaxTrainingGroups);
    for (const HarmonicGroup& g : trainingGroups()) {
        check(g.sampleDescriptor != nullptr && g.harmonicCount <= kMaxGroupHarmonics);
        check(g.endFrame >= g.startFrame && g.fundamental.size() >= static_cast<std::size_t>(g.frameCount()));
    }
    std::FILE* out = std::tmpfile();
    check(out != nullptr && writeTrainingDatabase(out));
    const std::vector<std::uint8_t> first = contents(out);
    std::fclose(out);
    // There is no reset before this second read, so it has to replace the loaded groups; appended
    // ones would make the second output differ.
    check(readBytes(first.data(), first.size()));
    out = std::tmpfile();
    check(out != nullptr && writeTrainingDatabase(out));
    check(contents(out) == first);
    std::fclose(out);
    resetTrainingDatabase();
    return 0;
}

}  // namespace cx
