// The voices of a two-voice brass part read from a MIDI file fill their
// measures in the MusicXML export: the file is opened through the program's
// MIDI road, the score is created as the menu creates it and exported, and
// every voice of every measure must add up to the bar. The upper voice
// plays a half, an eighth and a run of thirty-seconds and sixteenths ending
// in a sixteenth triplet; the lower one a half, two rests and three
// sixteenths, laid out on the page after the upper voice's run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <numeric>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/support/render_under_test.h"
#include "render/render_state.h"
#include "app/command_map.h"
#include "app/midi_file_open.h"
#include "app/service_composition.h"
#include "app/track_document_setup.h"
#include "common/app_state.h"
#include "exchange/musicxml_export.h"
#include "score/score_model.h"
#include "tests/app/frame_fixture.h"
#include "tests/app/road_fixture.h"
#include "tests/exchange/musicxml_checks.h"
#include "tests/support/generated_score.h"
#include "tests/support/midi_file_bytes.h"
#include "trackdoc/project_document.h"

namespace cx::test {
namespace {

namespace fs = std::filesystem;

// Lengths in 48ths of a quarter note; 480 ticks a quarter unless a file is
// written at other ticks.
constexpr int kTicksPer48th = 10;
constexpr int kWhole = 192, kHalf = 96, kQuarter = 48, kSixteenth = 12, kThirtySecond = 6;
constexpr int kEighth = 24, kTripletSixteenth = 8;

// (length, key) one after another from the start; key 0 is a rest.
using Line = std::vector<std::pair<int, int>>;

// A format-1 file: the tempo track, then one track of both voices on
// channel 1 with the program given, each note let go at the share gate of
// its value. At ticks a quarter that do not divide it, a time is rounded to
// the nearest tick, as a sequencer writes it.
std::string twoVoiceFile(int bpm, int program, const Line& upper, const Line& lower, int ticksPerQuarter = 480,
                         double gate = 1.0) {
    std::string file = format1Header(2, ticksPerQuarter);
    const auto tick = [&](double at) { return static_cast<int>(std::lround(at * ticksPerQuarter / 48.0)); };
    putTrack(file, tempoTrackEvents(bpm, 4, 4));
    std::vector<std::tuple<int, int, int>> events;  // (tick, on, key), offs first
    for (const Line* line : {&upper, &lower}) {
        int at = 0;
        for (const auto& [length, key] : *line) {
            if (key != 0) {
                events.emplace_back(tick(at), 1, key);
                events.emplace_back(tick(at + length * gate), 0, key);
            }
            at += length;
        }
    }
    std::sort(events.begin(), events.end());
    std::string track{'\x00', static_cast<char>(0xC0), static_cast<char>(program)};
    int now = 0;
    for (const auto& [tick, on, key] : events) {
        putVarLen(track, static_cast<std::uint32_t>(tick - now));
        now = tick;
        track.push_back(static_cast<char>(on ? 0x90 : 0x80));
        track.push_back(static_cast<char>(key));
        track.push_back(static_cast<char>(on ? 90 : 0));
    }
    putTrack(file, track);
    return file;
}

class MidiVoiceMeasures : public RoadTest {
protected:
    // The two lines written as a MIDI file for the program, opened through
    // the program's MIDI open, the score created and exported as MusicXML;
    // empty when a step failed.
    // file: the file's bytes, written in place of the two lines.
    fs::path exported(const std::string& name, int tempo, int program, const Line& upper, const Line& lower,
                      int ticksPerQuarter = 480, double gate = 1.0, const std::string& file = {}) {
        const fs::path midi = home.path() / (name + std::to_string(program) + ".mid");
        std::ofstream(midi, std::ios::binary)
            << (file.empty() ? twoVoiceFile(tempo, program, upper, lower, ticksPerQuarter, gate) : file);
        ProgramMidiOpenSteps steps(renderUnderTest());
        if (openStandardMidiFile(midi, steps) != 1) return {};
        if (commandMap().run({42118, 0, DocumentKind::Wave}) != std::optional<bool>(true) || scoreModel().pageCount < 1)
            return {};
        const fs::path xml = home.path() / (name + std::to_string(program) + ".xml");
        return exportMusicXml(scoreModel(), xml) ? xml : fs::path();
    }
    static std::string lines(const std::vector<std::string>& items) {
        std::string text;
        for (const std::string& line : items) text += line + "\n";
        return text;
    }
    static std::string faults(const fs::path& xml) { return lines(mxl::measureVoiceFaults(xml)); }
};

TEST_F(MidiVoiceMeasures, EveryVoiceOfATwoVoiceBrassPartFillsItsMeasures) {
    const Line upperBar = {{kHalf, 79},          {kEighth, 81},         {kThirtySecond, 83}, {kThirtySecond, 81},
                           {kSixteenth, 79},     {kSixteenth, 77},      {kSixteenth, 76},    {kTripletSixteenth, 74},
                           {kTripletSixteenth, 72}, {kTripletSixteenth, 71}};
    const Line lowerBar = {{kHalf, 53}, {kQuarter, 0}, {kSixteenth, 0},
                           {kSixteenth, 52}, {kSixteenth, 50}, {kSixteenth, 48}};
    Line upper = {{kQuarter, 72}, {kQuarter, 74}, {kHalf, 76}};
    Line lower = {{kHalf, 55}, {kHalf, 53}};
    for (int bar = 0; bar < 2; ++bar) {
        upper.insert(upper.end(), upperBar.begin(), upperBar.end());
        lower.insert(lower.end(), lowerBar.begin(), lowerBar.end());
    }
    upper.push_back({kWhole, 72});
    lower.push_back({kWhole, 48});

    MainFrame& f = makeFrame();
    installTrackDocumentServices(f);
    // Trumpet, trombone and horn.
    for (const int program : {56, 57, 60}) {
        SCOPED_TRACE("program " + std::to_string(program));
        const fs::path xml = exported("brass", 72, program, upper, lower);
        ASSERT_FALSE(xml.empty());
        EXPECT_EQ(faults(xml), "");
    }
}

// The lower voice's sixteenth triplet on the last half beat starts while the
// upper voice is inside a group of thirty-second triplets: the lower
// group is written as a triplet, so that its last note is not pushed past
// the barline and lost. Every note of the file is exported where it starts.
TEST_F(MidiVoiceMeasures, ATripletInsideTheOtherVoicesGroupKeepsEveryNote) {
    constexpr int kDottedSixteenth = 18, kTripletEighth = 16, kTripletThirtySecond = 4;
    constexpr int kDottedEighth = 36;
    const Line upper = {{kDottedSixteenth, 79},     {kThirtySecond, 81},        {kTripletSixteenth, 83},
                        {kTripletSixteenth, 81},    {kTripletSixteenth, 79},    {kTripletEighth, 77},
                        {kTripletEighth, 76},       {kTripletEighth, 74},       {kDottedEighth, 72},
                        {kSixteenth, 71},           {kTripletThirtySecond, 72}, {kTripletThirtySecond, 74},
                        {kTripletThirtySecond, 76}, {kTripletThirtySecond, 77}, {kTripletThirtySecond, 79},
                        {kTripletThirtySecond, 81}, {kTripletSixteenth, 83},    {kTripletSixteenth, 81},
                        {kTripletSixteenth, 79},    {kWhole, 74}};
    const Line lower = {{kQuarter, 53},          {kEighth, 52},          {kQuarter + kEighth, 0},
                        {kSixteenth, 50},        {kSixteenth, 48},       {kTripletSixteenth, 50},
                        {kTripletSixteenth, 52}, {kTripletSixteenth, 55}, {kWhole, 52}};
    std::vector<std::string> expected;
    for (const Line* line : {&upper, &lower}) {
        int at = 0;
        for (const auto& [length, key] : *line) {
            if (key != 0) expected.push_back(std::to_string(at * kTicksPer48th) + " " + std::to_string(key));
            at += length;
        }
    }
    std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
        return std::stoi(a) != std::stoi(b) ? std::stoi(a) < std::stoi(b) : a < b;
    });

    MainFrame& f = makeFrame();
    installTrackDocumentServices(f);
    // Tuba (as written) and trumpet (written a tone above its sound).
    for (const int program : {58, 56}) {
        SCOPED_TRACE("program " + std::to_string(program));
        const fs::path xml = exported("triplets", 76, program, upper, lower);
        ASSERT_FALSE(xml.empty());
        EXPECT_EQ(faults(xml), "");
        EXPECT_EQ(mxl::noteStarts(xml), expected);
    }
}

// Two voices of one staff, each a line of (length, key).
struct TwoVoicePart {
    const char* name;
    Line upper, lower;
};

// Parts of a trumpet at 96 quarters a minute: the upper voice plays quarters
// and, in bars 2 and 3, triplets on beats 2 and 4; the lower voice plays
// eighths, quarters and halves that enter under the upper voice's notes (in
// the middle of a quarter, of a triplet eighth held to the next, of a
// triplet eighth before a rest), or holds an eighth into the upper voice's
// triplet quarter.
std::vector<TwoVoicePart> trumpetParts() {
    constexpr int kTripletEighth = 16, kTripletQuarter = 32, kDottedQuarter = 72;
    return {
        {"triplet eighths over eighths entering in their middle",
         {{kQuarter, 72},       {kQuarter, 74},       {kQuarter, 76},       {kQuarter, 77},       {kQuarter, 79},
          {kTripletEighth, 77}, {kTripletEighth, 76}, {kTripletEighth, 74}, {kQuarter, 76},       {kTripletEighth, 77},
          {kTripletEighth, 79}, {kTripletEighth, 81}, {kQuarter, 79},       {kTripletEighth, 77}, {kTripletEighth, 76},
          {kTripletEighth, 0},  {kQuarter, 74},       {kTripletEighth, 76}, {kTripletEighth, 77}, {kTripletEighth, 79},
          {kWhole, 77}},
         {{kEighth, 60}, {kHalf, 62}, {kQuarter, 64}, {kEighth, 65}, {kQuarter, 64}, {kEighth, 62}, {kQuarter, 60},
          {kEighth, 62}, {kQuarter, 64}, {kQuarter, 62}, {kEighth, 60}, {kDottedQuarter, 59}, {kQuarter, 60},
          {kWhole, 60}}},
        {"a triplet quarter entering in the middle of an eighth",
         {{kQuarter, 72},       {kQuarter, 74},        {kQuarter, 76},       {kQuarter, 77},       {kQuarter, 79},
          {kTripletEighth, 77}, {kTripletQuarter, 76}, {kQuarter, 76},       {kTripletEighth, 77}, {kTripletEighth, 79},
          {kTripletEighth, 81}, {kQuarter, 79},        {kTripletEighth, 77}, {kTripletQuarter, 76}, {kQuarter, 74},
          {kTripletEighth, 76}, {kTripletEighth, 77},  {kTripletEighth, 79}, {kWhole, 77}},
         {{kHalf, 60}, {kQuarter, 62}, {kQuarter, 64}, {kQuarter, 64}, {kEighth, 62}, {kEighth, 60}, {kHalf, 59},
          {kQuarter, 64}, {kEighth, 62}, {kEighth, 60}, {kHalf, 59}, {kWhole, 60}}},
    };
}

// "start pitch length voice [3:2]" per note of the part as the file writes
// it, in ticks at 480 a quarter, as the export's notes are listed: by start,
// then pitch.
std::vector<std::string> writtenAsInFile(const TwoVoicePart& part) {
    std::vector<std::tuple<int, int, std::string>> notes;
    for (const auto& [line, voice] : {std::pair(&part.upper, "1"), std::pair(&part.lower, "2")}) {
        int at = 0;
        for (const auto& [length, key] : *line) {
            // Lengths in 48ths of a quarter: a triplet's is no multiple of 3.
            if (key != 0)
                notes.emplace_back(at, key,
                                   std::to_string(at * kTicksPer48th) + " " + std::to_string(key) + " " +
                                       std::to_string(length * kTicksPer48th) + " " + voice +
                                       (length % 3 != 0 ? " 3:2" : ""));
            at += length;
        }
    }
    std::sort(notes.begin(), notes.end());
    std::vector<std::string> lines;
    for (const auto& note : notes) lines.push_back(std::get<2>(note));
    return lines;
}

// A MIDI file's values are exact up to its tick: each voice of the trumpet
// parts is written at its own values, the triplet marks stand on the upper
// voice's triplets alone, and no note is cut where the other voice enters,
// also in a file of 128 or 100 ticks a quarter, which rounds every
// triplet's times to its ticks.
TEST_F(MidiVoiceMeasures, EachVoiceOfATwoVoicePartIsWrittenAtItsOwnValues) {
    MainFrame& f = makeFrame();
    installTrackDocumentServices(f);
    const std::vector<TwoVoicePart> parts = trumpetParts();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const TwoVoicePart& part = parts[i];
        // Trumpet (written a tone above its sound) and horn (a fifth above),
        // each at ticks that hold a triplet and at ticks that round it.
        for (const auto& [program, ticks] : {std::pair(56, 480), std::pair(60, 480), std::pair(56, 128),
                                             std::pair(60, 100)}) {
            SCOPED_TRACE(std::string(part.name) + ", program " + std::to_string(program) + ", " +
                         std::to_string(ticks) + " ticks a quarter");
            const fs::path xml = exported("voices" + std::to_string(i) + "-" + std::to_string(ticks) + "-", 96,
                                          program, part.upper, part.lower, ticks);
            ASSERT_FALSE(xml.empty());
            EXPECT_EQ(faults(xml), "");
            EXPECT_EQ(lines(mxl::writtenNotes(xml)), lines(writtenAsInFile(part)));
        }
    }
}

// Most files let every note go before its written end (at 92 % or 80 % of
// its value, as notation programs and sequencers play them). A note that
// starts while one of the other voice sounds is that voice entering, not a
// key let go late: each voice is still written at its own values, with no
// triplet mark or rest where the other voice's triplet sounds, at ticks that
// hold a triplet and at ticks that round it.
TEST_F(MidiVoiceMeasures, EachVoiceOfATwoVoicePartLetGoEarlyIsWrittenAtItsOwnValues) {
    MainFrame& f = makeFrame();
    installTrackDocumentServices(f);
    const std::vector<TwoVoicePart> parts = trumpetParts();
    struct Case {
        std::size_t part;
        int program;
        int ticks;
        double gate;
    };
    const Case cases[] = {
        {0, 56, 480, 0.92}, {0, 56, 128, 0.92}, {0, 56, 100, 0.92}, {0, 56, 480, 0.8},
        {1, 60, 480, 0.92}, {1, 56, 100, 0.8},
    };
    for (const Case& c : cases) {
        const TwoVoicePart& part = parts[c.part];
        SCOPED_TRACE(std::string(part.name) + ", program " + std::to_string(c.program) + ", " +
                     std::to_string(c.ticks) + " ticks a quarter, let go at " + std::to_string(c.gate));
        const fs::path xml = exported("early" + std::to_string(c.part) + "-" + std::to_string(c.ticks) + "-" +
                                          std::to_string(static_cast<int>(c.gate * 100)) + "-",
                                      96, c.program, part.upper, part.lower, c.ticks, c.gate);
        ASSERT_FALSE(xml.empty());
        EXPECT_EQ(faults(xml), "");
        EXPECT_EQ(lines(mxl::writtenNotes(xml)), lines(writtenAsInFile(part)));
    }
}

// A format-1 file of one line on channel 1 (key 0 a rest): every note let
// go at the gate share of its value, except the notes at the places given
// (slurs played legato), which are held `overlap` 480ths of a quarter into
// the next note, rounded to the file's ticks.
std::string heldIntoTheNextFile(int bpm, const Line& melody, int ticksPerQuarter, double gate,
                                const std::vector<std::size_t>& held, int overlap) {
    std::string file = format1Header(2, ticksPerQuarter);
    const auto tick = [&](double at) { return static_cast<int>(std::lround(at * ticksPerQuarter / 48.0)); };
    putTrack(file, tempoTrackEvents(bpm, 4, 4));
    std::vector<std::tuple<int, int, int>> events;  // (tick, on, key), offs first
    int at = 0;
    for (std::size_t i = 0; i < melody.size(); ++i) {
        const auto [length, key] = melody[i];
        if (key != 0) {
            const bool slurred = std::find(held.begin(), held.end(), i) != held.end();
            events.emplace_back(tick(at), 1, key);
            events.emplace_back(slurred ? tick(at + length) + static_cast<int>(std::lround(overlap * ticksPerQuarter / 480.0))
                                        : tick(at + length * gate),
                                0, key);
        }
        at += length;
    }
    std::sort(events.begin(), events.end());
    std::string track{'\x00', static_cast<char>(0xC0), static_cast<char>(73)};
    int now = 0;
    for (const auto& [tick, on, key] : events) {
        putVarLen(track, static_cast<std::uint32_t>(tick - now));
        now = tick;
        track.push_back(static_cast<char>(on ? 0x90 : 0x80));
        track.push_back(static_cast<char>(key));
        track.push_back(static_cast<char>(on ? 90 : 0));
    }
    putTrack(file, track);
    return file;
}

// A melody of one voice whose slurred notes are held a little into the next
// (as a keyboard part or a sequencer writes them) is written in one voice at
// the values the file gives: the overlaps are keys let go late, not a second
// voice entering, on the written grid (a thirty-second, 60 ticks of 480) or
// off it, at one note, at four (two of them over a barline) or at every
// note, played full length or let go at nine tenths, at 96, 480 and 960
// ticks a quarter and at three tempi.
TEST_F(MidiVoiceMeasures, AOneVoiceLineHeldALittleIntoTheNextNotesStaysInOneVoice) {
    // 4/4: quarters, eighths, a dotted quarter and halves.
    const Line melody = {{kQuarter, 72},          {kQuarter, 74}, {kEighth, 76},  {kEighth, 77},  {kQuarter, 79},
                         {kQuarter + kEighth, 81}, {kEighth, 79}, {kQuarter, 77}, {kQuarter, 76}, {kEighth, 74},
                         {kEighth, 76},           {kEighth, 77},  {kEighth, 79},  {kHalf, 81},    {kQuarter, 79},
                         {kQuarter, 76},          {kHalf, 72}};
    TwoVoicePart written{"melody", melody, {}};
    const std::string expected = lines(writtenAsInFile(written));
    std::vector<std::size_t> everyNote(melody.size() - 1);
    std::iota(everyNote.begin(), everyNote.end(), std::size_t{0});
    const std::vector<std::pair<const char*, std::vector<std::size_t>>> placements = {
        {"one note", {3}}, {"four notes", {3, 5, 8, 13}}, {"every note", everyNote}};

    MainFrame& f = makeFrame();
    installTrackDocumentServices(f);
    for (const auto& [ticks, bpm] : {std::pair(480, 100), std::pair(96, 138), std::pair(960, 72)}) {
        for (const double gate : {1.0, 0.9}) {
            for (const auto& [where, held] : placements) {
                for (const int overlap : {5, 10, 30, 60, 100}) {
                    SCOPED_TRACE(std::to_string(ticks) + " ticks a quarter at " + std::to_string(bpm) + ", let go at " +
                                 std::to_string(gate) + ", " + where + " held " + std::to_string(overlap) +
                                 " ticks of 480 into the next");
                    const fs::path xml = exported(
                        "held-" + std::to_string(ticks) + "-" + std::to_string(static_cast<int>(gate * 100)) + "-" +
                            std::to_string(held.size()) + "-" + std::to_string(overlap) + "-",
                        0, 0, {}, {}, 0, 0.0,
                        heldIntoTheNextFile(bpm, melody, ticks, gate, held, overlap));
                    ASSERT_FALSE(xml.empty());
                    EXPECT_EQ(faults(xml), "");
                    EXPECT_EQ(lines(mxl::writtenNotes(xml)), expected);
                }
            }
        }
    }
}

}  // namespace
}  // namespace cx::test
