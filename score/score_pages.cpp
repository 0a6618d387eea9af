/*
 * Reads the staff streams up to the start of the current page and takes whole pages out of them.
 * The two questions walk record by record from a stream's first byte, because a position inside a
 * stream has meaning only after the records before it are measured. Both they and the removal take
 * their offsets from the page-start table, so it must match the streams before a call. The removal
 * then updates the streams, the table, the page arrays and the counters together.
 */
#include "score/score_pages.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "score/staff_record.h"

namespace cx {

PageTimeSignature timeSignatureBeforePage(const ScoreModel& m) {
    PageTimeSignature found;
    if (m.currentPage <= 1 || m.staffCount < 2) return found;
    int bestSystems = -1;
    int bestBarlines = -1;
    // The two counters restart on each staff while the best position carries over, so signatures
    // of different staves compare by musical place and not by byte offset.
    for (int staff = 1; staff < std::min(m.staffCount, kStaffSlots); ++staff) {
        const auto stream = m.stream(staff);
        const std::size_t stop = static_cast<std::size_t>(pageStartOffset(m, m.currentPage, staff));
        int systems = 0;
        int barlines = 0;
        for (RecordWalker w(stream, m.scoreFileVersion); !w.atEnd() && w.offset() < stop; w.next()) {
            const std::uint8_t* r = w.record();
            switch (recordKind(r)) {
                case SymbolKind::Barline:
                    if (r[0] == kSystemBreak) {
                        ++systems;
                        barlines = 0;
                    } else if ((r[0] & 0x50) == 0) {
                        // Bit 4 or bit 6 excludes marks such as the coda gap (0x48) and the end
                        // mark (0x90).
                        ++barlines;
                    }
                    break;
                case SymbolKind::TimeSignature:
                    // Systems compare first: 2 systems and 0 barlines beat 1 system and 7
                    // barlines.
                    if (w.length() >= 2 && !timeIsMarker(r) &&
                        (systems > bestSystems || (systems == bestSystems && barlines >= bestBarlines))) {
                        bestSystems = systems;
                        bestBarlines = barlines;
                        found.numerator = timeNumerator(r);
                        found.valueCode = timeDenominatorCode(r);
                    }
                    break;
                default: break;
            }
        }
    }
    return found;
}

bool staffHasContentBeforePage(const ScoreModel& m, int staff) {
    if (staff < 0 || staff >= kStaffSlots) return false;
    const std::size_t stop = static_cast<std::size_t>(pageStartOffset(m, m.currentPage, staff));
    for (RecordWalker w(m.stream(staff), m.scoreFileVersion); !w.atEnd() && w.offset() < stop; w.next()) {
        const std::uint8_t b = w.record()[0];
        if (b != kSystemBreak && b != kPageBreak && b != kEndOfScore) return true;
    }
    return false;
}

bool removePageFromStreams(ScoreModel& m, int page) {
    if (m.pageCount < 2 || page < 1 || page > m.pageCount) return false;
    const bool last = page == m.pageCount;
    for (int staff = 0; staff < kStaffSlots; ++staff) {
        if (!m.staffStreams.stream(staff)) continue;
        const int length = m.staffStreams.length(staff);
        // The clamps keep end at or after start, so removed cannot be negative.
        const int start = std::clamp(pageStartOffset(m, page, staff), 0, length);
        const int end = std::clamp(pageEndOffset(m, page, staff), start, length);
        std::uint8_t* bytes = m.staffStreams.stream(staff);
        const int removed = end - start;
        // With 100 bytes used and the last page at 80, byte 80 becomes the end mark and the length
        // 81.
        if (last) {
            // The previous page's page break now ends the stream.
            if (start < length) {
                bytes[start] = kEndOfScore;
                m.staffStreams.setLength(staff, start + 1);
            }
        } else {
            std::memmove(bytes + start, bytes + end, static_cast<std::size_t>(length - end));
            m.staffStreams.setLength(staff, length - removed);
            // Ascending order reads each row before it is overwritten. If page 2 spans 10 to 30
            // and page 4 starts at 55, rows 2 and 3 become 10 and 35.
            for (int p = page + 1; p <= m.pageCount; ++p)
                m.pageStarts.at(p - 1, staff) = std::max(0, m.pageStarts.at(p, staff) - removed);
        }
    }
    for (int p = page; p < m.pageCount; ++p) {
        const auto i = static_cast<std::size_t>(p);
        m.pageEntries[i] = m.pageEntries[i + 1];
        m.pageIds[i] = m.pageIds[i + 1];
        m.pageAuxValues[i] = m.pageAuxValues[i + 1];
    }
    const auto lastIndex = static_cast<std::size_t>(m.pageCount);
    m.pageEntries[lastIndex] = ScorePageEntry{};
    m.pageIds[lastIndex] = -1;
    m.pageAuxValues[lastIndex] = -1;
    // The count drops only now, since the loops above need the old one.
    --m.pageCount;
    if (m.currentPage > m.pageCount) m.currentPage = m.pageCount;
    return true;
}

std::u16string formatDecimal(long long value) {
    if (value < 0) value = 0;
    std::u16string digits;
    // The body runs at least once, so 0 gives "0".
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value > 0);
    return digits;
}

}  // namespace cx
