// Indexing of systems and pages before an export. Each music staff is read
// once; every staff's part of every system becomes a SystemStaffEntry (where
// it starts in the stream, its page, the time signature, position and bar
// number at its start, its length, its bars and the time signature met in
// each of them), the entries of one system are made to agree across the
// staves, and the start of each page in staff 0 (the page texts) is kept.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "exchange/staff_reader.h"

namespace cx {

// One music staff's part of one system.
struct SystemStaffEntry {
    int page = 0;    // 0-based
    int system = 0;  // 0-based, counted per staff from the score's start
    int staff = 0;   // 1 .. staffCount - 1
    FileExporting::CTimeSig startTimeSignature;
    CBeatCounter startPosition;
    CBeatCounter duration;
    int placementX = 0;
    int placementY = 0;
    int startBarNumber = 1;
    int barCount = 0;
    // Byte offset of the system's first record in the staff's stream.
    std::size_t firstRecord = 0;
    // For each bar of the system, the time signature met in it; 0/1 when
    // none. This is the queue a reader's Reset takes.
    TimeSignatureQueue barTimeSignatures;

    bool Matches(int systemIndex, int staffIndex, int pageIndex) const {
        return system == systemIndex && staff == staffIndex && (pageIndex == -1 || page == pageIndex);
    }
    FileExporting::CTimeSig BarTimeSignature(int bar) const;
    void SetBarTimeSignatures(const TimeSignatureQueue& queue) { barTimeSignatures = queue; }
    void SetDuration(const CBeatCounter& value) { duration = value; }
    void SetStart(const FileExporting::CTimeSig& ts, const CBeatCounter& position) {
        startTimeSignature = ts;
        startPosition = position;
    }
};

class CNVReaderIndexer : public CNVReader {
public:
    // In creation order: staff 1 systems 0.., staff 2 systems 0.., ...
    std::vector<SystemStaffEntry> entries;
    // Page and system breaks of the staff being indexed; after Build, of the
    // last staff.
    int pageBreakCount = 0;
    int systemBreakCount = 0;
    // First record (byte offset) of each page in staff 0's stream.
    std::vector<std::size_t> pageStarts;
    std::size_t systemStartRecord = 0;
    CBeatCounter systemStartPosition;
    FileExporting::CTimeSig systemStartTimeSignature;
    FileExporting::CTimeSig barTimeSignature;
    int staffIndex = 0;
    int systemStartBarNumber = 1;
    int totalBars = 0;
    int placementX = 0;
    int placementY = 0;
    TimeSignatureQueue pendingBarTimeSignatures;

    CNVReaderIndexer();
    explicit CNVReaderIndexer(const ScoreModel& model);

    // Indexes every music staff, then the page starts of staff 0. Damaged
    // data and staves whose systems disagree raise CNiffWriterError.
    void Build();
    // First record of page p in staff 0 (an error for a page not recorded).
    std::size_t PageStart(int page) const;
    const SystemStaffEntry* FindEntry(int system, int staffIdx, int page = -1) const;
    SystemStaffEntry* FindEntry(int system, int staffIdx, int page = -1);
    // An error when the entry is absent.
    CBeatCounter EntryDuration(int staffIdx, int system) const;
    int TotalBars() const { return totalBars; }
    int SystemsOnPage(int page) const;
    // The first staff's entry of the system with a non-zero duration; null
    // when all are empty.
    const SystemStaffEntry* FirstStaffWithContent(int system) const;
    // The longest duration over the staves and the bars of the staff that
    // holds it.
    CBeatCounter LongestStaffOfSystem(int system, int& bars) const;
    void SetSystemLength(int system, const CBeatCounter& duration, int bars);
    void SetSystemStart(int system, const FileExporting::CTimeSig& ts, const CBeatCounter& position);

    void OnEndOfBar(int style) override;
    void OnEndOfScore() override { stop = true; }
    void OnTimeSignature(FileExporting::CTimeSig& ts, bool flag) override;
    void OnSystemBreak() override;
    void OnPageBreak() override { ++pageBreakCount; }
    void OnTextValuePair(const PositionPair& pair) override;

private:
    void IndexStaves();
    void IndexPageStarts();
    void NormaliseSystems();
    void MergeBarTimeSignatures(int system);
    const SystemStaffEntry& requireEntry(int system, int staffIdx) const;
};

// Records where each page of staff 0 begins.
class CNVReaderIndexerBaseStaff : public CNVReader {
public:
    std::vector<std::size_t>* pageStarts = nullptr;
    std::size_t pageStart = 0;
    int pagesRecorded = 0;

    using CNVReader::CNVReader;
    // Keeps at most capacity page starts.
    void RecordPageStarts(std::vector<std::size_t>& starts, std::size_t capacity);
    void OnEndOfScore() override { stop = true; }
    void OnSystemBreak() override {}
    void OnPageBreak() override;

private:
    std::size_t capacity_ = 0;
};

inline void copyIntPair(const std::array<std::int32_t, 2>& from, std::array<std::int32_t, 2>& to) { to = from; }

}  // namespace cx
