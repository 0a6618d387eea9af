/*
 * Runs the staff readers over a model and counts the systems read and the walks that failed. The
 * indexer comes first, because its entries and page starts say where the other readers attach; if
 * it throws, the walk ends with indexed still false. After that each system and each page has its
 * own try block, so one damaged part does not stop the rest.
 */
#include "fuzz/staff_reader_walk.h"

#include "exchange/look_ahead_readers.h"
#include "exchange/niff_writer_error.h"
#include "exchange/staff_indexer.h"
#include "score/score_model.h"

namespace cx {

namespace {
// Reads one system with every look-ahead the decoders have.
class LookAheadWalker : public CNVReader {
public:
    using CNVReader::CNVReader;
    bool WantsLookAhead() override { return true; }
};
}  // namespace

ReaderWalkResult walkScoreWithReaders(ScoreModel& model) {
    ReaderWalkResult result;
    CNVReaderIndexer index(model);
    try {
        index.Build();
    } catch (const CNiffWriterError&) {
        ++result.failures;
        return result;
    }
    result.indexed = true;
    for (const SystemStaffEntry& e : index.entries) {
        try {
            // Each system gets a fresh walker, so no reader state carries over from one that
            // threw.
            LookAheadWalker walker(model);
            walker.Reset(e.barTimeSignatures);
            walker.AttachAt(e.firstRecord, e.staff);
            walker.Read(0);
            ++result.systemsRead;
        } catch (const CNiffWriterError&) {
            ++result.failures;
        }
    }
    for (std::size_t page = 0; page < index.pageStarts.size(); ++page) {
        try {
            NiffStringList strings;
            CNVReaderStrings collector(model);
            collector.Reset({});
            collector.AttachAt(index.pageStarts[page], 0);
            collector.Collect(strings);
        } catch (const CNiffWriterError&) {
            ++result.failures;
        }
    }
    return result;
}

}  // namespace cx
