/*
 * Parses the bytes under all four combinations of the reader's two flags and checks each score
 * that is accepted. checkAccepted goes over the records, page bounds, down-conversion and embedded
 * page files, then hands the model to walkScoreWithReaders. The page layout decoder also gets the
 * raw bytes, even when no mode accepts them.
 */
#include "fuzz/score_file_fuzz_entry.h"

#include <cstdlib>
#include <span>
#include <vector>

#include "exchange/score_file.h"
#include "fuzz/staff_reader_walk.h"
#include "score/page_store.h"

namespace cx {

namespace {
void checkAccepted(ParsedScoreFile& parsed) {
    ScoreModel& m = parsed.model;
    if (m.pageCount < 1 || m.pageCount > kMaxPages) std::abort();
    for (int staff = 0; staff < kStaffSlots; ++staff) {
        const auto stream = m.stream(staff);
        // A slot without a stream needs no spare room; one that exists must have kStreamSpareBytes
        // beyond its contents.
        if (m.staffStreams.stream(staff) && m.staffStreams.capacity(staff) < stream.size() + kStreamSpareBytes)
            std::abort();
        // Every accepted stream is a whole number of records.
        RecordWalker w(stream, m.scoreFileVersion);
        while (!w.atEnd()) w.next();
        if (w.truncated()) std::abort();
        for (int page = 1; page <= m.pageCount; ++page) {
            if (pageStartOffset(m, page, staff) > pageEndOffset(m, page, staff)) std::abort();
        }
        // The writer's conversion keeps every record's length.
        std::vector<std::uint8_t> copy(stream.begin(), stream.end());
        // The conversion changes the copy only, so the model stays as parsed for the staff readers
        // below.
        for (RecordWalker c(copy, m.scoreFileVersion); !c.atEnd(); c.next()) {
            downConvertRecord(copy.data() + c.offset(), c.length(), 3, m.scoreFileVersion);
        }
    }
    for (const EmbeddedPageFile& page : parsed.pageFiles) decodePageLayoutFile(page.bytes);
    walkScoreWithReaders(m);
}
}  // namespace

int fuzzScoreFileReader(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    for (int mode = 0; mode < 4; ++mode) {
        ParsedScoreFile parsed;
        if (parseScoreFile(bytes, (mode & 1) != 0, (mode & 2) != 0, parsed) == ScoreFileStatus::Ok)
            checkAccepted(parsed);
    }
    decodePageLayoutFile(bytes);
    return 0;
}

}  // namespace cx
