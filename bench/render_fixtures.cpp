// Writes the score files the page drawing benchmark draws, with the program's
// own score file writer:
//   minimal.opt    one staff: treble clef, C major, 4/4, a quarter C4, a
//                  quarter rest and a barline, then the breaks;
//   two_staff.opt  a page of two staves (treble and bass) in two systems with
//                  row-start records, clefs, key and time signatures and
//                  barlines of several styles, the bars of the two staves
//                  holding different numbers of notes.
// Usage: bench_render_fixtures <folder>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <vector>

#include "exchange/score_file.h"
#include "score/score_document.h"
#include "score/score_model.h"
#include "score/staff_record.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void append(Bytes& out, std::initializer_list<std::uint8_t> bytes) { out.insert(out.end(), bytes); }

// The row-start record: x and y of the staff's top line in page units.
void rowStart(Bytes& out, int x, int y) {
    append(out, {0x87, 4, 0, std::uint8_t(x & 0xFF), std::uint8_t(x >> 8), std::uint8_t(y & 0xFF),
                 std::uint8_t(y >> 8)});
}

// A one-head chord of value code v (5 quarter, 6 half) at a staff position.
void note(Bytes& out, int value, int position, int dots = 0) {
    append(out, {0x0C, std::uint8_t((value << 2) | (dots << 6)), 0, 0, 0, std::uint8_t(position)});
}

bool writeScore(const std::filesystem::path& path, const std::vector<Bytes>& staves) {
    cx::ScoreModel& m = cx::scoreModel();
    m.clear();
    m.scoreFileVersion = cx::kLatestScoreFileVersion;
    m.staffCount = int(staves.size());
    for (int s = 0; s < m.staffCount; ++s) {
        if (!m.staffStreams.assign(s, staves[std::size_t(s)])) return false;
        if (s > 0) m.staves.staffTabTypes[std::size_t(s)] = 5;
    }
    // A4 in page units of 0.2 mm.
    m.scorePageWidth = m.gPageWidth = 1050;
    m.scorePageHeight = m.gPageHeight = 1485;
    cx::buildPageStartTable(m);
    m.currentPage = m.pageCount > 0 ? 1 : 0;
    return cx::writeScoreFile(path, true, cx::kSendNone, false, false, 0);
}

Bytes minimalStaff() { return {0x09, 0x00, 0x02, 0x23, 0x05, 0x0C, 0x14, 0x00, 0x00, 0x00, 0x0A, 0x55, 0x00, 0x00, 0x80, 0x88, 0x90}; }

Bytes trebleStaff() {
    Bytes s;
    // System 1: G major, 3/4; three quarters, a dotted half, a half and a
    // quarter rest, and a final bar.
    rowStart(s, 60, 100);
    append(s, {0x09, 0x00, 0x1A, 0x1B, 0x05});
    note(s, 5, 14);
    note(s, 5, 16);
    note(s, 5, 18);
    append(s, {0x00});
    note(s, 6, 16, 1);
    append(s, {0x00});
    note(s, 6, 12);
    append(s, {0x55, 0x00, 0x38, 0x80});
    // System 2: a double barline, a start repeat and an end repeat.
    rowStart(s, 60, 300);
    append(s, {0x09, 0x00, 0x1A});
    note(s, 5, 14);
    note(s, 5, 13);
    note(s, 5, 12);
    append(s, {0x08, 0x10});
    note(s, 6, 15, 1);
    append(s, {0x18, 0x80, 0x88, 0x90});
    return s;
}

Bytes bassStaff() {
    Bytes s;
    rowStart(s, 60, 160);
    append(s, {0x39, 0x00, 0x1A, 0x1B, 0x05});
    note(s, 6, 12, 1);
    append(s, {0x00});
    note(s, 5, 14);
    note(s, 5, 16);
    note(s, 5, 18);
    append(s, {0x00});
    note(s, 6, 12, 1);
    append(s, {0x38, 0x80});
    rowStart(s, 60, 360);
    append(s, {0x39, 0x00, 0x1A});
    note(s, 6, 14, 1);
    append(s, {0x08, 0x10});
    note(s, 5, 15);
    note(s, 5, 16);
    note(s, 5, 17);
    append(s, {0x18, 0x80, 0x88, 0x90});
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const Bytes pageTexts{0x88, 0x90};
    if (!writeScore(folder / "minimal.opt", {pageTexts, minimalStaff()}) ||
        !writeScore(folder / "two_staff.opt", {pageTexts, trebleStaff(), bassStaff()})) {
        std::fprintf(stderr, "could not write the score files in %s\n", folder.string().c_str());
        return 1;
    }
    std::printf("wrote %s and %s\n", (folder / "minimal.opt").string().c_str(),
                (folder / "two_staff.opt").string().c_str());
    return 0;
}
