// Every transposing and octave-clef instrument of the catalogue, laid out by
// score generation and exported as MusicXML: the pitch a MusicXML reader
// plays (the written pitch read through the clef and its octave change,
// moved by the part's transposition) is the pitch that was played, and the
// page shows the pitch written for the instrument (a guitar or a bass an
// octave above its sound, a B flat clarinet a tone above).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/app_state.h"
#include "exchange/musicxml_export.h"
#include "exchange/musicxml_writer.h"
#include "score/instrument_catalogue.h"
#include "score/score_model.h"
#include "tests/support/generated_score.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_environment.h"

namespace cx {
namespace {

std::string wholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The text of the first element `name` in text from pos, and where it ends.
std::string element(const std::string& text, const std::string& name, std::size_t from = 0,
                    std::size_t to = std::string::npos) {
    const std::size_t a = text.find("<" + name + ">", from);
    if (a == std::string::npos || a >= to) return {};
    const std::size_t start = a + name.size() + 2;
    const std::size_t b = text.find("</" + name + ">", start);
    return b == std::string::npos ? std::string() : text.substr(start, b - start);
}

int number(const std::string& text) { return text.empty() ? 0 : std::stoi(text); }

struct Exported {
    std::vector<int> written;  // MIDI pitches as MusicXML writes them (read through the clef)
    int transposition = 0;     // chromatic + 12 x octave-change
    int clefOctaves = 0;       // clef-octave-change
};

// The first part's pitched notes, transposition and clef octave change.
Exported readFirstPart(const std::string& xml) {
    static const std::string kSteps = "C D EF G A B";
    Exported e;
    const std::size_t part = xml.find("<part id=\"P1\">");
    const std::size_t end = xml.find("</part>", part);
    const std::size_t transpose = xml.find("<transpose>", part);
    if (transpose < end) {
        const std::size_t close = xml.find("</transpose>", transpose);
        e.transposition = number(element(xml, "chromatic", transpose, close)) +
                          12 * number(element(xml, "octave-change", transpose, close));
    }
    e.clefOctaves = number(element(xml, "clef-octave-change", part, end));
    for (std::size_t n = xml.find("<pitch>", part); n < end; n = xml.find("<pitch>", n + 1)) {
        const std::size_t close = xml.find("</pitch>", n);
        const std::string step = element(xml, "step", n, close);
        if (step.empty()) continue;
        const int pitch = 12 * (number(element(xml, "octave", n, close)) + 1) +
                          static_cast<int>(kSteps.find(step[0])) + number(element(xml, "alter", n, close));
        e.written.push_back(pitch);
    }
    return e;
}

struct Instrument {
    std::u16string name;
    CatalogueInstrument found;
};

// The instruments of the General MIDI list and of the catalogue that
// transpose or whose clef carries an octave mark.
std::vector<Instrument> transposingInstruments() {
    std::vector<std::u16string> names;
    for (int program = 1; program <= 128; ++program) names.push_back(getMidiProgramName(program));
    for (const CatalogueEntry& entry : instrumentList(kLanguageEnglish).entries)
        names.emplace_back(entry.displayName.begin(), entry.displayName.end());
    std::vector<Instrument> out;
    for (const std::u16string& name : names) {
        Instrument i{name, {}};
        const int program = findInstrumentDefinition(name, -1, &i.found);
        if (program < 1 || program > 128 || i.found.clefCount == 0 || i.found.clefs[0].kind == 12) continue;
        bool octaveMark = false;
        for (int c = 0; c < i.found.clefCount; ++c) octaveMark = octaveMark || i.found.clefs[c].octave != 0;
        if (i.found.transposition != 0 || octaveMark) out.push_back(i);
    }
    return out;
}

// The middle of the staff of a clef kind, as a pitch read in the plain clef.
int staffMiddle(int clefKind) {
    switch (clefKind) {
        case 8: return 50;  // D3
        case 5: return 60;  // C4
        case 6: return 57;  // A3
        default: return 71;  // B4
    }
}

class TransposingInstruments : public ::testing::Test {
protected:
    void SetUp() override {
        appState().dataFolder = test::dataDir();
        ASSERT_TRUE(loadInstrumentNameTexts());
    }
    void TearDown() override {
        test::resetGeneratedScoreState();
        resetInstrumentCatalogue();
        appState().makerAppDataFolder.clear();
    }
    test::TempHome home;
    test::TempDir dir;
    test::RecordingUiBridge bridge;
};

TEST_F(TransposingInstruments, MusicXmlSoundsWhatWasPlayedAndShowsThePitchWrittenForTheInstrument) {
    const std::vector<Instrument> instruments = transposingInstruments();
    // The guitars, the basses, the double bass, the tenor voice, the
    // clarinets, horns, trumpets, saxophones, piccolo and glockenspiel.
    ASSERT_GE(instruments.size(), 20u);
    for (const Instrument& instrument : instruments) {
        const std::string name(instrument.name.begin(), instrument.name.end());
        SCOPED_TRACE(name);
        // Four notes around the middle of the instrument's staff as it is
        // written for it, played at their sound.
        const int written = staffMiddle(instrument.found.clefs[0].kind);
        std::vector<int> played;
        for (int step : {-3, 0, 2, 5}) played.push_back(written + step + instrument.found.transposition);
        std::vector<test::PlayedNote> notes;
        for (std::size_t k = 0; k < played.size(); ++k) notes.push_back({static_cast<double>(k), 1.0, played[k]});

        test::resetGeneratedScoreState();
        ASSERT_TRUE(loadInstrumentNameTexts());
        test::prepareGeneratedTrack(home.path() / "Quillmark");
        std::fill(std::begin(trackRecord(0).instrumentName), std::end(trackRecord(0).instrumentName), u'\0');
        std::copy(instrument.name.begin(), instrument.name.end(), trackRecord(0).instrumentName);
        test::playGeneratedNotes(notes);
        ASSERT_EQ(recalculateRhythmFrom(0.0f, kRhythmFresh | kRhythmReset, {currentTrackRecord(), documentTiming().timeSignature}), -1);
        ASSERT_TRUE(createScoreFromTracks(trackDocument(), documentTiming().timeSignature, scoreModel(),
                                          {.noRefresh = true}));
        resetMusicXmlExportState();
        const auto path = dir.path() / "part.xml";
        ASSERT_TRUE(exportMusicXml(scoreModel(), path));
        const Exported e = readFirstPart(wholeFile(path));
        ASSERT_EQ(e.written.size(), played.size());
        for (std::size_t k = 0; k < played.size(); ++k) {
            // What a reader plays.
            EXPECT_EQ(e.written[k] + e.transposition, played[k]) << "note " << k;
            // Where the note stands: read in the plain clef, the pitch
            // written for the instrument.
            EXPECT_EQ(e.written[k] - 12 * e.clefOctaves, played[k] - instrument.found.transposition) << "note " << k;
        }
    }
}

}  // namespace
}  // namespace cx
