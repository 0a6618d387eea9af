// A tied note sounds once, at its whole length: a MIDI file with notes held
// over one and two barlines is opened through the program's MIDI road, the
// score is created as the menu creates it, two repeated notes are tied with
// the keypad's Tie, and the score is written by its MIDI writer in each of
// its uses (the export with and without "Optimise MIDI for playback", and
// the file that playback and the wave rendering play). Read back with mido,
// every note of the file sounds once, from its onset to its end (less the
// shortening that shaped output gives a note's last written value).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_map.h"
#include "app/midi_file_open.h"
#include "app/track_document_setup.h"
#include "common/app_settings.h"
#include "interface/keypad.h"
#include "playback/score_midi_writer.h"
#include "render/render_state.h"
#include "render/score_page_drawing.h"
#include "score/score_model.h"
#include "score/staff_record.h"
#include "scoreedit/keypad_input.h"
#include "scoreedit/score_selection.h"
#include "scoreedit/score_view_geometry.h"
#include "tests/app/midi_notes_file.h"
#include "tests/app/road_fixture.h"
#include "tests/exchange/musicxml_checks.h"
#include "tests/support/render_under_test.h"

namespace cx::test {
namespace {

namespace fs = std::filesystem;

constexpr int kQuarter = 256;  // ticks of the score's MIDI file

struct HeardNote {
    int key;
    long start;  // ticks
    long end;
};

// The notes of every track of a MIDI file, read with mido (python3-mido), in
// the order they start; nothing when the file cannot be read.
std::optional<std::vector<HeardNote>> notesReadWithMido(const fs::path& file) {
    const auto run = mxl::runCommand("/usr/bin/python3 -c \"import mido, sys\n"
                                     "for t in mido.MidiFile(sys.argv[1]).tracks:\n"
                                     "    now, on = 0, {}\n"
                                     "    for m in t:\n"
                                     "        now += m.time\n"
                                     "        if m.type == 'note_on' and m.velocity > 0: on.setdefault(m.note, []).append(now)\n"
                                     "        elif m.type in ('note_on', 'note_off') and on.get(m.note):\n"
                                     "            print(m.note, on[m.note].pop(0), now)\n\" '" +
                                     file.string() + "'");
    if (run.status != 0) return std::nullopt;
    std::vector<HeardNote> notes;
    std::istringstream lines(run.output);
    for (HeardNote n{}; lines >> n.key >> n.start >> n.end;) notes.push_back(n);
    std::stable_sort(notes.begin(), notes.end(), [](const HeardNote& a, const HeardNote& b) { return a.start < b.start; });
    return notes;
}

// The drawn index of the n-th note (0-based) of staff 1 on the current page
// whose first head stands at the staff position; -1 when there is none.
int drawnNoteAt(int position, int n) {
    RenderState& rs = renderUnderTest();
    int seen = -1;
    for (int i = 0; i < rs.drawnSymbols.count; ++i) {
        const std::uint8_t* r = drawnSymbolRecord(rs, i);
        if (!r || rs.drawnSymbols.entries[std::size_t(i)].staff != 1 || recordKind(r) != SymbolKind::Chord) continue;
        if ((r[5] & 0x1F) == position && ++seen == n) return i;
    }
    return -1;
}

class ScoreMidiTies : public RoadTest {};

TEST_F(ScoreMidiTies, TiedNotesSoundOnceAtTheirWholeLength) {
    if (mxl::runCommand("/usr/bin/python3 -c 'import mido'").status != 0)
        GTEST_SKIP() << "/usr/bin/python3 has no mido (python3-mido)";
    // (key, start beat, beats) in 4/4: E held over the first barline, F sharp
    // over the second, two G quarters that the keypad ties, and D held over
    // two barlines (a half, a whole bar and a quarter).
    const std::vector<std::array<int, 3>> file = {{72, 0, 1},  {74, 1, 1},  {76, 2, 3}, {77, 5, 2},
                                                  {78, 7, 2},  {79, 9, 1},  {79, 10, 1}, {81, 11, 1},
                                                  {72, 12, 2}, {74, 14, 7}, {76, 21, 3}};
    // What is heard: the file's notes, the two tied G quarters as one half.
    std::vector<std::array<int, 3>> heard = file;
    heard.erase(heard.begin() + 6);
    heard[5] = {79, 9, 2};

    MainFrame& f = makeFrame();
    installTrackDocumentServices(f);
    const fs::path midi = home.path() / "held.mid";
    ASSERT_TRUE(writeMidiNotes(midi, file));
    ProgramMidiOpenSteps steps(renderUnderTest());
    ASSERT_EQ(openStandardMidiFile(midi, steps), 1);
    ASSERT_EQ(commandMap().run({42118, 0, DocumentKind::Wave}), std::optional<bool>(true));
    ASSERT_GE(scoreModel().pageCount, 1);

    // The keypad's Tie (first layout, the Enter cell) on the first G (the
    // space above the top line of the treble staff).
    RenderState& rs = renderUnderTest();
    relayoutScorePage(rs, scoreModel(), scoreModel().currentPage);
    syncScoreViewOrigin(rs);
    constexpr int kG5 = 21;
    ASSERT_GE(drawnNoteAt(kG5, 1), 0) << "the two G quarters are not written on the first page";
    rs.editor.currentSymbolIndex = drawnNoteAt(kG5, 0);
    ASSERT_TRUE(loadSymbolForEdit(rs));
    selectAllHeads(rs);
    KeypadInput tie;
    tie.button = kKeypadFirstCell + 15;
    tie.code = 29;
    tie.toggles[29] = 1;
    applyKeypadButtonToSelection(rs, tie);

    struct Road {
        const char* name;
        bool optimise;
        bool forPlayback;
    };
    const Road roads[] = {
        {"export, not optimised: full lengths", false, false},
        {"export, optimised for playback", true, false},
        {"playback and wave rendering", true, true},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        appSettings().optimiseMidiForPlayback = road.optimise;
        const fs::path out = home.path() / "score.mid";
        ASSERT_TRUE(writeScoreMidiFile(scoreModel(), out, nullptr, nullptr, nullptr, road.forPlayback));
        const auto read = notesReadWithMido(out);
        ASSERT_TRUE(read.has_value());
        const std::vector<HeardNote>& notes = *read;
        ASSERT_EQ(notes.size(), heard.size());
        for (std::size_t i = 0; i < heard.size(); ++i) {
            const auto [key, start, beats] = heard[i];
            SCOPED_TRACE(::testing::Message() << "key " << key << " from beat " << start);
            EXPECT_EQ(notes[i].key, key);
            EXPECT_EQ(notes[i].start, start * kQuarter);
            const long end = (start + beats) * kQuarter;
            if (!road.optimise) {
                EXPECT_EQ(notes[i].end, end);
            } else {
                // Shaped: at most 50 ticks off the note's last written value.
                EXPECT_LE(notes[i].end, end);
                EXPECT_GE(notes[i].end, end - 50);
            }
        }
    }
}

}  // namespace
}  // namespace cx::test
