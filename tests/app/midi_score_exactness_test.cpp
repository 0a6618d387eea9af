// A MIDI file's notes are written where the file puts them: each file of
// the table is opened through the program's MIDI road, the score is created
// as the menu creates it and exported as MusicXML, and the written notes
// read back from that file (tied notes joined, pick-up bars leading to the
// first downbeat) must stand at every note's onset and pitch with the
// length the file gives it. The pieces are quick or off the beat where
// the written rhythm was lost before: triplets after an off-beat entry,
// sixteenths at a quick tempo, dotted eighths across the beat, an entry a
// sixteenth after the barline, an eighth before the barline in 6/8 and in
// a song of quarters, an accidental held by a tie inside its bar, and a
// pick-up bar that fills the first system.
#include <gtest/gtest.h>

#include <QFile>
#include <QXmlStreamReader>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <numeric>
#include <string>
#include <tuple>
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
#include "trackdoc/track_store.h"

namespace cx::test {
namespace {

namespace fs = std::filesystem;

// A time or length in quarter notes, exact: numerator over 48ths.
using Quarters = std::int64_t;
constexpr Quarters kQ = 48;
constexpr Quarters kTicksPer48th = 10;  // 480 ticks a quarter

struct FileNote {
    Quarters start;
    Quarters length;
    int key;
};

struct Piece {
    const char* name;
    int numerator;
    int denominator;
    int bpm;
    std::vector<std::vector<FileNote>> parts;
    // The share of its value that each note is held (played detached
    // below 1).
    double gate = 1.0;
};

// Notes one after another from a start, each (length, key); key 0 is a rest.
std::vector<FileNote> line(Quarters start, const std::vector<std::pair<Quarters, int>>& notes) {
    std::vector<FileNote> out;
    for (const auto& [length, key] : notes) {
        if (key != 0) out.push_back({start, length, key});
        start += length;
    }
    return out;
}

// A format-1 Standard MIDI File at 480 ticks a quarter: a tempo track with
// the time signature and tempo, then one track of each part.
std::string midiFile(const Piece& piece) {
    std::string file = format1Header(static_cast<int>(piece.parts.size()) + 1);
    putTrack(file, tempoTrackEvents(piece.bpm, piece.numerator, piece.denominator));
    for (std::size_t p = 0; p < piece.parts.size(); ++p) {
        // (tick, off first, key)
        std::vector<std::tuple<std::int64_t, int, int>> events;
        for (const FileNote& n : piece.parts[p]) {
            const auto held = static_cast<std::int64_t>(std::lround(n.length * kTicksPer48th * piece.gate));
            events.emplace_back(n.start * kTicksPer48th, 1, n.key);
            events.emplace_back(n.start * kTicksPer48th + held, 0, n.key);
        }
        std::sort(events.begin(), events.end());
        std::string track;
        std::int64_t now = 0;
        for (const auto& [tick, on, key] : events) {
            putVarLen(track, static_cast<std::uint32_t>(tick - now));
            now = tick;
            track.push_back(static_cast<char>(on ? 0x90 | p : 0x80 | p));
            track.push_back(static_cast<char>(key));
            track.push_back(static_cast<char>(on ? 90 : 0));
        }
        putTrack(file, track);
    }
    return file;
}

// Twenty thirty-seconds from the middle of the second beat (written as a
// pick-up of three beats, which fills the page's first system by itself),
// then two bars of eighths and a whole note.
std::vector<FileNote> pickupFillingASystem() {
    const int keys[] = {72, 74, 76, 77, 79, 77, 76, 74};
    std::vector<std::pair<Quarters, int>> notes = {{4 * kQ - 20 * kQ / 8, 0}};
    for (int i = 0; i < 20; ++i) notes.push_back({kQ / 8, keys[i % 8]});
    for (int i = 0; i < 16; ++i) notes.push_back({kQ / 2, keys[i % 8]});
    notes.push_back({4 * kQ, 72});
    return line(0, notes);
}

// A written note read back: onset and length in 48ths of a quarter from
// the first downbeat, sounding pitch.
struct WrittenNote {
    Quarters onset;
    Quarters length;
    int pitch;
};

// The written notes of a MusicXML file: every part's measures laid end to
// end (a first measure shorter than the metre is a pick-up that leads to
// the first downbeat), tied notes joined, the pitch with the alteration
// written and the part's transposition.
std::vector<WrittenNote> readWritten(const fs::path& path) {
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QXmlStreamReader xml(&file);
    std::vector<WrittenNote> notes;
    static const std::map<QString, int> kSteps = {{"C", 0}, {"D", 2}, {"E", 4}, {"F", 5},
                                                   {"G", 7}, {"A", 9}, {"B", 11}};
    int divisions = 1;
    int transpose = 0;
    Quarters bar = 0;
    Quarters measureStart = 0;
    Quarters pos = 0, longest = 0, lastOnset = 0;
    int measureNumber = 0;
    std::size_t partFirst = 0;
    std::map<std::tuple<QString, QString, int>, std::size_t> held;
    // The note being read.
    bool inNote = false, rest = false, chord = false, grace = false;
    Quarters duration = 0;
    QString step, voice, staff;
    int octave = 0, alter = 0;
    bool tieStart = false, tieStop = false;
    int beats = 0, beatType = 0;
    const auto toQuarters = [&](int d) { return static_cast<Quarters>(d) * kQ / std::max(divisions, 1); };
    while (!xml.atEnd()) {
        xml.readNext();
        const QString name = xml.name().toString();
        if (xml.isStartElement()) {
            if (name == "part") {
                measureStart = 0;
                measureNumber = 0;
                partFirst = notes.size();
                held.clear();
                transpose = 0;
            } else if (name == "measure") {
                pos = longest = lastOnset = 0;
            } else if (name == "divisions") {
                divisions = xml.readElementText().toInt();
            } else if (name == "beats") {
                beats = xml.readElementText().toInt();
            } else if (name == "beat-type") {
                beatType = xml.readElementText().toInt();
                if (beats > 0 && beatType > 0) bar = 4 * kQ * beats / beatType;
            } else if (name == "chromatic") {
                transpose += xml.readElementText().toInt();
            } else if (name == "octave-change") {
                transpose += 12 * xml.readElementText().toInt();
            } else if (name == "note") {
                inNote = true;
                rest = chord = grace = tieStart = tieStop = false;
                duration = 0;
                step.clear();
                voice = "1";
                staff = "1";
                octave = alter = 0;
            } else if (inNote && name == "rest") {
                rest = true;
            } else if (inNote && name == "chord") {
                chord = true;
            } else if (inNote && name == "grace") {
                grace = true;
            } else if (inNote && name == "step") {
                step = xml.readElementText();
            } else if (inNote && name == "octave") {
                octave = xml.readElementText().toInt();
            } else if (inNote && name == "alter") {
                alter = xml.readElementText().toInt();
            } else if (inNote && name == "voice") {
                voice = xml.readElementText();
            } else if (inNote && name == "staff") {
                staff = xml.readElementText();
            } else if (inNote && name == "tie") {
                const QString type = xml.attributes().value("type").toString();
                tieStart = tieStart || type == "start";
                tieStop = tieStop || type == "stop";
            } else if (inNote && name == "duration") {
                duration = toQuarters(xml.readElementText().toInt());
            } else if (name == "backup" || name == "forward") {
                const bool back = name == "backup";
                Quarters d = 0;
                while (!(xml.isEndElement() && xml.name().toString() == name) && !xml.atEnd()) {
                    xml.readNext();
                    if (xml.isStartElement() && xml.name() == QStringLiteral("duration"))
                        d = toQuarters(xml.readElementText().toInt());
                }
                pos += back ? -d : d;
                longest = std::max(longest, pos);
            }
        } else if (xml.isEndElement()) {
            if (name == "note" && inNote) {
                inNote = false;
                if (grace) continue;
                const Quarters onset = chord ? lastOnset : pos;
                if (!chord) {
                    lastOnset = pos;
                    pos += duration;
                }
                longest = std::max(longest, pos);
                if (rest || step.isEmpty() || kSteps.count(step) == 0) continue;
                const int pitch = 12 * (octave + 1) + kSteps.at(step) + alter + transpose;
                const auto key = std::make_tuple(voice, staff, pitch);
                if (tieStop && held.count(key) != 0) {
                    notes[held[key]].length += duration;
                    if (!tieStart) held.erase(key);
                    continue;
                }
                notes.push_back({measureStart + onset, duration, pitch});
                if (tieStart) held[key] = notes.size() - 1;
            } else if (name == "measure") {
                if (measureNumber == 0 && bar > 0 && longest < bar) {
                    for (std::size_t i = partFirst; i < notes.size(); ++i) notes[i].onset += bar - longest;
                    measureStart = bar;
                } else {
                    measureStart += longest;
                }
                ++measureNumber;
            }
        }
    }
    return notes;
}

// Opens the piece's file through the program's MIDI road, creates the
// score and exports it; every note of the file must be written at its onset
// and pitch with its length, and no other note.
void expectWrittenAsInFile(const Piece& piece, const fs::path& folder) {
    SCOPED_TRACE(piece.name);
    const fs::path midi = folder / "piece.mid";
    {
        std::ofstream out(midi, std::ios::binary);
        out << midiFile(piece);
    }
    ProgramMidiOpenSteps steps(renderUnderTest());
    ASSERT_EQ(openStandardMidiFile(midi, steps), 1);
    EXPECT_EQ(commandMap().run({42118, 0, DocumentKind::Wave}), std::optional<bool>(true));
    ASSERT_GE(scoreModel().pageCount, 1);
    const fs::path xml = folder / "piece.xml";
    ASSERT_TRUE(exportMusicXml(scoreModel(), xml));
    const std::vector<WrittenNote> written = readWritten(xml);

    std::vector<bool> used(written.size(), false);
    std::size_t notes = 0;
    for (const auto& part : piece.parts) {
        for (const FileNote& n : part) {
            ++notes;
            bool found = false;
            for (std::size_t w = 0; w < written.size() && !found; ++w) {
                if (used[w] || written[w].onset != n.start || written[w].pitch != n.key) continue;
                used[w] = true;
                found = true;
                EXPECT_EQ(written[w].length, n.length)
                    << "key " << n.key << " at quarter " << static_cast<double>(n.start) / kQ;
            }
            EXPECT_TRUE(found) << "key " << n.key << " at quarter " << static_cast<double>(n.start) / kQ
                               << " is not written there";
        }
    }
    EXPECT_EQ(written.size(), notes) << "written notes that the file does not hold";
}

class MidiScoreExactness : public RoadTest {};

TEST_F(MidiScoreExactness, EveryNoteOfAFileIsWrittenAtItsOnsetWithItsLength) {
    constexpr Quarters e = kQ / 2, s = kQ / 4, t = kQ / 3;
    const std::vector<Piece> pieces = {
        // 3/4 at 142: an eighth after an eighth rest, then two groups of
        // eighth triplets; dotted eighths and sixteenths around the beat.
        {"triplets after an off-beat entry, 3/4 at 142", 3, 4, 142,
         {line(0, {{kQ, 72}, {e, 0}, {e, 76}, {t, 74}, {t, 71}, {t, 72}, {t, 68}, {t, 67}, {t, 68},
                   {kQ, 84}, {3 * s, 86}, {s, 84}, {s, 83}, {s, 81}, {s, 79}, {e, 81}, {3 * kQ, 79}})}},
        // 4/4 at 76: an entry a sixteenth after the barline, after a rest.
        {"an entry a sixteenth after the barline, 4/4 at 76", 4, 4, 76,
         {line(0, {{3 * kQ, 72}, {kQ, 0}, {s, 0}, {3 * s, 74}, {3 * s, 76}, {s, 77}, {2 * kQ, 79}, {4 * kQ, 72}})}},
        // 6/8 at 120 quarters a minute: a quarter and an eighth before the
        // barline, then sixteenths.
        {"an eighth before the barline in 6/8", 6, 8, 120,
         {line(0, {{3 * e, 69}, {kQ, 71}, {e, 72}, {e, 74}, {kQ, 76}, {3 * e, 77},
                   {3 * s, 76}, {s, 74}, {e, 72}, {3 * e, 71}, {6 * e, 69}})}},
        // 4/4 at 110, quarters but for notes held over the barline from the
        // last eighth and from beat four, and an F sharp from beat two to
        // the barline (tied inside its bar) before a plain F.
        {"notes over the barline in a song of quarters, 4/4 at 110", 4, 4, 110,
         {line(0, {{kQ, 72}, {kQ, 74}, {kQ, 76}, {2 * kQ, 77}, {kQ, 79}, {e, 81}, {kQ, 79}, {kQ, 77},
                   {e, 76}, {3 * kQ, 78}, {kQ, 77}, {kQ, 76}, {2 * kQ, 74}, {4 * kQ, 72}})}},
        // A melody of quick sixteenths over a bass in quarters, 2/4 at 132.
        {"sixteenths over a bass, 2/4 at 132", 2, 4, 132,
         {line(0, {{s, 72}, {s, 74}, {s, 76}, {s, 77}, {e, 79}, {s, 77}, {s, 76}, {s, 74}, {s, 72}, {e, 71},
                   {s, 72}, {s, 74}, {e, 76}, {kQ, 72}}),
          line(0, {{kQ, 48}, {kQ, 43}, {kQ, 45}, {kQ, 41}})}},
        // 4/4 at 72: a pick-up of twenty thirty-seconds that fills the first
        // system by itself, then two bars of eighths.
        {"a pick-up that fills the first system, 4/4 at 72", 4, 4, 72, {pickupFillingASystem()}},
    };
    MainFrame& f = makeFrame();
    installTrackDocumentServices(f);
    for (const Piece& piece : pieces) expectWrittenAsInFile(piece, home.path());
}

// Played MIDI holds its notes a little short of their value. Notes let go
// at nine tenths of their value are written as the same file's notes held
// full length: entries off the beat stay off the beat (the end of a note
// before a rest lies between the points of every grid), a quarter held
// from the last eighth over the barline stays tied over it, a long note
// that enters an eighth before the barline is not moved onto it, and
// triplets let go early are still triplets.
TEST_F(MidiScoreExactness, NotesPlayedDetachedAreWrittenAtTheirOnsetsWithTheirValues) {
    constexpr Quarters e = kQ / 2, t = kQ / 3;
    // 4/4 at 96: C on beat 1, D a dotted quarter on beat 2, E on beat 3 1/2,
    // a rest; F, G, F on the half beats of bar 2; C a whole note.
    const auto offBeat = [&](bool heldOver) {
        std::vector<std::pair<Quarters, int>> notes = {{kQ, 72}, {3 * e, 74}, {kQ, 76}};
        if (heldOver) notes.push_back({kQ, 74});
        else notes.insert(notes.end(), {{e, 0}, {e, 0}});
        notes.insert(notes.end(), {{kQ, 77}, {kQ, 79}, {kQ, 77}, {e, 0}, {4 * kQ, 72}});
        return line(0, notes);
    };
    const std::vector<Piece> pieces = {
        {"entries off the beat after a rest, 4/4 at 96", 4, 4, 96, {offBeat(false)}, 0.9},
        {"a quarter from beat 4 1/2 held into bar 2, 4/4 at 96", 4, 4, 96, {offBeat(true)}, 0.9},
        // 2/4 at 72: a note from the last eighth held two and a half beats.
        {"a long note entering an eighth before the barline, 2/4 at 72", 2, 4, 72,
         {line(0, {{kQ, 72}, {e, 74}, {e, 76}, {e, 77}, {e, 76}, {e, 74}, {5 * e, 79}, {e, 0}, {3 * e, 72}})}, 0.9},
        // 3/4 at 74: eighth triplets on beat 3 after a note held into the
        // bar, a rest after them.
        {"triplets let go early, 3/4 at 74", 3, 4, 74,
         {line(0, {{kQ, 72}, {3 * e, 74}, {5 * e, 78}, {t, 75}, {t, 80}, {t, 76}, {e, 0}, {e, 73}, {2 * kQ, 70}})},
         0.9},
    };
    MainFrame& f = makeFrame();
    installTrackDocumentServices(f);
    for (const Piece& piece : pieces) expectWrittenAsInFile(piece, home.path());
}

// Triplets wherever a player puts them: a quarter triplet from beat 2 of
// 4/4 (across the half bar, no node of the bar's metric tree: written as
// eighth triplets tied over the beat), a triplet whose last note is silent,
// and in 3/4 a quarter triplet over beats 1 and 2 and eighth triplets with a
// silent middle note beside a dotted quarter. Each is written at its onsets
// with its values, held full length and let go at nine tenths.
TEST_F(MidiScoreExactness, TripletsAreWrittenAtTheirOnsetsWithTheirValues) {
    constexpr Quarters e = kQ / 2, t = kQ / 3;
    const auto quarterTriplets = line(0, {{kQ, 72}, {2 * t, 74}, {2 * t, 76}, {2 * t, 77}, {kQ, 79},
                                          {t, 77}, {t, 76}, {t, 0}, {kQ, 74}, {2 * kQ, 72}, {4 * kQ, 71}});
    const auto eighthTriplets = line(0, {{2 * t, 69}, {2 * t, 71}, {2 * t, 72}, {kQ, 74},
                                         {t, 76}, {t, 0}, {t, 77}, {3 * e, 76}, {e, 74},
                                         {t, 72}, {t, 71}, {t, 69}, {2 * kQ, 68}, {3 * kQ, 69}});
    const std::vector<Piece> pieces = {
        {"a quarter triplet from beat 2, 4/4 at 80", 4, 4, 80, {quarterTriplets}},
        {"a quarter triplet from beat 2 let go early, 4/4 at 80", 4, 4, 80, {quarterTriplets}, 0.9},
        {"eighth triplets in 3/4 at 100", 3, 4, 100, {eighthTriplets}},
        {"eighth triplets let go early in 3/4 at 100", 3, 4, 100, {eighthTriplets}, 0.9},
    };
    MainFrame& f = makeFrame();
    installTrackDocumentServices(f);
    for (const Piece& piece : pieces) expectWrittenAsInFile(piece, home.path());
}

// A file of whole bars (its last note ends on its last barline, at tick
// 7680 of four bars of 4/4) is written in as many bars as it holds, no
// empty bar after them; a last note that ends inside its bar keeps that
// bar, with a rest after the note.
TEST_F(MidiScoreExactness, AFileOfWholeBarsIsWrittenInItsOwnBars) {
    constexpr Quarters e = kQ / 2;
    struct Case {
        Piece piece;
        int measures;
    };
    std::vector<std::pair<Quarters, int>> quarters;
    for (int i = 0; i < 16; ++i) quarters.push_back({kQ, 72 + (i % 5)});
    std::vector<std::pair<Quarters, int>> shortEnd(quarters.begin(), quarters.end() - 1);
    shortEnd.push_back({e, 72});
    const std::vector<Case> cases = {
        {{"sixteen quarters, 4/4 at 96", 4, 4, 96, {line(0, quarters)}}, 4},
        {{"sixteen quarters let go at nine tenths, 4/4 at 96", 4, 4, 96, {line(0, quarters)}, 0.9}, 4},
        {{"four bars of 3/4 and a melody over a bass, 3/4 at 120", 3, 4, 120,
          {line(0, {{kQ, 72}, {e, 74}, {e, 76}, {kQ, 77}, {3 * kQ, 79}, {2 * kQ, 77}, {kQ, 76}, {3 * kQ, 74}}),
           line(0, {{3 * kQ, 48}, {3 * kQ, 43}, {3 * kQ, 45}, {3 * kQ, 48}})}},
         4},
        {{"a last eighth inside bar 4, 4/4 at 96", 4, 4, 96, {line(0, shortEnd)}}, 4},
    };
    MainFrame& f = makeFrame();
    installTrackDocumentServices(f);
    for (const Case& c : cases) {
        expectWrittenAsInFile(c.piece, home.path());
        SCOPED_TRACE(c.piece.name);
        EXPECT_EQ(trackRecord(0).barCount, static_cast<std::uint32_t>(c.measures));
        const fs::path xml = home.path() / "piece.xml";
        QFile file(QString::fromStdString(xml.string()));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QXmlStreamReader reader(&file);
        // The measures of every part.
        std::map<QString, int> measures;
        QString part;
        while (!reader.atEnd()) {
            reader.readNext();
            if (!reader.isStartElement()) continue;
            if (reader.name() == QStringLiteral("part")) part = reader.attributes().value("id").toString();
            if (reader.name() == QStringLiteral("measure")) ++measures[part];
        }
        ASSERT_FALSE(measures.empty());
        for (const auto& [id, count] : measures) EXPECT_EQ(count, c.measures) << id.toStdString();
    }
}

// A song that starts on the last beat of its bar: the pick-up is a measure
// of its own, numbered 0 and marked implicit (it does not count as a bar),
// and the bars after it are numbered from 1. A song that starts on the
// downbeat numbers its bars from 1 with none implicit.
TEST_F(MidiScoreExactness, APickUpBarIsWrittenAsMeasureZero) {
    struct Case {
        const char* name;
        int numerator;
        Quarters lead;
        const char* firstNumbers;
    };
    const std::vector<Case> cases = {
        {"a quarter before the barline in 4/4", 4, 3 * kQ, "0i 1 2 3"},
        {"two eighths before the barline in 3/4", 3, 2 * kQ, "0i 1 2 3"},
        {"on the downbeat in 4/4", 4, 0, "1 2 3"},
    };
    MainFrame& f = makeFrame();
    installTrackDocumentServices(f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Quarters bar = c.numerator * kQ;
        std::vector<std::pair<Quarters, int>> notes;
        if (c.lead > 0) notes.push_back({c.lead, 0});
        // The pick-up fills the bar's end; then three bars of quarters.
        if (c.lead > 0 && bar - c.lead == kQ) notes.push_back({kQ, 67});
        else if (c.lead > 0) notes.insert(notes.end(), {{kQ / 2, 67}, {kQ / 2, 69}});
        for (int i = 0; i < 3 * c.numerator; ++i) notes.push_back({kQ, 72 + (i % 3) * 2});
        const Piece piece{c.name, c.numerator, 4, 100, {line(0, notes)}};
        const fs::path midi = home.path() / "pickup.mid";
        {
            std::ofstream out(midi, std::ios::binary);
            out << midiFile(piece);
        }
        ProgramMidiOpenSteps steps(renderUnderTest());
        ASSERT_EQ(openStandardMidiFile(midi, steps), 1);
        EXPECT_EQ(commandMap().run({42118, 0, DocumentKind::Wave}), std::optional<bool>(true));
        const fs::path xml = home.path() / "pickup.xml";
        ASSERT_TRUE(exportMusicXml(scoreModel(), xml));

        QFile file(QString::fromStdString(xml.string()));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QXmlStreamReader reader(&file);
        std::string numbers;
        int measures = 0;
        while (!reader.atEnd() && measures < 4) {
            reader.readNext();
            if (!reader.isStartElement() || reader.name() != QStringLiteral("measure")) continue;
            if (measures++ > 0) numbers += ' ';
            numbers += reader.attributes().value("number").toString().toStdString();
            if (reader.attributes().value("implicit") == QStringLiteral("yes")) numbers += 'i';
        }
        EXPECT_EQ(numbers, c.firstNumbers);
        if (const auto dtd = test::mxl::musicXmlDtdFolder()) {
            const auto valid = test::mxl::validateAgainstDtd(xml, *dtd);
            EXPECT_EQ(valid.status, 0) << valid.output;
        }
    }
}

}  // namespace
}  // namespace cx::test
