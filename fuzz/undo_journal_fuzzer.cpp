// libFuzzer target of the crash backup's change log and the wave journals.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_streams.h"
#include "fuzz/undo_journal_fuzz_entry.h"
#include "platform/ui_bridge.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static cx::ConsoleUiBridge bridge(cx::kAnswerNo);
    bridge.setQuiet(true);
    cx::setUiBridge(&bridge);
    cx::prepareUndoJournalFuzzing(cx::fuzzing::scratchFolder("undo_journal"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return cx::fuzzUndoJournal(data, size);
}
