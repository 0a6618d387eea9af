/*
 * Measures records and checks whole streams; RecordWalker takes every step through recordLengthAt,
 * so the bounds check there protects all walks.
 */
#include "score/staff_record.h"

#include "score/score_model.h"

namespace cx {

int symbolRecordLength(const std::uint8_t* record, int version) {
    const std::uint8_t b = record[0];
    // A chord byte 0x1C has three heads and so 5 + 3 = 8 bytes; a version 5 text with length bytes
    // 4 and 1 takes 4 + 256 + 3 = 263.
    switch (b & 7) {
        case 0:
        case 2:
            return 1;
        case 1:
        case 3:
        case 5:
            return 2;
        case 4:
            return 5 + (b >> 3);
        case 6:
            return 5;
        default:
            return version < 3 ? record[1] + 2 : record[1] + 256 * record[2] + 3;
    }
}

int symbolRecordLength(const std::uint8_t* record) {
    return symbolRecordLength(record, scoreModel().scoreFileVersion);
}

int recordLengthAt(std::span<const std::uint8_t> stream, std::size_t offset, int version) {
    if (offset >= stream.size()) return 0;
    const std::size_t left = stream.size() - offset;
    const std::uint8_t* r = stream.data() + offset;
    // The length bytes must be present before symbolRecordLength reads them.
    if ((r[0] & 7) == 7 && left < (version < 3 ? 2u : 3u)) return 0;
    const int n = symbolRecordLength(r, version);
    return static_cast<std::size_t>(n) <= left ? n : 0;
}

bool isWellFormedStaffStream(std::span<const std::uint8_t> stream, int version) {
    std::size_t last = 0, beforeLast = 0;
    bool haveLast = false, haveBefore = false;
    RecordWalker w(stream, version);
    for (; !w.atEnd(); w.next()) {
        beforeLast = last;
        haveBefore = haveLast;
        last = w.offset();
        haveLast = true;
    }
    // Fewer than two records cannot hold both closing marks.
    if (w.truncated() || !haveBefore) return false;
    return isPageBreakByte(stream[beforeLast]) && isEndOfScoreByte(stream[last]);
}

}  // namespace cx
