// Create Score end to end: played tracks are notated by the rhythm analysis
// and laid out into the score's staff streams, page by page; the streams are
// read back record by record (every bar of every voice must add up to its
// time signature), and the score file survives a write and a read.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/app_settings.h"
#include "common/app_state.h"
#include "exchange/musicxml_export.h"
#include "exchange/niff_export.h"
#include "exchange/score_file.h"
#include "rhythm/rhythm_engine.h"
#include "rhythm/rhythm_flags.h"
#include "rhythm/rhythm_reanalysis.h"
#include "rhythm/rhythm_state.h"
#include "score/page_store.h"
#include "score/score_document.h"
#include "score/score_model.h"
#include "score/staff_record.h"
#include "scoregen/create_score.h"
#include "scoregen/layout_state.h"
#include "scoregen/score_generation_state.h"
#include "tests/exchange/niff_checker.h"
#include "tests/support/generated_score.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_environment.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/project_document.h"
#include "trackdoc/track_store.h"

namespace cx::test {
namespace {

using Written = PlayedNote;

// What one staff's streams say, bar by bar.
struct StaffReading {
    std::vector<std::string> log;  // clef, key, time, barlines, system and page breaks
    std::vector<std::string> events;  // "n<code>.<dots>" and "r<code>.<dots>" per voice in order
    int bars = 0;
    int systems = 0;
    int pages = 0;
    int tuplets = 0;
    std::vector<std::string> unevenBars;  // bars whose voices do not add up
    int barRestsBesideEvents = 0;         // bar rests in bars where another voice has notes or rests
    std::vector<int> barRestsPerBar;      // bar rests (of any voice) in each bar
};

int units(int code, int dots) {
    int base = 1 << code, total = base;
    for (int d = 1; d <= dots; ++d) total += base >> d;
    return total;
}

StaffReading readStaff(const ScoreModel& model, int staff) {
    StaffReading out;
    const auto stream = model.stream(staff);
    EXPECT_TRUE(isWellFormedStaffStream(stream, model.scoreFileVersion));
    int barLength = 128;  // 128ths
    std::map<int, int> sums;
    struct Tuplet {
        int written = 0;
        int span = 0;
        int seen = 0;
    };
    std::map<int, Tuplet> tuplets;
    auto add = [&](int voice, int length) {
        Tuplet& t = tuplets[voice];
        if (t.written > 0) {
            t.seen += length;
            if (t.seen >= t.written) {
                sums[voice] += t.span;
                t = Tuplet{};
            }
            return;
        }
        sums[voice] += length;
    };
    bool firstBar = true;
    std::set<int> barRestVoices, eventVoices;
    for (RecordWalker w(stream, model.scoreFileVersion); !w.atEnd(); w.next()) {
        const std::uint8_t* r = w.record();
        switch (recordKind(r)) {
            case SymbolKind::Clef: out.log.push_back("clef " + std::to_string(clefType(r) + 1)); break;
            case SymbolKind::KeySignature: out.log.push_back("key " + std::to_string(keySignedCount(r[0]))); break;
            case SymbolKind::TimeSignature:
                if (timeIsMarker(r)) break;
                if (!timeHidden(r)) barLength = timeNumerator(r) * 128 / (1 << (7 - timeDenominatorCode(r)));
                out.log.push_back(std::string(timeHidden(r) ? "cue " : "time ") + std::to_string(timeNumerator(r)) +
                                  "/" + std::to_string(1 << (7 - timeDenominatorCode(r))));
                break;
            case SymbolKind::Chord: {
                const int v = chordVoice(r);
                eventVoices.insert(v);
                add(v, units(chordValueCode(r), chordDots(r)));
                out.events.push_back("v" + std::to_string(v) + " n" + std::to_string(chordValueCode(r)) + "." +
                                     std::to_string(chordDots(r)) + "x" + std::to_string(chordHeadCount(r)));
                break;
            }
            case SymbolKind::Rest: {
                const int v = restVoice(r);
                if (restIsMultiBar(r)) {
                    barRestVoices.insert(v);
                    sums[v] += barLength * restBarCount(r);
                    out.events.push_back("v" + std::to_string(v) + " bar-rest");
                } else {
                    eventVoices.insert(v);
                    add(v, units(restValueCode(r), restDots(r)));
                    out.events.push_back("v" + std::to_string(v) + " r" + std::to_string(restValueCode(r)) + "." +
                                         std::to_string(restDots(r)));
                }
                break;
            }
            case SymbolKind::Group:
                if (r[0] == kGroupTupletByte) {
                    ++out.tuplets;
                    tuplets[groupVoice(r)] = Tuplet{tupletNumber(r) * (tupletBaseValue(r) + 1), groupSpan(r), 0};
                }
                break;
            case SymbolKind::Barline:
                if (isBarlineByte(r[0])) {
                    ++out.bars;
                    out.log.push_back("bar " + std::to_string(barlineStyle(r[0])));
                    for (const auto& [voice, sum] : sums)
                        if (sum != barLength && !(firstBar && sum < barLength))
                            out.unevenBars.push_back("bar " + std::to_string(out.bars) + " voice " +
                                                     std::to_string(voice) + ": " + std::to_string(sum));
                    for (int v : barRestVoices)
                        for (int e : eventVoices)
                            if (e != v) ++out.barRestsBesideEvents;
                    out.barRestsPerBar.push_back(static_cast<int>(barRestVoices.size()));
                    barRestVoices.clear();
                    eventVoices.clear();
                    sums.clear();
                    firstBar = false;
                } else if (isSystemBreakByte(r[0])) {
                    ++out.systems;
                } else if (isPageBreakByte(r[0])) {
                    ++out.pages;
                }
                break;
            default: break;
        }
    }
    return out;
}

StaffReading readStaff(int staff) { return readStaff(scoreModel(), staff); }

// Reads an exported MusicXML file measure by measure: the notes of each
// voice must follow one another without overlapping and fill the measure
// exactly. Returns one line per fault ("measure 3 voice 2: ...").
std::vector<std::string> unevenMusicXmlMeasures(const std::string& xml) {
    std::vector<std::string> faults;
    auto intAfter = [&](const std::string& tag, std::size_t from, std::size_t to, int& value) {
        const std::size_t at = xml.find("<" + tag + ">", from);
        if (at == std::string::npos || at >= to) return false;
        value = std::stoi(xml.substr(at + tag.size() + 2));
        return true;
    };
    int divisions = 1, beats = 4, beatType = 4;
    for (std::size_t m = xml.find("<measure"); m != std::string::npos; m = xml.find("<measure", m + 1)) {
        const std::size_t end = xml.find("</measure>", m);
        if (end == std::string::npos) {
            faults.push_back("unclosed measure");
            break;
        }
        const std::size_t tagEnd = xml.find('>', m);
        const std::string tag = xml.substr(m, tagEnd - m);
        const bool implicit = tag.find("implicit=\"yes\"") != std::string::npos;
        const std::size_t numberAt = tag.find("number=\"");
        const std::string number =
            numberAt == std::string::npos ? "?" : tag.substr(numberAt + 8, tag.find('"', numberAt + 8) - numberAt - 8);
        intAfter("divisions", m, end, divisions);
        intAfter("beats", m, end, beats);
        intAfter("beat-type", m, end, beatType);
        const int length = divisions * 4 * beats / std::max(beatType, 1);
        int cursor = 0;
        std::map<std::string, int> voiceEnd, voiceSum;
        for (std::size_t at = xml.find('<', m + 1); at != std::string::npos && at < end; at = xml.find('<', at + 1)) {
            const auto startsWith = [&](const char* t) { return xml.compare(at, std::strlen(t), t) == 0; };
            if (startsWith("<backup>") || startsWith("<forward>")) {
                const bool back = startsWith("<backup>");
                const std::size_t close = xml.find(back ? "</backup>" : "</forward>", at);
                int d = 0;
                intAfter("duration", at, close, d);
                cursor += back ? -d : d;
                if (cursor < 0) faults.push_back("measure " + number + ": backup before the start");
                at = close;
            } else if (startsWith("<note>") || startsWith("<note ")) {
                const std::size_t close = xml.find("</note>", at);
                const std::string note = xml.substr(at, close - at);
                at = close;
                if (note.find("<grace") != std::string::npos) continue;
                int d = 0;
                intAfter("duration", at - note.size(), close, d);
                const std::size_t v = note.find("<voice>");
                const std::string voice = v == std::string::npos ? "1" : note.substr(v + 7, note.find('<', v + 7) - v - 7);
                if (note.find("<chord/>") != std::string::npos) continue;
                auto [it, fresh] = voiceEnd.try_emplace(voice, 0);
                if (cursor < it->second)
                    faults.push_back("measure " + number + " voice " + voice + ": starts at " + std::to_string(cursor) +
                                     " inside its previous note ending at " + std::to_string(it->second));
                cursor += d;
                it->second = cursor;
                voiceSum[voice] += d;
            }
        }
        for (const auto& [voice, sum] : voiceSum)
            if (voiceEnd[voice] > length || (!implicit && sum != length))
                faults.push_back("measure " + number + " voice " + voice + ": " + std::to_string(sum) + " of " +
                                 std::to_string(length));
    }
    return faults;
}

// A track document made here, with none of the program's composition and
// nothing reset: one track of six played quarter notes, notated at 3/4 by
// the rhythm analysis, becomes a score of that time signature given to
// score generation: two bars of three quarters.
TEST(ScoreFromTracks, ATrackDocumentMadeHereBecomesBarsOfTheTimeSignatureGiven) {
    TempHome home;
    RecordingUiBridge ui;
    appState().makerAppDataFolder = home.path() / "Quillmark";
    // The document's own record says 4/4: the rhythm and the score follow
    // the signature they are given.
    const TimeSignatureRecord threeFour{100, 3, 4};
    documentTiming().timeSignature = TimeSignatureRecord{100, 4, 4};
    CXAddTrack(0, false, false);
    ASSERT_EQ(trackDocument().trackCount, 1u);
    TrackRecord& t = trackRecord(0);
    t.staffCount = 1;
    t.blockDuration = kGeneratedBlockDuration;
    t.tempFileNumber = kNoTempFiles;
    const std::u16string piano = u"Piano";
    std::copy(piano.begin(), piano.end(), t.instrumentName);
    rhythmState().clockCs = [] { return std::int64_t{0}; };
    playGeneratedNotes({{0, 1, 72}, {1, 1, 74}, {2, 1, 76}, {3, 1, 77}, {4, 1, 79}, {5, 1, 81}});
    ASSERT_EQ(recalculateRhythmFrom(0.0f, kRhythmFresh | kRhythmReset, {currentTrackRecord(), threeFour}), -1);

    ASSERT_TRUE(createScoreFromTracks(trackDocument(), threeFour, scoreModel(), {.noRefresh = true}));
    ASSERT_EQ(scoreModel().staffCount, 2);
    const StaffReading s = readStaff(1);
    EXPECT_NE(std::find(s.log.begin(), s.log.end(), "time 3/4"), s.log.end()) << ::testing::PrintToString(s.log);
    EXPECT_EQ(s.bars, 2);
    EXPECT_TRUE(s.unevenBars.empty()) << ::testing::PrintToString(s.unevenBars);
    EXPECT_EQ(s.events, std::vector<std::string>(6, "v0 n5.0x1"));
}

// A track document and a score model that are values of the test's own, with
// none of the program's composition and nothing reset: the rhythm notates the
// played quarter notes in the time signature given and score generation lays
// them out into the model given, in bars of the signature the document
// carries. The program's own document, its timing and its score stay as they
// were, and the document given keeps its notes.
TEST(ScoreFromTracks, AScoreIsBuiltFromADocumentValueIntoAModelValue) {
    TempHome home;
    RecordingUiBridge ui;
    appState().makerAppDataFolder = home.path() / "Quillmark";
    rhythmState().clockCs = [] { return std::int64_t{0}; };
    struct Case {
        TimeSignatureRecord metre;
        int bars;
        const char* time;
    };
    for (const Case c : {Case{{100, 3, 4}, 2, "time 3/4"}, Case{{100, 2, 4}, 3, "time 2/4"}}) {
        SCOPED_TRACE(c.time);
        auto document = std::make_unique<TrackDocumentState>();
        document->timing.timeSignature = c.metre;
        document->trackCount = 1;
        TrackRecord& track = document->trackTable[0];
        track.staffCount = 1;
        track.blockDuration = kGeneratedBlockDuration;
        track.tempFileNumber = kNoTempFiles;
        const std::u16string piano = u"Piano";
        std::copy(piano.begin(), piano.end(), track.instrumentName);
        const std::vector<Written> played = {{0, 1, 72}, {1, 1, 74}, {2, 1, 76}, {3, 1, 77}, {4, 1, 79}, {5, 1, 81}};
        ASSERT_TRUE(CXSetNumNotes(track, static_cast<std::uint32_t>(played.size())));
        for (std::size_t i = 0; i < played.size(); ++i) {
            NoteRecord& n = track.notes[i];
            n.start = n.soundStart = static_cast<float>(0.5 + played[i].start * kGeneratedBeatSeconds);
            n.end = n.soundEnd = static_cast<float>(0.5 + (played[i].start + 1) * kGeneratedBeatSeconds - 0.03);
            n.chordEntryCount = 1;
            n.chordEntries[0].pitch = static_cast<std::uint8_t>(played[i].pitch);
            for (int& ref : n.chordEntries[0].harmonicRefs) ref = -1;
            n.chordId = -1.0f;
            n.noteValueCount = -1;
        }
        // The rhythm analysis notates the track it is given.
        ASSERT_EQ(recalculateRhythmFrom(0.0f, kRhythmFresh | kRhythmReset, {track, c.metre}), -1);
        auto model = std::make_unique<ScoreModel>();
        const std::uint32_t programTracks = trackDocument().trackCount;
        const TimeSignatureRecord programTiming = trackDocument().timing.timeSignature;
        const int programPages = scoreModel().pageCount;
        const std::vector<std::uint8_t> programStream(scoreModel().stream(1).begin(), scoreModel().stream(1).end());

        ASSERT_TRUE(createScoreFromTracks(*document, document->timing.timeSignature, *model, {.noRefresh = true}))
            << ::testing::PrintToString(ui.boxes().size());
        EXPECT_EQ(model->pageCount, 1);
        ASSERT_EQ(model->staffCount, 2);
        EXPECT_EQ(model->staves.staffNames[1], u"Piano");
        const StaffReading s = readStaff(*model, 1);
        EXPECT_NE(std::find(s.log.begin(), s.log.end(), c.time), s.log.end()) << ::testing::PrintToString(s.log);
        EXPECT_EQ(s.bars, c.bars);
        EXPECT_TRUE(s.unevenBars.empty()) << ::testing::PrintToString(s.unevenBars);
        // One chord record per value the rhythm wrote into the document given.
        int values = 0;
        for (std::uint32_t i = 0; i < track.noteCount; ++i) values += track.notes[i].noteValueCount;
        EXPECT_GE(values, 6);
        EXPECT_EQ(static_cast<int>(s.events.size()), values) << ::testing::PrintToString(s.events);
        for (const std::string& e : s.events) EXPECT_EQ(e.rfind("v0 n", 0), 0u) << e;
        // The filler notes are gone again; the program's own document and
        // score are as they were.
        EXPECT_EQ(track.noteCount, played.size());
        EXPECT_EQ(trackDocument().trackCount, programTracks);
        EXPECT_EQ(trackDocument().timing.timeSignature.numerator, programTiming.numerator);
        EXPECT_EQ(trackDocument().timing.timeSignature.denominator, programTiming.denominator);
        EXPECT_EQ(trackDocument().timing.timeSignature.tempo, programTiming.tempo);
        EXPECT_EQ(scoreModel().pageCount, programPages);
        EXPECT_TRUE(std::equal(programStream.begin(), programStream.end(), scoreModel().stream(1).begin(),
                               scoreModel().stream(1).end()));
        EXPECT_TRUE(ui.boxes().empty());
        freeTrackNotes(track, false);
    }
}

class CreateScoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetGeneratedScoreState();
        // The page files go to this test's own shared folder.
        prepareGeneratedTrack(home_.path() / "Quillmark");
    }
    void TearDown() override {
        resetGeneratedScoreState();
        appState().makerAppDataFolder.clear();
    }

    static void play(const std::vector<Written>& notes, double t0 = 0.5, float chordId = -1.0f) {
        playGeneratedNotes(notes, t0, chordId);
    }

    static std::uint32_t noteCount() { return trackRecord(0).noteCount; }

    std::string boxTexts() const {
        std::string out;
        const TrackRecord& t = trackRecord(0);
        for (std::uint32_t b = 0; b < t.barCount; ++b) out += std::to_string(t.barFitValues[b]) + " ";
        out += "\n";
        for (const RecordedBox& b : ui_.boxes()) out += b.text + "\n";
        return out;
    }

    TempHome home_;
    RecordingUiBridge ui_;
};

const std::vector<Written>& kMelody = kGeneratedMelody;

TEST_F(CreateScoreTest, AMelodyBecomesAStaffOfBarsThatAddUp) {
    play(kMelody);
    ASSERT_EQ(recalculateRhythmFrom(0.0f, kRhythmFresh | kRhythmReset, {currentTrackRecord(), documentTiming().timeSignature}), -1);
    const std::uint32_t notesBefore = noteCount();

    ASSERT_TRUE(createScoreFromTracks(trackDocument(), documentTiming().timeSignature, scoreModel(), {.noRefresh = true})) << boxTexts();
    EXPECT_EQ(noteCount(), notesBefore);  // the filler notes are gone again
    EXPECT_TRUE(scoreGenerationState().generatedScoreFlag);

    const ScoreModel& model = scoreModel();
    EXPECT_EQ(model.pageCount, 1);
    EXPECT_EQ(model.staffCount, 2);
    EXPECT_EQ(model.scorePageWidth, 1050);
    EXPECT_EQ(model.scorePageHeight, 1485);
    EXPECT_EQ(model.staves.staffNames[1], u"Piano");
    const StaffReading s = readStaff(1);
    ASSERT_GE(s.log.size(), 3u);
    EXPECT_EQ(s.log[0], "clef 2");
    EXPECT_EQ(s.log[1], "key 0");
    EXPECT_EQ(s.log[2], "time 4/4");
    EXPECT_EQ(s.bars, 5);
    EXPECT_EQ(s.log.back(), "bar 7");  // the final barline
    EXPECT_TRUE(s.unevenBars.empty()) << ::testing::PrintToString(s.unevenBars);
    int chords = 0;
    for (const std::string& e : s.events) chords += e.find(" n") != std::string::npos;
    // One chord record per written value (a note held over a beat may be
    // written as tied values).
    int values = 0;
    for (std::uint32_t i = 0; i < noteCount(); ++i) values += trackRecord(0).notes[i].noteValueCount;
    EXPECT_EQ(chords, values) << ::testing::PrintToString(s.events);
    EXPECT_GE(values, static_cast<int>(kMelody.size()));
    EXPECT_GE(s.systems, 1);
    EXPECT_EQ(s.pages, 1);
}

// The time signature chosen as common time or cut time on the tempo page is
// written as the symbol (bit 5 of its second byte), not as digits; a plain
// 4/4 and any other signature keep their digits.
TEST_F(CreateScoreTest, CommonAndCutTimeAreWrittenAsTheirSymbols) {
    struct Case {
        const char* name;
        int numerator, denominator, type;
        std::vector<std::uint8_t> record;
    };
    const Case cases[] = {
        {"4/4 as digits", 4, 4, 0, {0x23, 0x05}},
        {"common time", 4, 4, 1, {0x23, 0x25}},
        {"cut time", 2, 2, 1, {0x13, 0x26}},
        {"3/4 has no symbol", 3, 4, 1, {0x1B, 0x05}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetGeneratedScoreState();
        prepareGeneratedTrack(home_.path() / "Quillmark");
        documentTiming().timeSignature = TimeSignatureRecord{100, c.numerator, c.denominator};
        documentTiming().timeSignatureType = c.type;
        play(kMelody);
        ASSERT_EQ(recalculateRhythmFrom(0.0f, kRhythmFresh | kRhythmReset, {currentTrackRecord(), documentTiming().timeSignature}), -1);
        ASSERT_TRUE(createScoreFromTracks(trackDocument(), documentTiming().timeSignature, scoreModel(),
                                          {.noRefresh = true}))
            << boxTexts();
        std::vector<std::uint8_t> first;
        const ScoreModel& model = scoreModel();
        for (RecordWalker w(model.stream(1), model.scoreFileVersion); !w.atEnd() && first.empty(); w.next())
            if (recordKind(w.record()) == SymbolKind::TimeSignature)
                first.assign(w.record(), w.record() + w.length());
        EXPECT_EQ(first, c.record);
    }
}

TEST_F(CreateScoreTest, ALongMelodyFillsPagesAndTheScoreFileReadsBackUnchanged) {
    // 200 bars: the melody's five bars again and again, moving through two
    // octaves.
    std::vector<Written> notes;
    for (int round = 0; round < 40; ++round)
        for (const Written& w : kMelody)
            notes.push_back({w.start + round * 20.0, w.length, w.pitch - 12 + (round * 5) % 14});
    play(notes);
    ASSERT_EQ(recalculateRhythmFrom(0.0f, kRhythmFresh | kRhythmReset, {currentTrackRecord(), documentTiming().timeSignature}), -1);
    ASSERT_TRUE(createScoreFromTracks(trackDocument(), documentTiming().timeSignature, scoreModel(), {.noRefresh = true})) << boxTexts();

    ScoreModel& model = scoreModel();
    EXPECT_GE(model.pageCount, 2);
    const StaffReading s = readStaff(1);
    EXPECT_EQ(s.bars, 200);
    EXPECT_EQ(s.pages, model.pageCount);
    EXPECT_TRUE(s.unevenBars.empty()) << ::testing::PrintToString(s.unevenBars);
    // Every system lies inside the page: the page store holds each page's
    // staff rows within the page (dots at 300 to the inch).
    for (int page = 1; page <= model.pageCount; ++page) {
        model.currentPage = page;
        loadPageStaffLayout();
        const PageLayout& layout = pageStore().currentLayout;
        ASSERT_FALSE(layout.rows.empty()) << "page " << page;
        for (const StaffRowLayout& r : layout.rows) {
            EXPECT_GE(r.leftX(), 0);
            EXPECT_LE(r.rightX(), 1050 * 300 / 127);
            EXPECT_GE(r.firstLineY(), 0);
            EXPECT_LE(r.lastLineY(), 1485 * 300 / 127) << "page " << page;
        }
        // Every symbol's box lies on the page.
        for (const DrawnSymbolBox& b : layout.boxes) {
            if (b.left < 0) continue;  // the system-start records
            EXPECT_LE(b.right, 1050 * 300 / 127);
        }
    }

    // Saved and read back, the streams are the same.
    std::vector<std::vector<std::uint8_t>> streams;
    for (int st = 0; st < model.staffCount; ++st) {
        const auto b = model.stream(st);
        streams.emplace_back(b.begin(), b.end());
    }
    const int pages = model.pageCount;
    const auto path = home_.path() / "melody.opt";
    ASSERT_TRUE(writeScoreFile(path, false, kSendNone, false, false, 0));
    resetScoreDocument();
    ASSERT_EQ(scoreModel().pageCount, 0);
    ASSERT_TRUE(readScoreFile(path, false, false));
    EXPECT_EQ(scoreModel().pageCount, pages);
    for (int st = 0; st < static_cast<int>(streams.size()); ++st) {
        const auto b = scoreModel().stream(st);
        EXPECT_EQ(std::vector<std::uint8_t>(b.begin(), b.end()), streams[static_cast<std::size_t>(st)]) << "staff " << st;
    }
}

TEST_F(CreateScoreTest, ASmallPageHoldsOneSystemOfASingleStaffWithinThePage) {
    // 8.5 x 3 inches: two systems fit; a single staff keeps one fewer and
    // its gap stays (there is nothing to spread over).
    std::vector<Written> notes;
    for (int round = 0; round < 4; ++round)
        for (const Written& w : kMelody) notes.push_back({w.start + round * 20.0, w.length, w.pitch});
    play(notes);
    ASSERT_EQ(recalculateRhythmFrom(0.0f, kRhythmFresh | kRhythmReset, {currentTrackRecord(), documentTiming().timeSignature}), -1);
    ASSERT_TRUE(createScoreFromTracks(trackDocument(), documentTiming().timeSignature, scoreModel(), {.noRefresh = true, .pageSize = PageSizeInches{8.5f, 3.0f}}));
    ScoreModel& model = scoreModel();
    EXPECT_EQ(model.scorePageWidth, 1079);
    EXPECT_EQ(model.scorePageHeight, 381);
    ASSERT_GE(model.pageCount, 2);
    EXPECT_EQ(readStaff(1).bars, 20);
    for (int page = 1; page <= model.pageCount; ++page) {
        model.currentPage = page;
        loadPageStaffLayout();
        const PageLayout& layout = pageStore().currentLayout;
        // One system a page; the last page may keep the second that fit.
        ASSERT_EQ(layout.rows.size(), page < model.pageCount ? 1u : layout.rows.size()) << "page " << page;
        ASSERT_LE(layout.rows.size(), 2u);
        for (const StaffRowLayout& r : layout.rows) {
            EXPECT_GT(r.firstLineY(), 0);
            EXPECT_LT(r.lastLineY(), 381 * 300 / 127);
        }
    }
}

TEST_F(CreateScoreTest, TwoHandsBecomeTwoStavesWithTwoVoices) {
    static constexpr int kScale[] = {76, 77, 79, 81};
    // Right hand: a melody over a held lower voice; left hand: bass notes.
    trackRecord(0).staffCount = 2;
    std::vector<Written> notes;
    for (int bar = 0; bar < 4; ++bar) {
        const double b = bar * 4.0;
        for (int k = 0; k < 4; ++k) notes.push_back({b + k, 1, kScale[(k + bar) % 4], 0, 0});
        notes.push_back({b, 2, 67, 0, 1});
        notes.push_back({b + 2, 2, 65, 0, 1});
        notes.push_back({b, 2, 48, 1, 0});
        notes.push_back({b + 2, 2, 43, 1, 0});
    }
    std::sort(notes.begin(), notes.end(), [](const Written& a, const Written& b) { return a.start < b.start; });
    play(notes);
    ASSERT_EQ(recalculateRhythmFrom(0.0f, kRhythmFresh | kRhythmReset | kRhythmSilent,
        {currentTrackRecord(), documentTiming().timeSignature}), -1);
    for (std::uint32_t i = 0; i < noteCount(); ++i) ASSERT_LT(trackRecord(0).notes[i].staff, 2);
    // The analysis may leave a bar of this texture unnotated (it then holds
    // rests); the question about it is answered Yes.
    ui_.queueAnswers({kAnswerYes, kAnswerYes});
    ASSERT_TRUE(createScoreFromTracks(trackDocument(), documentTiming().timeSignature, scoreModel(), {.noRefresh = true})) << boxTexts();

    const ScoreModel& model = scoreModel();
    EXPECT_EQ(model.staffCount, 3);
    const StaffReading upper = readStaff(1);
    const StaffReading lower = readStaff(2);
    EXPECT_EQ(upper.log.front(), "clef 2");
    EXPECT_EQ(lower.log.front(), "clef 8");
    EXPECT_EQ(upper.bars, 4);
    EXPECT_EQ(lower.bars, 4);
    EXPECT_TRUE(upper.unevenBars.empty()) << ::testing::PrintToString(upper.unevenBars);
    EXPECT_TRUE(lower.unevenBars.empty()) << ::testing::PrintToString(lower.unevenBars);
    std::set<std::string> upperVoices;
    for (const std::string& e : upper.events) upperVoices.insert(e.substr(0, 2));
    EXPECT_EQ(upperVoices, (std::set<std::string>{"v0", "v1"})) << ::testing::PrintToString(upper.events);
}

// Notes that were never grouped into chords all share the fresh record's
// chord id. Each is still written once, in its own voice: every voice of
// every bar adds up, the streams hold one head per written value, and the
// MusicXML and NIFF exports keep every one of them.
TEST_F(CreateScoreTest, UngroupedNotesAreWrittenOnceEachInTheirOwnVoice) {
    trackRecord(0).staffCount = 2;
    std::vector<Written> notes;
    for (int bar = 0; bar < 4; ++bar) {
        const double b = bar * 4.0;
        // Upper staff: quarters over a held lower voice that overlaps them
        // and is silent in the second bar.
        for (int k = 0; k < 4; ++k) notes.push_back({b + k, 1, 76 + 2 * ((k + bar) % 3), 0, 0});
        if (bar != 1) {
            notes.push_back({b, 2, 67, 0, 1});
            notes.push_back({b + 2, 2, 65, 0, 1});
        }
        notes.push_back({b, 4, 48, 1, 0});
    }
    std::sort(notes.begin(), notes.end(), [](const Written& a, const Written& b) { return a.start < b.start; });
    play(notes);
    ASSERT_EQ(recalculateRhythmFrom(0.0f, kRhythmFresh | kRhythmReset | kRhythmSilent,
        {currentTrackRecord(), documentTiming().timeSignature}), -1);
    for (std::uint32_t i = 0; i < noteCount(); ++i) trackRecord(0).notes[i].chordId = 100.0f;
    // The analysis leaves the first bar of this texture unnotated (it then
    // holds bar rests); the question about it is answered Yes.
    ui_.queueAnswers({kAnswerYes, kAnswerYes});
    ASSERT_TRUE(createScoreFromTracks(trackDocument(), documentTiming().timeSignature, scoreModel(), {.noRefresh = true})) << boxTexts();
    int writtenValues = 0;
    for (std::uint32_t i = 0; i < noteCount(); ++i) writtenValues += std::max(trackRecord(0).notes[i].noteValueCount, 0);
    ASSERT_GT(writtenValues, 8);

    int heads = 0;
    for (int staff = 1; staff <= 2; ++staff) {
        const StaffReading reading = readStaff(staff);
        EXPECT_TRUE(reading.unevenBars.empty()) << "staff " << staff << ": "
                                                << ::testing::PrintToString(reading.unevenBars)
                                                << ::testing::PrintToString(reading.events);
        // A voice silent beside another's notes gets no bar rest: readers
        // take a bar rest as the end of the bar for every voice of the staff.
        EXPECT_EQ(reading.barRestsBesideEvents, 0) << "staff " << staff << ": "
                                                   << ::testing::PrintToString(reading.events);
        for (const std::string& e : reading.events) {
            const auto x = e.find('x');
            if (e.find(" n") != std::string::npos && x != std::string::npos) heads += std::stoi(e.substr(x + 1));
        }
    }
    EXPECT_EQ(heads, writtenValues);

    TempDir dir;
    appState().dataFolder = dataDir();
    const auto path = dir / "ungrouped.xml";
    ASSERT_TRUE(exportMusicXml(scoreModel(), path)) << boxTexts();
    std::ifstream in(path);
    const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int sounding = 0;
    for (std::size_t at = xml.find("<note"); at != std::string::npos; at = xml.find("<note", at + 1)) {
        const std::size_t end = xml.find("</note>", at);
        ASSERT_NE(end, std::string::npos);
        if (xml.substr(at, end - at).find("<rest") == std::string::npos) ++sounding;
    }
    EXPECT_EQ(sounding, heads);

    const auto niff = dir / "ungrouped.nif";
    ASSERT_TRUE(exportNiff(scoreModel(), niff)) << boxTexts();
    const NiffCheck check = checkNiffFile(niff);
    EXPECT_TRUE(check.ok()) << check.report();
    int niffNotes = 0;
    for (const std::string& line : check.form.flatten())
        if (line.rfind("note ", 0) == 0) ++niffNotes;
    EXPECT_EQ(niffNotes, heads);
}

// Bars in which both voices of a staff rest while the other staff plays
// hold one bar rest each, not one per voice drawn over each other; the
// voices still add up in the streams and in the MusicXML export.
TEST_F(CreateScoreTest, AStaffWhoseVoicesAllRestGetsOneBarRest) {
    trackRecord(0).staffCount = 2;
    std::vector<Written> notes;
    for (int bar = 0; bar < 6; ++bar) {
        const double b = bar * 4.0;
        if (bar != 2 && bar != 3) {
            for (int k = 0; k < 4; ++k) notes.push_back({b + k, 1, 76 + 2 * ((k + bar) % 3), 0, 0});
            notes.push_back({b, 2, 67, 0, 1});
            notes.push_back({b + 2, 2, 65, 0, 1});
        }
        notes.push_back({b, 4, 48, 1, 0});
    }
    std::sort(notes.begin(), notes.end(), [](const Written& a, const Written& b) { return a.start < b.start; });
    play(notes);
    ASSERT_EQ(recalculateRhythmFrom(0.0f, kRhythmFresh | kRhythmReset | kRhythmSilent,
        {currentTrackRecord(), documentTiming().timeSignature}), -1);
    ui_.queueAnswers({kAnswerYes, kAnswerYes});
    ASSERT_TRUE(createScoreFromTracks(trackDocument(), documentTiming().timeSignature, scoreModel(), {.noRefresh = true})) << boxTexts();

    const StaffReading upper = readStaff(1);
    EXPECT_TRUE(upper.unevenBars.empty()) << ::testing::PrintToString(upper.unevenBars);
    std::set<std::string> voices;
    for (const std::string& e : upper.events) voices.insert(e.substr(0, 2));
    ASSERT_EQ(voices, (std::set<std::string>{"v0", "v1"})) << ::testing::PrintToString(upper.events);
    int restingBars = 0;
    for (int count : upper.barRestsPerBar) {
        EXPECT_LE(count, 1) << ::testing::PrintToString(upper.events);
        restingBars += count;
    }
    EXPECT_GE(restingBars, 1) << ::testing::PrintToString(upper.events);

    TempDir dir;
    appState().dataFolder = dataDir();
    const auto path = dir / "resting.xml";
    ASSERT_TRUE(exportMusicXml(scoreModel(), path)) << boxTexts();
    std::ifstream in(path);
    const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(unevenMusicXmlMeasures(xml).empty()) << ::testing::PrintToString(unevenMusicXmlMeasures(xml));
    // The export writes each resting bar's one rest as a whole-measure rest.
    int measureRests = 0;
    for (std::size_t at = xml.find("<rest/>"); at != std::string::npos; at = xml.find("<rest/>", at + 1)) {
        const std::size_t end = xml.find("</note>", at);
        if (xml.substr(at, end - at).find("<type>whole</type>") != std::string::npos) ++measureRests;
    }
    EXPECT_EQ(measureRests, restingBars);
}

TEST_F(CreateScoreTest, TripletsBesideDottedNotesExportVoicesThatAddUp) {
    // Two voices of one staff: triplet eighths above dotted eighths with
    // sixteenths, then the other way round, then plain quarters. The heads
    // of the two voices come close on the page without starting together;
    // each voice must still keep its own time in the stream and the export.
    std::vector<Written> notes;
    for (int bar = 0; bar < 4; ++bar) {
        const double b = bar * 4.0;
        for (int beat = 0; beat < 4; beat += 2) {
            for (int k = 0; k < 3; ++k) notes.push_back({b + beat + k / 3.0, 1.0 / 3.0, 76 + 2 * k, 0, 0});
            notes.push_back({b + beat + 1, 1, 84, 0, 0});
            notes.push_back({b + beat, 1.5, 67, 0, 1});
            notes.push_back({b + beat + 1.5, 0.5, 65, 0, 1});
        }
    }
    // A closing bar of whole notes.
    notes.push_back({16, 4, 84, 0, 0});
    notes.push_back({16, 4, 60, 0, 1});
    std::sort(notes.begin(), notes.end(), [](const Written& a, const Written& b) { return a.start < b.start; });
    play(notes);
    ASSERT_EQ(recalculateRhythmFrom(0.0f, kRhythmFresh | kRhythmReset | kRhythmSilent,
        {currentTrackRecord(), documentTiming().timeSignature}), -1);
    // The analysis does not find the thirds of a beat; every value is
    // written as an editor would correct it: triplet eighths under one beam
    // and quarters above, a dotted quarter and an eighth below.
    int tripletNotes = 0;
    for (std::uint32_t i = 0; i < noteCount(); ++i) {
        NoteRecord& n = trackRecord(0).notes[i];
        const int pitch = n.chordEntries[0].pitch;
        ASSERT_GE(n.noteValueCount, 1) << "note " << i;
        n.noteValueCount = 1;  // one value each, no ties
        NoteValueEntry& e = n.noteValues[0];
        const double beat = (n.start - 0.5) / kGeneratedBeatSeconds;
        e.bar = static_cast<std::uint32_t>(beat / 4 + 0.01);
        e.dots = 0;
        e.beamOrBars = 0;
        e.tupletNormal = e.tupletActual = 1;
        e.tupletPosition = 0;
        e.tupletUnitCode = 0;
        if (n.voice == 0 && pitch >= 76 && pitch <= 80) {
            const int k = (pitch - 76) / 2;
            e.valueCode = 4;
            e.beamOrBars = k == 0 ? 1 : 2;
            e.tupletNormal = 2;
            e.tupletActual = 3;
            e.tupletUnitCode = 4;
            e.tupletPosition = static_cast<std::uint32_t>(k);
            ++tripletNotes;
        } else if (beat > 15.9) {
            e.valueCode = 7;
        } else if (n.voice == 0) {
            e.valueCode = 5;
        } else if (pitch == 67) {
            e.valueCode = 5;
            e.dots = 1;
        } else {
            e.valueCode = 4;
        }
    }
    ASSERT_EQ(tripletNotes, 24);
    ASSERT_TRUE(createScoreFromTracks(trackDocument(), documentTiming().timeSignature, scoreModel(), {.noRefresh = true})) << boxTexts();
    const StaffReading reading = readStaff(1);
    ASSERT_GT(reading.tuplets, 0) << ::testing::PrintToString(reading.events);
    EXPECT_TRUE(reading.unevenBars.empty()) << ::testing::PrintToString(reading.unevenBars)
                                            << ::testing::PrintToString(reading.events);

    TempDir dir;
    appState().dataFolder = dataDir();
    const auto path = dir / "triplets.xml";
    ASSERT_TRUE(exportMusicXml(scoreModel(), path)) << boxTexts();
    std::ifstream in(path);
    const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_NE(xml.find("<time-modification>"), std::string::npos);
    const std::vector<std::string> faults = unevenMusicXmlMeasures(xml);
    EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults) << ::testing::PrintToString(reading.events);
}

TEST_F(CreateScoreTest, ARescoreLaysTheScoreOutAgainFromItsOwnStreams) {
    play(kMelody);
    ASSERT_EQ(recalculateRhythmFrom(0.0f, kRhythmFresh | kRhythmReset, {currentTrackRecord(), documentTiming().timeSignature}), -1);
    ASSERT_TRUE(createScoreFromTracks(trackDocument(), documentTiming().timeSignature, scoreModel(), {.noRefresh = true}));
    const StaffReading before = readStaff(1);
    loadPageStaffLayout();

    // No voice chosen: nothing happens.
    std::vector<RescoreEntry> entries(1);
    entries[0].staff = 1;
    EXPECT_EQ(createScoreForInstruments(entries, {8.5f, 11.0f}, true), 0);

    entries[0].voiceMask = entries[0].initialVoiceMask = 1;
    scoreDocument().scoreSaved = true;
    const std::uint32_t notesBefore = noteCount();
    EXPECT_EQ(createScoreForInstruments(entries, {8.5f, 11.0f}, true), 1);
    // The new score holds the chosen staff alone; the document's own track
    // keeps its notes beside it.
    EXPECT_EQ(scoreModel().staffCount, 2);
    EXPECT_EQ(trackDocument().trackCount, 1u);
    EXPECT_EQ(noteCount(), notesBefore);
    EXPECT_EQ(scoreModel().scorePageWidth, 1079);
    const StaffReading after = readStaff(1);
    EXPECT_EQ(after.bars, before.bars);
    EXPECT_TRUE(after.unevenBars.empty()) << ::testing::PrintToString(after.unevenBars);
    EXPECT_EQ(after.events, before.events);
}

// The clef, key and time signature in force, where they change ("bar 3
// clef 8"): a restatement at the start of a system changes nothing.
std::vector<std::string> signatureChanges(const StaffReading& s) {
    std::vector<std::string> out;
    std::map<std::string, std::string> inForce;
    int bar = 1;
    for (const std::string& e : s.log) {
        const std::string what = e.substr(0, e.find(' '));
        if (what == "bar") {
            ++bar;
            continue;
        }
        std::string& current = inForce[what == "cue" ? "time" : what];
        if (current != e) {
            current = e;
            out.push_back("bar " + std::to_string(bar) + " " + e);
        }
    }
    return out;
}

// A Rescore shows the clef, key and time signature changes of the old score
// where the old score had them, and a pickup's cue signatures; the notes
// keep their values and places.
TEST_F(CreateScoreTest, ARescoreKeepsTheClefKeyAndTimeSignatureChangesOfTheScore) {
    std::vector<Written> pickup = {{0, 1, 67}};  // a quarter before the melody
    for (Written n : kMelody) pickup.push_back({n.start + 1, n.length, n.pitch});
    struct Case {
        const char* name;
        const std::vector<Written>& melody;
        std::vector<std::uint8_t> record;  // put before the first note of bar 3
        std::size_t changes;               // how many the old score shows
    };
    const Case cases[] = {
        {"a bass clef", kMelody, {0x39, 0x00}, 4},
        {"a key of two sharps", kMelody, {0x2A}, 4},
        {"cut time", kMelody, {0x13, 0x26}, 4},
        {"a pickup", pickup, {}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetGeneratedScoreState();
        prepareGeneratedTrack(home_.path() / "Quillmark");
        play(c.melody);
        ASSERT_EQ(recalculateRhythmFrom(0.0f, kRhythmFresh | kRhythmReset, {currentTrackRecord(), documentTiming().timeSignature}), -1);
        ASSERT_TRUE(createScoreFromTracks(trackDocument(), documentTiming().timeSignature, scoreModel(), {.noRefresh = true}));
        ScoreModel& model = scoreModel();
        std::vector<std::uint8_t> stream(model.stream(1).begin(), model.stream(1).end());
        std::size_t at = 0;
        int barlines = 0;
        for (RecordWalker w(stream, model.scoreFileVersion); !w.atEnd(); w.next()) {
            if (isBarlineByte(w.record()[0]) && recordKind(w.record()) == SymbolKind::Barline) ++barlines;
            if (barlines == 2 && recordKind(w.record()) == SymbolKind::Chord) {
                at = w.offset();
                break;
            }
        }
        ASSERT_GT(at, 0u);
        stream.insert(stream.begin() + static_cast<std::ptrdiff_t>(at), c.record.begin(), c.record.end());
        ASSERT_TRUE(model.staffStreams.assign(1, stream));
        buildPageStartTable(model);
        const StaffReading before = readStaff(1);
        ASSERT_EQ(signatureChanges(before).size(), c.changes) << ::testing::PrintToString(before.log);
        loadPageStaffLayout();

        std::vector<RescoreEntry> entries(1);
        entries[0].staff = 1;
        entries[0].voiceMask = entries[0].initialVoiceMask = 1;
        ASSERT_EQ(createScoreForInstruments(entries, {8.5f, 11.0f}, true), 1);
        const StaffReading after = readStaff(1);
        EXPECT_EQ(signatureChanges(after), signatureChanges(before)) << ::testing::PrintToString(after.log);
        EXPECT_EQ(after.events, before.events);
        EXPECT_TRUE(after.unevenBars.empty()) << ::testing::PrintToString(after.unevenBars);
    }
}

TEST_F(CreateScoreTest, RefusalsWarningsAndAnEmptyDocument) {
    // Recording or opening refuses with its message and builds nothing.
    play(kMelody);
    ASSERT_EQ(recalculateRhythmFrom(0.0f, kRhythmFresh | kRhythmReset, {currentTrackRecord(), documentTiming().timeSignature}), -1);
    struct Case {
        void (*busy)(InputFeedState&);
        const char* text;
    };
    for (const Case c : {Case{[](InputFeedState& s) { s.captureActive = true; }, "whilst recording audio"},
                         Case{[](InputFeedState& s) { s.openingFile = true; }, "whilst opening audio"}}) {
        resetInputFeedState();
        c.busy(inputFeedState());
        ui_.clear();
        EXPECT_FALSE(createScoreFromTracks(trackDocument(), documentTiming().timeSignature, scoreModel(), {.noRefresh = true}));
        ASSERT_EQ(ui_.boxes().size(), 1u);
        EXPECT_NE(ui_.boxes()[0].text.find(c.text), std::string::npos);
        EXPECT_EQ(scoreModel().pageCount, 0);
    }
    resetInputFeedState();

    // A bar with too many notes asks first; No ends the command. A bar with
    // too many voices in a later track is then not asked about.
    const std::uint32_t notes = noteCount();
    trackRecord(0).barFitValues[1] = -1.0;
    trackRecord(0).barFitValues[2] = -2.5;
    ui_.clear();
    ui_.queueAnswers({kAnswerNo});
    EXPECT_FALSE(createScoreFromTracks(trackDocument(), documentTiming().timeSignature, scoreModel(), {.noRefresh = true}));
    ASSERT_EQ(ui_.boxes().size(), 1u);
    EXPECT_NE(ui_.boxes()[0].text.find("too many notes"), std::string::npos);
    // The voices question alone when only that bar is bad; Yes goes on.
    trackRecord(0).barFitValues[1] = 0.0;
    ui_.clear();
    ui_.queueAnswers({kAnswerYes});
    EXPECT_TRUE(createScoreFromTracks(trackDocument(), documentTiming().timeSignature, scoreModel(), {.noRefresh = true}));
    ASSERT_EQ(ui_.boxes().size(), 1u);
    EXPECT_NE(ui_.boxes()[0].text.find("too many voices"), std::string::npos);
    EXPECT_EQ(noteCount(), notes);

    // Without notes nothing is built.
    resetScoreDocument();
    resetTrackDocument();
    trackDocument().trackCount = 0;
    EXPECT_FALSE(createScoreFromTracks(trackDocument(), documentTiming().timeSignature, scoreModel(), {.noRefresh = true}));
    EXPECT_EQ(scoreModel().pageCount, 0);
}

TEST_F(CreateScoreTest, SteadyRunsAndShortBarsAreNotatedWithoutAskingAboutTooManyNotes) {
    // A steady run of equal notes meets a barline every whole number of
    // notes; only the played tempo can write the notes of such a bar on its
    // grid. Each case is played as written (start and length in beats) at
    // its tempo and must come out without a bar of too many notes, so that
    // Create Score builds the score without a question.
    struct Case {
        const char* name;
        std::uint16_t bpm, numerator, denominator;
        std::vector<Written> notes;
    };
    auto run = [](double step, int count) {
        std::vector<Written> out;
        for (int k = 0; k < count; ++k) out.push_back({k * step, step, 72 + k % 5});
        return out;
    };
    const std::vector<Case> cases = {
        {"eight quarters at 120", 120, 4, 4, run(1.0, 8)},
        {"sixteen quarters at 120", 120, 4, 4, run(1.0, 16)},
        {"sixteen eighths at 120", 120, 4, 4, run(0.5, 16)},
        {"eight quarters at 140", 140, 4, 4, run(1.0, 8)},
        {"sixteen eighths at 60", 60, 4, 4, run(0.5, 16)},
        {"sixteen sixteenths at 100", 100, 4, 4, run(0.25, 16)},
        {"two eighths in 3/4 at 100", 100, 3, 4,
         {{0, 1, 72}, {1, 1, 74}, {2, 1, 76}, {3, 1, 77}, {4, .5, 79}, {4.5, .5, 77}, {5, 1, 76}, {6, 3, 74}}},
        {"two eighths in 3/4 at 120", 120, 3, 4,
         {{0, 1, 72}, {1, 1, 74}, {2, 1, 76}, {3, 1, 77}, {4, 1, 79}, {5, 1, 77}, {6, 1, 76}, {7, .5, 74},
          {7.5, .5, 72}, {8, 1, 74}, {9, 3, 76}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetGeneratedScoreState();
        prepareGeneratedTrack(home_.path() / "Quillmark");
        documentTiming().timeSignature = TimeSignatureRecord{c.bpm, c.numerator, c.denominator};
        TrackRecord& t = trackRecord(0);
        const double beat = 60.0 / c.bpm;
        for (const Written& w : c.notes) {
            const std::uint32_t i = t.noteCount;
            ASSERT_TRUE(CXSetNumNotes(0, i + 1));
            NoteRecord& n = t.notes[i];
            std::memset(static_cast<void*>(&n), 0, sizeof n);
            n.start = n.soundStart = static_cast<float>(0.5 + w.start * beat);
            n.end = n.soundEnd = static_cast<float>(0.5 + (w.start + w.length) * beat - 0.03);
            n.chordEntryCount = 1;
            n.chordEntries[0].pitch = static_cast<std::uint8_t>(w.pitch);
            for (int& ref : n.chordEntries[0].harmonicRefs) ref = -1;
            n.chordId = -1.0f;
            n.noteValueCount = -1;
        }
        ASSERT_EQ(recalculateRhythmFrom(0.0f, kRhythmFresh | kRhythmReset, {currentTrackRecord(), documentTiming().timeSignature}), -1);
        for (std::uint32_t b = 0; b < t.barCount; ++b) EXPECT_GE(t.barFitValues[b], 0.0) << "bar " << b << boxTexts();
        ui_.clear();
        EXPECT_TRUE(createScoreFromTracks(trackDocument(), documentTiming().timeSignature, scoreModel(), {.noRefresh = true})) << boxTexts();
        EXPECT_TRUE(ui_.boxes().empty()) << boxTexts();
        EXPECT_TRUE(readStaff(1).unevenBars.empty());
    }
}

TEST_F(CreateScoreTest, TheScoreWindowIsNamedAfterTheTrackDocument) {
    // A saved project names the score after its file; audio opened and not
    // yet saved names it after the audio's title.
    struct Case {
        const char* path;
        const char* title;
        const char16_t* name;
    };
    for (const Case c : {Case{"/songs/Song.qcx", "Song", u"Song"}, Case{"", "Take 2", u"Take 2"}}) {
        SCOPED_TRACE(c.title);
        resetGeneratedScoreState();
        prepareGeneratedTrack(home_.path() / "Quillmark");
        trackDocumentFile().documentPath = c.path;
        trackDocumentFile().documentTitle = c.title;
        play(kMelody);
        ASSERT_EQ(recalculateRhythmFrom(0.0f, kRhythmFresh | kRhythmReset, {currentTrackRecord(), documentTiming().timeSignature}), -1);
        ASSERT_TRUE(createScoreFromTracks(trackDocument(), documentTiming().timeSignature, scoreModel(), {.noRefresh = true})) << boxTexts();
        EXPECT_EQ(scoreDocumentDisplayName(), c.name);
        EXPECT_EQ(scoreWindowTitleText(scoreDocumentDisplayName(), 1.33, false),
                  u"Output - " + std::u16string(c.name) + u" - at 100% *");
        for (const std::u16string& n : scoreDocument().exportDefaultNames) EXPECT_EQ(n, c.name);
    }
    trackDocumentFile() = TrackDocumentFile{};
}

}  // namespace
}  // namespace cx::test
