/*
 * Reads the music staves one after another, turns what lies between system breaks into entries,
 * then makes the entries of a system agree across the staves. The reader callbacks gather bar
 * signatures and timing until a system break stores them and opens the next system. Normalising
 * works on the finished entries and takes the break count left by the last staff, so it has to
 * follow the reading. A second reader then walks staff 0 for page starts, limited by the page
 * count the first one left.
 */
#include "exchange/staff_indexer.h"

#include <algorithm>

#include "exchange/reader_error_codes.h"
#include "score/score_model.h"
#include "score/staff_record.h"

namespace cx {

FileExporting::CTimeSig SystemStaffEntry::BarTimeSignature(int bar) const {
    if (bar < 0 || static_cast<std::size_t>(bar) >= barTimeSignatures.size()) return FileExporting::CTimeSig::NoChange();
    return barTimeSignatures[static_cast<std::size_t>(bar)];
}

CNVReaderIndexer::CNVReaderIndexer() : CNVReaderIndexer(scoreModel()) {}

CNVReaderIndexer::CNVReaderIndexer(const ScoreModel& model)
    : CNVReader(model), barTimeSignature(FileExporting::CTimeSig()) {}

void CNVReaderIndexer::Build() {
    IndexStaves();
    IndexPageStarts();
}

void CNVReaderIndexer::IndexStaves() {
    const int staves = model().staffCount;
    for (staffIndex = 1; staffIndex < staves; ++staffIndex) {
        // Clearing the stop flag matters here: the end of the previous staff set it, and Read
        // would otherwise return before its first record.
        Reset(TimeSignatureQueue{});
        AttachAt(0, staffIndex);
        // Break counts restart per staff, so the same system gets the same index on each staff.
        // After the loop they hold the last staff's counts, which the later steps use as the
        // number of systems and pages.
        systemBreakCount = 0;
        pageBreakCount = 0;
        systemStartRecord = 0;
        systemStartPosition = CBeatCounter();
        systemStartBarNumber = 1;
        systemStartTimeSignature = FileExporting::CTimeSig();
        barTimeSignature = FileExporting::CTimeSig::NoChange();
        Read(0);
    }
    NormaliseSystems();
}

void CNVReaderIndexer::IndexPageStarts() {
    pageStarts.clear();
    CNVReaderIndexerBaseStaff base(model());
    // As many slots as the last staff has pages; never more are written.
    base.RecordPageStarts(pageStarts, static_cast<std::size_t>(std::max(pageBreakCount, 0)));
}

std::size_t CNVReaderIndexer::PageStart(int page) const {
    if (page < 0 || static_cast<std::size_t>(page) >= pageStarts.size()) throwWriterError();
    return pageStarts[static_cast<std::size_t>(page)];
}

const SystemStaffEntry* CNVReaderIndexer::FindEntry(int system, int staffIdx, int page) const {
    for (const SystemStaffEntry& e : entries)
        if (e.Matches(system, staffIdx, page)) return &e;
    return nullptr;
}

SystemStaffEntry* CNVReaderIndexer::FindEntry(int system, int staffIdx, int page) {
    for (SystemStaffEntry& e : entries)
        if (e.Matches(system, staffIdx, page)) return &e;
    return nullptr;
}

const SystemStaffEntry& CNVReaderIndexer::requireEntry(int system, int staffIdx) const {
    const SystemStaffEntry* e = FindEntry(system, staffIdx);
    if (!e) throwWriterError();
    return *e;
}

CBeatCounter CNVReaderIndexer::EntryDuration(int staffIdx, int system) const {
    return requireEntry(system, staffIdx).duration;
}

int CNVReaderIndexer::SystemsOnPage(int page) const {
    int n = 0;
    for (int i = 0; i < systemBreakCount; ++i) {
        const SystemStaffEntry* e = FindEntry(i, 1);
        if (e && e->page == page) ++n;
    }
    return n;
}

const SystemStaffEntry* CNVReaderIndexer::FirstStaffWithContent(int system) const {
    for (int s = 1; s < model().staffCount; ++s) {
        const SystemStaffEntry& e = requireEntry(system, s);
        if (e.duration.IsNonZero()) return &e;
    }
    return nullptr;
}

CBeatCounter CNVReaderIndexer::LongestStaffOfSystem(int system, int& bars) const {
    CBeatCounter longest;
    bars = 0;
    for (int s = 1; s < model().staffCount; ++s) {
        const SystemStaffEntry& e = requireEntry(system, s);
        // The comparison is strict, so among staves of equal length the first one stays chosen. A
        // longer staff with fewer bars is refused: 4 bars from staff 1 followed by a longer staff
        // 2 with 3 bars raises the error.
        if (e.duration.GreaterThan(longest)) {
            longest = e.duration;
            if (e.barCount < bars) throwWriterError();
            bars = e.barCount;
        }
    }
    return longest;
}

void CNVReaderIndexer::SetSystemLength(int system, const CBeatCounter& duration, int bars) {
    for (int s = 1; s < model().staffCount; ++s) {
        SystemStaffEntry* e = FindEntry(system, s);
        // Staves without duration keep their zero length, which is how FirstStaffWithContent still
        // tells them apart after normalising.
        if (e && e->duration.IsNonZero()) {
            e->barCount = bars;
            e->SetDuration(duration);
        }
    }
}

void CNVReaderIndexer::SetSystemStart(int system, const FileExporting::CTimeSig& ts, const CBeatCounter& position) {
    for (int s = 1; s < model().staffCount; ++s) {
        SystemStaffEntry* e = FindEntry(system, s);
        if (e) e->SetStart(ts, position);
    }
}

void CNVReaderIndexer::MergeBarTimeSignatures(int system) {
    std::size_t n = 0;
    for (int s = 1; s < model().staffCount; ++s) n = std::max(n, requireEntry(system, s).barTimeSignatures.size());
    TimeSignatureQueue merged(n, FileExporting::CTimeSig::NoChange());
    for (int s = 1; s < model().staffCount; ++s) {
        const SystemStaffEntry& e = requireEntry(system, s);
        if (e.barTimeSignatures.empty()) continue;
        // A later staff overrides an earlier one at the same bar, but a no-change entry overrides
        // nothing. {4/4, 0/1} and {0/1, 3/4, 0/1} merge to {4/4, 3/4, 0/1}.
        for (std::size_t j = 0; j < n; ++j) {
            const FileExporting::CTimeSig t = e.BarTimeSignature(static_cast<int>(j));
            if (!t.IsNoChange()) merged[j] = t;
        }
    }
    // The pointer needs no test, since requireEntry has already raised the error for an absent
    // entry.
    for (int s = 1; s < model().staffCount; ++s) FindEntry(system, s)->SetBarTimeSignatures(merged);
}

void CNVReaderIndexer::NormaliseSystems() {
    totalBars = 0;
    // Measured lengths and bar counts have to be read before the last loop overwrites them.
    for (int i = 0; i < systemBreakCount; ++i) {
        int bars = 0;
        LongestStaffOfSystem(i, bars);
        totalBars += bars;
    }
    for (int i = 0; i < systemBreakCount; ++i) MergeBarTimeSignatures(i);
    FileExporting::CTimeSig current;
    CBeatCounter position;
    for (int i = 0; i < systemBreakCount; ++i) {
        CBeatCounter length;
        const SystemStaffEntry& e = requireEntry(i, 1);
        const int bars = static_cast<int>(e.barTimeSignatures.size());
        // The signature carried from the previous system applies at the start unless the first bar
        // brings its own.
        FileExporting::CTimeSig start = current;
        if (!e.barTimeSignatures.empty() && !e.barTimeSignatures.front().IsNoChange())
            start = e.barTimeSignatures.front();
        // The length comes from the signatures, not from the measured durations. With 4/4 carried
        // in, bars {3/4, 0/1, 4/4} give 3/4 + 3/4 + 4/4 = 10/4, and 4/4 is carried on.
        for (const FileExporting::CTimeSig& q : e.barTimeSignatures) {
            if (!q.IsNoChange()) current = q;
            length.Add(CBeatCounter(current.numerator, current.denominator));
        }
        SetSystemLength(i, length, bars);
        SetSystemStart(i, start, position);
        position.Add(length);
    }
}

void CNVReaderIndexer::OnEndOfBar(int style) {
    // One element is stored per bar, no-change included, so that the index in the queue is the
    // bar's place within the system.
    pendingBarTimeSignatures.push_back(barTimeSignature);
    barTimeSignature = FileExporting::CTimeSig::NoChange();
    CNVReader::OnEndOfBar(style);
}

void CNVReaderIndexer::OnTimeSignature(FileExporting::CTimeSig& ts, bool flag) {
    barTimeSignature = FileExporting::CTimeSig(ts.numerator, ts.denominator, ts.showAsSymbol);
    CNVReader::OnTimeSignature(ts, flag);
}

void CNVReaderIndexer::OnTextValuePair(const PositionPair& pair) {
    placementX = pair.first;
    placementY = pair.second;
}

void CNVReaderIndexer::OnSystemBreak() {
    SystemStaffEntry e;
    e.page = pageBreakCount;
    e.system = systemBreakCount;
    e.staff = staffIndex;
    e.startTimeSignature = systemStartTimeSignature;
    e.startPosition = systemStartPosition;
    e.duration = timing.barStart.Minus(systemStartPosition);
    e.startBarNumber = systemStartBarNumber;
    e.barCount = timing.barNumber - systemStartBarNumber;
    e.placementX = placementX;
    e.placementY = placementY;
    e.firstRecord = systemStartRecord;
    e.barTimeSignatures = pendingBarTimeSignatures;
    entries.push_back(std::move(e));

    systemStartPosition = timing.barStart;
    ++systemBreakCount;
    systemStartBarNumber = timing.barNumber;
    const auto stream = model().stream(staff);
    systemStartRecord = current + 1;
    // A page break right after the system break is stepped over, so the system starts at the
    // record behind it. The length test comes first because the break may be the stream's last
    // byte.
    if (systemStartRecord < stream.size() && isPageBreakByte(stream[systemStartRecord])) ++systemStartRecord;
    systemStartTimeSignature = timing.timeSignature;
    pendingBarTimeSignatures.clear();
}

void CNVReaderIndexerBaseStaff::RecordPageStarts(std::vector<std::size_t>& starts, std::size_t capacity) {
    Reset(TimeSignatureQueue{});
    AttachAt(0, 0);
    pageStarts = &starts;
    capacity_ = capacity;
    pagesRecorded = 0;
    pageStart = 0;
    Read(0);
}

void CNVReaderIndexerBaseStaff::OnPageBreak() {
    // A page is recorded when its closing break is met: breaks at offsets 40 and 90 store 0 and
    // 41, and 91 waits for another break. Pages beyond the capacity are counted but not kept.
    if (pageStarts && pageStarts->size() < capacity_) pageStarts->push_back(pageStart);
    ++pagesRecorded;
    pageStart = current + 1;
}

}  // namespace cx
