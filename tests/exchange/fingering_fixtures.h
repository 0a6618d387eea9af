// Hand-built records for the fingering and transposition tests: chord
// symbols with and without a grid, tablature chords, and a score with a
// tablature staff.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "exchange/guitar_grid.h"
#include "score/chord_symbol.h"
#include "tests/exchange/staff_reader_fixtures.h"

namespace cx::test {

// Grid string values as stored: 7 not played, 0 open, v fret base + v.
constexpr int X = 7;

inline StreamBytes chordSymbolRecord(int root, int kind, int bass, int version = 5) {
    const auto r = makeChordRecord(version, root, kind, bass);
    return StreamBytes(r.begin(), r.end());
}

inline StreamBytes gridRecord(int root, int kind, int bass, int baseFret, std::array<int, 6> values,
                              bool showSymbol = true, int version = 5) {
    auto r = makeChordRecord(version, root, kind, bass);
    FretDiagram d;
    d.baseFret = baseFret;
    d.strings = values;
    encodeFretDiagram(r.data(), version, true, d);
    if (!showSymbol) setChordSymbol(r.data(), version, false, root, kind, bass);
    return StreamBytes(r.begin(), r.end());
}

// A quarter-note chord on a tablature staff: (string, fret) per head.
inline StreamBytes tabChordRecord(const std::vector<std::pair<int, int>>& heads, std::uint8_t byte4 = 0) {
    StreamBytes r{static_cast<std::uint8_t>((heads.size() << 3) | 4), 0x14, 0x00, 0x00, byte4};
    for (const auto& [string, fret] : heads) r.push_back(static_cast<std::uint8_t>(string * 32 + fret));
    return r;
}

// Staff 1 an ordinary staff, staff 2 a tablature staff of the given lines.
inline std::unique_ptr<ScoreModel> makeScoreWithTab(const StreamBytes& ordinary, const StreamBytes& tab,
                                                    int tabLines = 6) {
    auto m = makeScore({{0x88, 0x90}, ordinary, tab});
    m->staves.staffTabFlags[2] = 1;
    m->staves.staffTabTypes[2] = tabLines;
    return m;
}

// A grid as absolute frets per string, -1 for a silent string.
inline CGuitarGrid gridOf(const std::vector<int>& frets) {
    CGuitarGrid g(static_cast<int>(frets.size()));
    for (std::size_t s = 0; s < frets.size(); ++s) {
        g.sounding[s] = frets[s] >= 0 ? 1 : 0;
        g.frets[s] = frets[s] >= 0 ? frets[s] : 0;
    }
    return g;
}

// "x 2 4 4 4 2 | 31": frets per string, then the pending pitches.
inline std::string describe(const CGuitarGrid& g) {
    std::string t;
    for (int s = 0; s < g.stringCount; ++s) {
        if (s) t += ' ';
        t += g.sounding[static_cast<std::size_t>(s)] ? std::to_string(g.frets[static_cast<std::size_t>(s)]) : "x";
    }
    if (g.pendingCount > 0) {
        t += " |";
        for (int k = 0; k < g.pendingCount; ++k) t += ' ' + std::to_string(g.pendingPitches[static_cast<std::size_t>(k)]);
    }
    return t;
}

}  // namespace cx::test
