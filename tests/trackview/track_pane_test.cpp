// The track pane's drawing as data: the glyph primitives of the notation
// rows and their bar and voice queries, the notes and rests of one note,
// the rows' shared pieces (indicators of notes out of view, pitch traces),
// the staff headers, the pane around the rows, and the recording meter.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>
#include <memory>
#include <string>
#include <vector>

#include "engine/groups/group_store.h"
#include "engine/groups/harmonic_group.h"
#include "engine/analysis/pitch_arithmetic.h"
#include "rhythm/bar_container.h"
#include "rhythm/rhythm_reanalysis.h"
#include "scoregen/score_durations.h"
#include "tests/trackview/view_fixture.h"
#include "trackdoc/capture_devices.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/live_note_echo.h"
#include "scoregen/track_notation.h"
#include "trackview/note_notation.h"
#include "trackview/notation_glyphs.h"
#include "trackview/notation_rows.h"
#include "trackview/recording_meter.h"
#include "trackview/track_pane_paint.h"
#include "trackview/track_pane_rows.h"

namespace cx {
namespace {

std::vector<const PaneShape*> find(const PaneShapes& shapes, ShapeKind kind, const std::string& text = {}) {
    std::vector<const PaneShape*> out;
    for (const PaneShape& s : shapes)
        if (s.kind == kind && (text.empty() || s.text == text)) out.push_back(&s);
    return out;
}

NoteValueEntry value(int code, std::uint32_t bar, std::uint32_t beam = 0) {
    NoteValueEntry v{};
    v.valueCode = static_cast<std::uint8_t>(code);
    v.bar = bar;
    v.beamOrBars = beam;
    v.displayFlag = 2;
    v.tupletNormal = v.tupletActual = 1;
    return v;
}

class TrackPaneTest : public test::ViewTest {
protected:
    void SetUp() override {
        test::ViewTest::SetUp();
        resetRecordingMeterState();
        resetCaptureState();
        resetInputFeedState();
        setNoteFilterPercent(0);
    }
    void TearDown() override {
        groups.clear();
        resetLiveEchoState();
        resetCaptureState();
        resetInputFeedState();
        test::ViewTest::TearDown();
    }
    // A note of the current track with written values.
    NoteRecord& notated(float start, float end, int pitch, std::initializer_list<NoteValueEntry> values,
                        int voice = 0) {
        NoteRecord& n = addNote(start, end, pitch);
        n.voice = static_cast<std::uint8_t>(voice);
        n.noteValueCount = 0;
        for (const NoteValueEntry& v : values) n.noteValues[n.noteValueCount++] = v;
        n.extraNoteValueCount = 0;
        return n;
    }
    // A harmonic group that holds a frequency over frames.
    HarmonicGroup* group(float frequency, int frames) {
        auto g = std::make_unique<HarmonicGroup>();
        EXPECT_TRUE(allocateHarmonicGroupArrays(*g, static_cast<std::uint32_t>(frames), false));
        g->startFrame = 0;
        g->endFrame = frames;
        g->harmonicCount = 1;
        for (int i = 0; i < frames; ++i) {
            g->fundamental[static_cast<std::size_t>(i)] = frequency;
            g->harmonics[0]->number = 1;
            g->harmonics[0]->amplitudes[i] = 1000.0f;
        }
        groups.push_back(std::move(g));
        return groups.back().get();
    }
    NoteNotationCall call(std::uint32_t note, bool rests = false) const {
        NoteNotationCall c;
        c.note = note;
        const NoteRecord& n = trackRecord(0).notes[note];
        c.start = n.start;
        c.duration = n.end - n.start;
        c.xOrigin = 100;
        c.width = 800;
        c.visibleDuration = 8.0;
        c.rests = rests;
        c.voice = n.voice;
        return c;
    }
    std::vector<std::unique_ptr<HarmonicGroup>> groups;
};

TEST_F(TrackPaneTest, SignaturesAndDigitsTakeTheirGlyphsAndWidths) {
    oneTrack(8.0, 2.0).keySignature = 2;
    CXAddTrack(1, false, false);
    trackRecord(1).keySignature = -3;
    PaneShapes shapes;
    const NotationSink out{&shapes};
    // A key of no accidentals draws nothing but keeps the width of the
    // widest key of all tracks.
    EXPECT_EQ(drawOverlayKeySignature(out, PaneSpace::Window, kClefTreble, 0, 100, 0, 0, false), 30);
    EXPECT_TRUE(shapes.empty());
    // Two sharps on the treble staff: F on the top line, C in the third space.
    EXPECT_EQ(drawOverlayKeySignature(out, PaneSpace::Window, kClefTreble, 2, 100, 0, 0, false), 30);
    ASSERT_EQ(find(shapes, ShapeKind::Glyph, "sharp").size(), 2u);
    EXPECT_EQ(shapes[0].x, 100);
    EXPECT_EQ(shapes[0].y, kOverlayTopLine);
    EXPECT_EQ(shapes[1].x, 110);
    EXPECT_EQ(shapes[1].y, kOverlayTopLine + 12);
    // One flat on the bass staff: B in the second space from the bottom.
    shapes.clear();
    drawOverlayKeySignature(out, PaneSpace::Window, kClefBass, -1, 50, 0, 0, false);
    ASSERT_EQ(find(shapes, ShapeKind::Glyph, "flat").size(), 1u);
    EXPECT_EQ(shapes[0].y, kOverlayTopLine + 24);

    const struct {
        int numerator, denominator, symbols, width;
        std::vector<std::string> glyphs;
    } times[] = {
        {4, 4, 1, 10, {"44"}},       {2, 2, 1, 10, {"24"}},        {3, 4, 1, 10, {"ts3", "ts4"}},
        {4, 4, 0, 10, {"ts4", "ts4"}}, {12, 8, 0, 20, {"ts1", "ts2", "ts8"}},
    };
    for (const auto& c : times) {
        SCOPED_TRACE(testing::Message() << c.numerator << "/" << c.denominator << " symbols " << c.symbols);
        shapes.clear();
        EXPECT_EQ(drawOverlayTimeSignature(out, PaneSpace::Window, c.numerator, c.denominator, c.symbols != 0, 10, 0, 0,
                                           false),
                  c.width);
        std::vector<std::string> names;
        for (const PaneShape& s : shapes) names.push_back(s.text);
        EXPECT_EQ(names, c.glyphs);
    }
    // The digits stand on the middle and the bottom line.
    shapes.clear();
    drawOverlayTimeSignature(out, PaneSpace::Window, 3, 4, false, 10, 0, 0, false);
    EXPECT_EQ(shapes[0].y, kOverlayTopLine + 16);
    EXPECT_EQ(shapes[1].y, kOverlayTopLine + 32);
}

TEST_F(TrackPaneTest, TheNoteValueSymbolsOfTheButtons) {
    const struct {
        int type;
        int width;
        std::vector<std::string> glyphs;
        bool stem;
    } cases[] = {
        {4, 17, {"chead", "flagu1"}, true},  // an eighth: head, stem and flag
        {0, 17, {"chead", "flagu5"}, true},
        {5, 10, {"chead"}, true},
        {6, 10, {"mhead"}, true},
        {7, 12, {"sbhead"}, false},
        {8, 16, {"bhead"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        PaneShapes shapes;
        EXPECT_EQ(drawNoteValueGlyph({&shapes}, PaneSpace::Window, c.type, 0, 40, 8.0f, 28, 0, false), c.width);
        std::vector<std::string> glyphs;
        for (const PaneShape* g : find(shapes, ShapeKind::Glyph)) glyphs.push_back(g->text);
        EXPECT_EQ(glyphs, c.glyphs);
        EXPECT_EQ(find(shapes, ShapeKind::Line).size(), c.stem ? 1u : 0u);
        // Measuring draws nothing and gives the same width.
        PaneShapes none;
        EXPECT_EQ(drawNoteValueGlyph({&none}, PaneSpace::Window, c.type, 0, 40, 8.0f, 28, 0, true), c.width);
        EXPECT_TRUE(none.empty());
    }
}

TEST_F(TrackPaneTest, ALabelTooWideIsCutAfterTheLastCharacterThatFits) {
    const auto measure = [](std::u16string_view t) { return 7 * static_cast<int>(t.size()); };
    const struct {
        std::u16string text;
        int room;
        std::u16string fitted;
    } cases[] = {
        {u"Violin", 60, u"Violin"},
        {u"Alto Sax", 35, u"Alto."},   // the blank before the cut goes
        {u"A.B.C.D", 28, u"A.B."},     // and full stops too
        {u"Contrabassoon", 7, u"C."},  // down to one character
    };
    for (const auto& c : cases) {
        int width = c.room;
        EXPECT_EQ(fitTextToWidth(c.text, width, measure), c.fitted);
        EXPECT_EQ(width, measure(c.fitted));
    }
}

TEST_F(TrackPaneTest, BarlinesStandAtTheBarsAndEndInADoubleBarline) {
    const int x0 = timeAxisStart();
    for (const bool barred : {false, true}) {
        SCOPED_TRACE(barred);
        resetTrackDocument();
        oneTrack(8.0, barred ? 2.0 : 0.0);
        PaneShapes shapes;
        std::vector<NotationItem> items;
        drawOverlayBarlines({&shapes, &items}, 0, 0, 800, 8.0, 0, -1, 0);
        std::vector<int> xs;
        for (const NotationItem& i : items)
            if (i.kind == NotationItemKind::Barline) xs.push_back(i.x);
        ASSERT_FALSE(items.empty());
        const NotationItem& final = items.back();
        ASSERT_EQ(final.kind, NotationItemKind::FinalBarline);
        // Four bars of 2 s: three barlines inside, the double one after the
        // last bar; without bars only the double one, at the track's end.
        const std::vector<int> expected = barred ? std::vector<int>{x0 + 200, x0 + 400, x0 + 600} : std::vector<int>{};
        EXPECT_EQ(xs, expected);
        EXPECT_EQ(final.x, x0 + 800 + 8);
        const auto fills = find(shapes, ShapeKind::FillRect);
        ASSERT_EQ(fills.size(), 1u);
        EXPECT_EQ(fills[0]->x, final.x - 4);
        EXPECT_EQ(fills[0]->w, 5);
    }
}

TEST_F(TrackPaneTest, TheWarningNamesTheEarlierOfTheBadBarsInItsOwnWords) {
    const struct {
        int crowded, voiceless;  // bar indexes, -1 none
        std::string text;
    } cases[] = {
        {2, -1, "Too many notes in bar 3 (try reducing minimum note duration)"},
        {-1, 1, "Too many notes in bar 2 (move to a new track)"},
        {3, 1, "Too many notes in bar 2 (move to a new track)"},
        {1, 3, "Too many notes in bar 2 (try reducing minimum note duration)"},
        {-1, -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        resetTrackDocument();
        TrackRecord& t = oneTrack(8.0, 2.0);
        if (c.crowded >= 0) t.barFitValues[c.crowded] = -1.0;
        if (c.voiceless >= 0) notated(2.0f * c.voiceless + 0.5f, 2.0f * c.voiceless + 1.0f, 60, {}, 254);
        PaneShapes shapes;
        drawOverlayBarlines({&shapes}, 0, 0, 800, 8.0, 0, -1, 0);
        const auto texts = find(shapes, ShapeKind::Text);
        if (c.text.empty()) {
            EXPECT_TRUE(texts.empty());
        } else {
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_EQ(texts[0]->text, c.text);
            // Above the staff, at the start of the time axis in the window,
            // not at the piece's start, which scrolls away.
            EXPECT_EQ(texts[0]->space, PaneSpace::Window);
            EXPECT_EQ(texts[0]->x, timeAxisStart());
            EXPECT_EQ(texts[0]->y, kOverlayTopLine - 32);
        }
    }
}

TEST_F(TrackPaneTest, BarsVoicesAndOpenGroupsOfNotes) {
    oneTrack(8.0, 2.0);
    notated(0.5f, 1.0f, 60, {value(4, 0, 1)});             // 0: opens a beam
    notated(1.0f, 1.5f, 62, {value(4, 0, 3)});             // 1: closes it
    notated(2.5f, 3.0f, 64, {value(5, 1)}, 2);             // 2: voice 2 in bar 1
    notated(2.5f, 4.5f, 55, {value(6, 1), value(5, 2)});  // 3: across the barline
    NoteValueEntry tuplet = value(4, 3);
    tuplet.tupletActual = 3;
    tuplet.tupletNormal = 2;
    notated(6.0f, 6.3f, 60, {tuplet});  // 4: first of a triplet
    const TrackRecord& t = currentTrackRecord();
    EXPECT_EQ(barIndexOfNote(t, 0), 0u);
    EXPECT_EQ(barIndexOfNote(t, 2), 1u);
    EXPECT_EQ(barIndexOfNote(t, 3), 1u);
    EXPECT_EQ(voicesInBar(t, 0, 0), 1);
    EXPECT_EQ(voicesInBar(t, 0, 1), 3);
    EXPECT_EQ(voicesInBar(t, 0, 2), 1);
    EXPECT_TRUE(noteValuesLeaveGroupOpen(t, 0));
    EXPECT_FALSE(noteValuesLeaveGroupOpen(t, 1));
    EXPECT_TRUE(noteValuesLeaveGroupOpen(t, 4));
    // The beam the second note closes began with the first.
    EXPECT_FLOAT_EQ(groupStartTime(t, 1, 0, 0), 0.5f);
    EXPECT_FLOAT_EQ(groupStartTime(t, 3, 0, 0), 2.5f);
}

TEST_F(TrackPaneTest, AccidentalsOfABarAreShownAgainInTheNext) {
    oneTrack(8.0, 2.0);
    notated(0.0f, 0.5f, 66, {value(5, 0)});  // F sharp
    notated(0.5f, 1.0f, 66, {value(5, 0)});  // the same bar: the sharp holds
    notated(2.0f, 2.5f, 66, {value(5, 1)});  // the next bar: shown again
    notated(2.5f, 3.0f, 65, {value(5, 1)});  // F natural after it
    PaneShapes shapes;
    NoteNotationState state;
    std::vector<std::string> shown;
    for (std::uint32_t i = 0; i < 4; ++i) {
        shapes.clear();
        NoteNotationCall c = call(i);
        c.reset = i == 0;
        drawNoteNotation(c, state, {&shapes});
        std::string accidentals;
        for (const PaneShape& s : shapes)
            if (s.text == "sharp" || s.text == "natural" || s.text == "flat") accidentals += s.text;
        shown.push_back(accidentals);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"sharp", "", "sharp", "natural"}));
}

// Score generation decides the stems (the paint draws what it decided): away
// from the middle line of the chord's heads, in a bar of two voices by the
// voice; a decided stem is drawn as it is.
TEST_F(TrackPaneTest, StemsAreDecidedByScoreGenerationAndDrawnAsDecided) {
    oneTrack(8.0, 2.0);
    notated(0.0f, 0.5f, 77, {value(5, 0)});  // F5, above the middle line: down
    notated(0.5f, 1.0f, 64, {value(5, 0)});  // E4: up
    notated(1.0f, 1.5f, 71, {value(5, 0)});  // B4 on the middle line: down
    notated(2.0f, 2.5f, 55, {value(5, 1)}, 1);  // two voices in the bar: voice 1 down
    notated(2.0f, 2.5f, 72, {value(5, 1)}, 0);  // and voice 0 up
    TrackRecord& t = currentTrackRecord();
    const std::vector<StaffClefChange> treble = {{0, 0, {kClefTrebleCode, 0}}};
    decideStaffStems(t, 0, 0, 0, treble, false);
    const std::uint32_t expected[] = {1, 0, 1, 1, 0};
    for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(t.notes[i].noteValues[0].displayFlag, expected[i]) << "note " << i;

    // The paint draws one stem for each and writes nothing back.
    t.notes[0].noteValues[0].displayFlag = 0;
    NoteNotationState state;
    for (std::uint32_t i = 0; i < 3; ++i) {
        PaneShapes shapes;
        drawNoteNotation(call(i), state, {&shapes});
        EXPECT_EQ(find(shapes, ShapeKind::Line).size(), 1u) << "one stem for note " << i;
    }
    EXPECT_EQ(t.notes[0].noteValues[0].displayFlag, 0u);
    t.notes[2].noteValues[0].displayFlag = 2;
    drawNoteNotation(call(2), state, {});
    EXPECT_EQ(t.notes[2].noteValues[0].displayFlag, 2u);
}

TEST_F(TrackPaneTest, AChordShowsItsContinuationsAndAtMostTenHeads) {
    oneTrack(8.0, 2.0);
    NoteRecord& chord = notated(0.0f, 1.0f, 48, {value(6, 0)});
    chord.chordEntryCount = 8;
    for (int e = 0; e < 8; ++e) {
        chord.chordEntries[e].pitch = static_cast<std::uint8_t>(48 + 4 * e);
        chord.chordEntries[e].frequency = pitchToFrequency(48 + 4 * e, 440.0f);
    }
    for (int k = 0; k < 4; ++k) {
        NoteRecord& more = notated(0.0f, 1.0f, 82 + 2 * k, {value(6, 0)});
        more.chordEntries[0].frequency = pitchToFrequency(82 + 2 * k, 440.0f);
        more.extraNoteValueCount = -1;  // continues the chord
    }
    PaneShapes shapes;
    NoteNotationState state;
    drawNoteNotation(call(0), state, {&shapes});
    EXPECT_EQ(find(shapes, ShapeKind::Glyph, "mhead").size(), 10u);
    // A continuation is not drawn by itself.
    shapes.clear();
    EXPECT_EQ(drawNoteNotation(call(1), state, {&shapes}), 0);
    EXPECT_TRUE(shapes.empty());
}

TEST_F(TrackPaneTest, ANoteSelectedWholeTakesItsVoicesColourASelectedHeadTheSelectionColour) {
    oneTrack(8.0, 2.0);
    constexpr std::uint32_t kRow = 0x102030;
    struct Case {
        const char* name;
        int voice;
        std::vector<int> selectedEntries;
        std::uint32_t stem;
        std::vector<std::uint32_t> heads;  // low to high
    };
    const std::vector<Case> cases = {
        {"nothing selected", 1, {}, kRow, {kRow, kRow}},
        {"voice 1 selected whole: green", 1, {0, 1}, 0x33C800, {0x33C800, 0x33C800}},
        {"voice 2 selected whole: orange", 2, {0, 1}, 0xFF9900, {0xFF9900, 0xFF9900}},
        {"voice 0 selected whole: blue", 0, {0, 1}, 0x3C6EFF, {0x3C6EFF, 0x3C6EFF}},
        {"one head selected: that head blue", 1, {1}, kRow, {kRow, kOverlaySelectionColour}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetTrackDocument();
        oneTrack(8.0, 2.0);
        // E4 and B4: no ledger lines, one stem.
        NoteRecord& n = notated(0.0f, 0.5f, 64, {value(5, 0)}, c.voice);
        n.chordEntryCount = 2;
        n.chordEntries[1] = n.chordEntries[0];
        n.chordEntries[1].pitch = 71;
        n.chordEntries[0].frequency = pitchToFrequency(64, 440.0f);
        n.chordEntries[1].frequency = pitchToFrequency(71, 440.0f);
        clearNoteSelection();
        for (int e : c.selectedEntries) selectNoteEntry(currentTrackRecord(), 0, e);
        NoteNotationCall k = call(0);
        k.colour = kRow;
        PaneShapes shapes;
        NoteNotationState state;
        drawNoteNotation(k, state, {&shapes});
        const auto stems = find(shapes, ShapeKind::Line);
        ASSERT_EQ(stems.size(), 1u);
        EXPECT_EQ(stems[0]->colour, c.stem);
        auto heads = find(shapes, ShapeKind::Glyph, "chead");
        ASSERT_EQ(heads.size(), 2u);
        std::sort(heads.begin(), heads.end(), [](const PaneShape* a, const PaneShape* b) { return a->y > b->y; });
        EXPECT_EQ(heads[0]->colour, c.heads[0]);
        EXPECT_EQ(heads[1]->colour, c.heads[1]);
    }
}

TEST_F(TrackPaneTest, ABeamIsDrawnWhenItsGroupClosesAndTheResetDiscardsIt) {
    oneTrack(8.0, 2.0);
    notated(0.0f, 0.25f, 67, {value(4, 0, 1)});
    notated(0.25f, 0.5f, 69, {value(4, 0, 2)});
    notated(0.5f, 0.75f, 71, {value(4, 0, 3)});
    const auto beams = [](const PaneShapes& s) {
        int n = 0;
        for (const PaneShape& x : s)
            if (x.kind == ShapeKind::FillRect && x.h == 3) ++n;
        return n;
    };
    PaneShapes shapes;
    NoteNotationState state;
    NoteNotationCall first = call(0);
    first.reset = true;
    drawNoteNotation(first, state, {&shapes});
    drawNoteNotation(call(1), state, {&shapes});
    EXPECT_EQ(beams(shapes), 0);
    EXPECT_TRUE(find(shapes, ShapeKind::Line).empty());  // no stems yet
    drawNoteNotation(call(2), state, {&shapes});
    EXPECT_EQ(beams(shapes), 2);  // one beam between each two members
    EXPECT_EQ(find(shapes, ShapeKind::Line).size(), 3u);
    // After a reset the open members are gone: the closing note alone.
    shapes.clear();
    drawNoteNotation(first, state, {&shapes});
    NoteNotationCall last = call(2);
    last.reset = true;
    drawNoteNotation(last, state, {&shapes});
    EXPECT_EQ(find(shapes, ShapeKind::Line).size(), 1u);
}

TEST_F(TrackPaneTest, ArrowsAndDistancesToTheNotesOutOfView) {
    oneTrack(20.0);
    showView();
    trackDocument().currentTrack = 0;
    // W 800 pixels for T 8 s: 64 pixels are 0.64 s.
    const struct {
        std::vector<std::pair<float, float>> notes;
        double visStart, visEnd;
        std::vector<std::string> texts;
        int left, right;  // offscreenNoteLeft and Right
    } cases[] = {
        {{{0.0f, 0.5f}, {4.0f, 4.5f}, {7.0f, 7.5f}}, 3.0, 5.5, {"2 secs", "1 sec"}, 0, 2},
        {{{0.0f, 0.5f}, {4.0f, 4.5f}, {7.0f, 7.5f}}, 1.2, 6.1, {}, 0, 2},
        {{{2.0f, 2.5f}, {3.0f, 3.5f}}, 0.0, 1.0, {"1 sec"}, -1, 0},
        {{{0.0f, 0.5f}, {1.0f, 1.1f}}, 3.4, 8.0, {"2 secs"}, 1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.visStart << " .. " << c.visEnd);
        currentTrackRecord().noteCount = 0;
        for (const auto& [s, e] : c.notes) addNote(s, e, 60);
        PaneShapes shapes;
        drawOffscreenNoteIndicators({&shapes}, 0, 0, 0, 800, 8.0, c.visStart, c.visEnd, false);
        std::vector<std::string> texts;
        for (const PaneShape* s : find(shapes, ShapeKind::Text)) texts.push_back(s->text);
        EXPECT_EQ(texts, c.texts);
        EXPECT_EQ(find(shapes, ShapeKind::Triangle).size(), c.texts.size());
        EXPECT_EQ(trackPaneState().offscreenNoteLeft, c.left);
        EXPECT_EQ(trackPaneState().offscreenNoteRight, c.right);
    }
}

TEST_F(TrackPaneTest, APitchTraceRowSpansEightSemitonesAndItsTracesThickenInTheDiatonicLayout) {
    oneTrack(8.0);
    showView();
    NoteRecord& n = addNote(1.0f, 2.0f, 60);
    n.chordEntries[0].frequency = pitchToFrequency(60, 440.0f);
    n.chordEntries[0].envelope = group(n.chordEntries[0].frequency, 32);
    wavePaintState().songLevelMax = 1000.0;
    const int clip = timeAxisStart();
    const double perSecond = 32.0 * horizontalZoom();
    // The column at 1.5 s.
    const int column = clip + static_cast<int>(1.5 * perSecond) - 1;
    for (const auto& [layout, rows] : {std::pair{kLayoutChromatic, 3}, std::pair{kLayoutDiatonic, 5}}) {
        SCOPED_TRACE(layout);
        projectViewState().pitchLayout = static_cast<std::int32_t>(layout);
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>((column + 10) * 120), 0xFFFFFF);
        PixelBuffer buffer{pixels.data(), column + 10, column + 10, 120};
        PaintFrame f;
        f.update = {0, 0, column + 10, 120};
        TraceJob job;
        job.track = 0;
        job.rowTop = 0;
        job.colour = 0x000000;
        job.clipX = clip;
        job.width = 800;
        job.duration = 8.0;
        job.visStart = 0.0;
        job.visEnd = 8.0;
        blendTrackRowTraces(job, buffer, f);
        std::vector<int> painted;
        for (int y = 0; y < 120; ++y)
            if (pixels[static_cast<std::size_t>(y) * buffer.stride + column] != 0xFFFFFF) painted.push_back(y);
        ASSERT_EQ(static_cast<int>(painted.size()), rows);
        // A single pitch sits in the middle of a span of eight semitones,
        // its own row at full weight.
        const int middle = painted[painted.size() / 2];
        EXPECT_NEAR(middle, 120 - 9 - 52, 1);
        EXPECT_EQ(pixels[static_cast<std::size_t>(middle) * buffer.stride + column], 0x000000u);
    }
}

TEST_F(TrackPaneTest, StaffHeadersBraceNameJoinAndBarNumber) {
    oneTrack(8.0, 2.0);
    setInstrument(u"Flute");
    CXAddTrack(1, false, false);
    trackRecord(1).staffCount = 2;
    const std::u16string piano = u"Piano";
    std::copy(piano.begin(), piano.end(), trackRecord(1).instrumentName);
    showView();
    for (std::uint32_t track : {0u, 1u}) {
        SCOPED_TRACE(track);
        PaneShapes shapes;
        drawTrackStaffHeaders({&shapes}, track, 0, 0, 300, 0.0);
        const int x = trackPaneState().trackHeaderRight;
        const auto braces = find(shapes, ShapeKind::Brace);
        const auto labels = find(shapes, ShapeKind::Text);
        ASSERT_FALSE(labels.empty());
        const PaneShape* name = labels[0];
        EXPECT_TRUE(name->fitAbbreviated);
        // The bar number of the visible start above the first track's staff.
        const auto numbers = find(shapes, ShapeKind::Text, "1");
        if (track == 0) {
            EXPECT_TRUE(braces.empty());
            EXPECT_EQ(name->x, x - 3);
            EXPECT_EQ(numbers.size(), 1u);
        } else {
            ASSERT_EQ(braces.size(), 1u);
            EXPECT_EQ(braces[0]->x, x - 21);
            EXPECT_EQ(name->x, x - 18);
            EXPECT_TRUE(numbers.empty());
        }
        // The first staff's joining line to the row above: none for the
        // first track, grey for the others.
        int greyJoins = 0;
        for (const PaneShape* l : find(shapes, ShapeKind::Line))
            if (l->x == x && l->x2 == x && l->colour == kOverlayGrey) ++greyJoins;
        EXPECT_EQ(greyJoins, track == 0 ? 0 : 1);
    }
}

// A selected label of the current track (instrument, time or key signature)
// is drawn in the selection colour; another track's labels keep the row
// colour.
TEST_F(TrackPaneTest, SelectedLabelsOfTheCurrentTrackAreDrawnInTheSelectionColour) {
    oneTrack(8.0, 2.0);
    setInstrument(u"Flute");
    currentTrackRecord().keySignature = 2;
    CXAddTrack(1, false, false);
    trackRecord(1).keySignature = 2;
    documentTiming().timeSignatureType = 0;
    documentTiming().timeSignature.numerator = 3;
    documentTiming().timeSignature.denominator = 4;
    showView();
    const auto colourOf = [](const PaneShapes& shapes, ShapeKind kind, const std::string& text) {
        const auto found = find(shapes, kind, text);
        EXPECT_FALSE(found.empty()) << text;
        return found.empty() ? 0u : found.back()->colour;
    };
    for (std::size_t label = 0; label < 3; ++label) {
        SCOPED_TRACE(label);
        editorState().headerSelection = {};
        editorState().headerSelection[label] = true;
        for (std::uint32_t track : {0u, 1u}) {
            PaneShapes shapes;
            drawTrackStaffHeaders({&shapes}, track, 0, 0x112233, 300, 0.0);
            const bool current = track == trackDocument().currentTrack;
            const auto ink = [&](std::size_t which) {
                return current && which == label ? kOverlaySelectionColour : 0x112233u;
            };
            EXPECT_EQ(find(shapes, ShapeKind::Text)[0]->colour, ink(0));
            EXPECT_EQ(colourOf(shapes, ShapeKind::Glyph, "ts3"), ink(1));
            EXPECT_EQ(colourOf(shapes, ShapeKind::Glyph, "sharp"), ink(2));
        }
    }
    editorState().headerSelection = {};
}

TEST_F(TrackPaneTest, RowsHandNotesBeforeTheViewToTheDrawerOnlyWithinTenSeconds) {
    oneTrack(40.0, 2.0);
    showView();
    notated(0.0f, 1.0f, 72, {value(5, 0)});    // ends 19 s before the view
    notated(14.0f, 15.0f, 72, {value(5, 7)});  // 5 s before
    notated(21.0f, 22.0f, 72, {value(5, 10)});  // in view
    RowNotationCall c;
    c.track = 0;
    c.x0 = timeAxisStart();
    c.x1 = c.x0 + 1000;
    c.timeX = timeAxisStart();
    c.width = 5120;  // 64 pixels are half a second
    c.duration = 40.0;
    c.visStart = 20.0;
    c.visEnd = 28.0;
    const auto notesHanded = [&] {
        std::vector<NotationItem> items;
        drawTrackRowNotation({nullptr, &items}, c);
        std::set<std::int32_t> notes;
        for (const NotationItem& item : items)
            if (item.kind == NotationItemKind::Value) notes.insert(item.note);
        return notes;
    };
    EXPECT_EQ(notesHanded(), (std::set<std::int32_t>{1, 2}));
    // The measuring pass reaches every note.
    c.measurePass = true;
    EXPECT_EQ(notesHanded(), (std::set<std::int32_t>{0, 1, 2}));
}

// A note held over a barline is written as two tied values: the row joins
// the second head to the first with an arc, also when the first value lies
// in a bar scrolled out of view, and every head of a chord gets its arc.
TEST_F(TrackPaneTest, ANoteHeldOverABarlineIsTiedToItsValueInTheBarBefore) {
    struct Case {
        const char* what;
        double visStart;
        bool chord;
    };
    const Case cases[] = {
        {"both values in view", 0.0, false},
        {"the first value out of view", 1.5, false},
        {"a chord with a continuation", 0.0, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TearDown();
        SetUp();
        oneTrack(8.0, 2.0);
        showView();
        documentTiming().timeSignature = {120, 4, 4};
        notated(0.0f, 1.0f, 67, {value(6, 0)});
        notated(1.0f, 3.0f, 67, {value(6, 0), value(6, 1)});  // held over the barline at 2 s
        if (k.chord) {
            NoteRecord& more = notated(1.0f, 3.0f, 64, {value(6, 0), value(6, 1)});
            more.extraNoteValueCount = -1;
        }
        notated(3.0f, 4.0f, 67, {value(6, 1)});
        RowNotationCall c;
        c.track = 0;
        c.x0 = timeAxisStart();
        c.x1 = c.x0 + 1000;
        c.timeX = timeAxisStart() - static_cast<int>(k.visStart * 128);
        c.width = 1024;  // 128 pixels a second
        c.duration = 8.0;
        c.visStart = k.visStart;
        c.visEnd = k.visStart + 6.0;
        PaneShapes shapes;
        std::vector<NotationItem> items;
        drawTrackRowNotation({&shapes, &items}, c);
        const NotationItem* first = nullptr;
        const NotationItem* second = nullptr;
        for (const NotationItem& i : items)
            if (i.kind == NotationItemKind::Value && i.note == 1) (i.value == 0 ? first : second) = &i;
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->bar, 0);
        EXPECT_EQ(second->bar, 1);
        const auto ties = find(shapes, ShapeKind::Tie);
        // The tie alone joins the two values: the notes before and after
        // are struck anew.
        ASSERT_EQ(ties.size(), k.chord ? 2u : 1u);
        for (const PaneShape* tie : ties) {
            EXPECT_EQ(tie->x, first->x + kOverlayHeadWidth * 3 / 4 + 2);
            EXPECT_EQ(tie->x2, second->x - 3);
            // From the bar before the barline to the head just after it.
            EXPECT_LT(tie->x, c.timeX + 2 * 128);
            EXPECT_GE(tie->x2, c.timeX + 2 * 128);
        }
        // One voice, stem up: the tie of a single head bends down below it.
        if (!k.chord) {
            EXPECT_GT(ties.front()->points[1], ties.front()->y);
        }
    }
}

// A voice that ends inside a tuplet still gets its bracket: closed at the
// last note and running to 11 pixels before the end of its bar.
TEST_F(TrackPaneTest, AVoiceEndingInsideATupletClosesItsBracketAtTheBarsEnd) {
    oneTrack(8.0, 2.0);
    showView();
    NoteValueEntry first = value(4, 1);
    first.tupletActual = 3;
    first.tupletNormal = 2;
    first.tupletPosition = 0;
    NoteValueEntry inside = first;
    inside.tupletPosition = 1;
    notated(2.0f, 2.167f, 60, {first});
    notated(2.167f, 2.333f, 62, {inside});  // the voice ends here, the triplet unfinished
    RowNotationCall c;
    c.track = 0;
    c.x0 = timeAxisStart();
    c.x1 = c.x0 + 1000;
    c.timeX = timeAxisStart();
    c.width = 1024;  // 128 pixels a second
    c.duration = 8.0;
    c.visStart = 0.0;
    c.visEnd = 8.0;
    PaneShapes shapes;
    drawTrackRowNotation({&shapes}, c);
    const auto numbers = find(shapes, ShapeKind::Text, "3");
    ASSERT_EQ(numbers.size(), 1u);
    // The bracket's right end: 11 pixels before the bar's end at 4 s.
    const int barEndX = c.timeX + 4 * 128;
    bool found = false;
    for (const PaneShape* l : find(shapes, ShapeKind::Line))
        if (l->x == barEndX - 11 && l->x2 == barEndX - 11) found = true;  // its end hook
    EXPECT_TRUE(found);
}

TEST_F(TrackPaneTest, WholeBarRestsFillTheReferenceTracksBarsBeyondATracksOwn) {
    oneTrack(8.0, 2.0);
    CXAddTrack(1, false, false);  // no notes and no bars
    showView();
    RowNotationCall c;
    c.track = 1;
    c.x0 = timeAxisStart();
    c.x1 = c.x0 + 800;
    c.timeX = timeAxisStart();
    c.width = 800;
    c.duration = 8.0;
    c.visStart = 0.0;
    c.visEnd = 8.0;
    std::vector<NotationItem> items;
    drawTrackRowNotation({nullptr, &items}, c);
    std::vector<int> bars;
    for (const NotationItem& i : items)
        if (i.kind == NotationItemKind::BarRest) {
            bars.push_back(i.bar);
            // Centred in the bar.
            EXPECT_EQ(i.x, (200 * i.bar + 200 * (i.bar + 1) + 2 * (timeAxisStart() + 3)) / 2 - 8);
        }
    EXPECT_EQ(bars, (std::vector<int>{0, 1, 2, 3}));
}

// The row of track 0 drawn at `pixels` a second with the view scrolled
// `scroll` seconds on; returns the content x of the row header's right edge.
int drawRow(double seconds, int pixels, double scroll, PaneShapes& shapes, std::vector<NotationItem>& items) {
    const int by = static_cast<int>(std::lround(scroll * pixels));
    storeHorzScrollPos(by);
    RowNotationCall c;
    c.track = 0;
    c.timeX = timeAxisStart();
    c.x0 = c.timeX + by;
    c.x1 = c.x0 + 1000;
    c.width = static_cast<int>(std::lround(seconds * pixels));
    c.duration = seconds;
    c.visStart = static_cast<double>(by) / pixels;
    c.visEnd = c.visStart + 1000.0 / pixels;
    drawTrackRowNotation({&shapes, &items}, c);
    return timeAxisStart() + by;
}

bool isHeadGlyph(const std::string& name) {
    return name == "chead" || name == "mhead" || name == "sbhead" || name == "bhead";
}

// The row header covers what lies left of the time axis: every head,
// accidental and rest of the row stands right of it. A note at the song's
// start moves right to leave room for its accidental, also when the row is
// scrolled so far on that its head would reach under the header; a note
// scrolled wholly under it is not drawn and leaves no accidental in force,
// so the next note of its bar shows its own; a note drawn by its heads alone
// reads its accidentals against the key as any other.
TEST_F(TrackPaneTest, EveryHeadAccidentalAndRestOfARowStandsRightOfTheHeader) {
    struct Case {
        const char* what;
        int key;
        int pitch;
        const char* accidental;
        double barSeconds;
        float firstBar;
        double scroll;
        int staves;
        bool twoVoices;
        bool withoutValues;
        bool restFirst;  // the first note comes after a half rest
    };
    const Case cases[] = {
        {"E5 in E-flat major at 0 s", -3, 76, "natural", 2.0, 0.0f, 0.0, 1, false, false, false},
        {"scrolled 0.05 s on", -3, 76, "natural", 2.0, 0.0f, 0.05, 1, false, false, false},
        {"scrolled 0.1 s on", -3, 76, "natural", 2.0, 0.0f, 0.1, 1, false, false, false},
        {"scrolled 0.3 s on: the first note hidden", -3, 76, "natural", 2.0, 0.0f, 0.3, 1, false, false, false},
        {"F sharp in C major, bars of 2.42 s from -0.05 s", 0, 78, "sharp", 2.4242, -0.05f, 0.0, 1, false, false,
         false},
        {"C natural in D major, two staves, scrolled", 2, 72, "natural", 2.4242, -0.05f, 0.05, 2, false, false,
         false},
        {"B flat in F major", -1, 70, nullptr, 2.0, 0.0f, 0.0, 1, false, false, false},
        {"two voices, scrolled", -3, 76, "natural", 2.0, 0.0f, 0.05, 1, true, false, false},
        {"a note drawn by its heads alone", -3, 76, "natural", 2.0, 0.0f, 0.0, 1, false, true, false},
        {"a half rest first, the bar from -0.05 s", -3, 76, "natural", 2.0, -0.05f, 0.0, 1, false, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TearDown();
        SetUp();
        TrackRecord& t = oneTrack(8.0, k.barSeconds);
        t.firstBarTime = k.firstBar;
        t.keySignature = static_cast<std::int8_t>(k.key);
        t.staffCount = static_cast<std::uint8_t>(k.staves);
        showView();
        documentTiming().timeSignature = {120, 4, 4};
        const float first = k.restFirst ? 1.0f : 0.0f;
        NoteRecord& opening = notated(first, first + 0.5f, k.pitch, {value(5, 0)});
        if (k.withoutValues) opening.noteValueCount = 0;
        if (k.restFirst) {
            opening.extraNoteValues[0] = value(6, 0);
            opening.extraNoteValueCount = 1;
        }
        if (k.twoVoices) notated(first, first + 1.0f, 62, {value(6, 0)}, 1);
        if (k.staves == 2) notated(first, first + 1.0f, 50, {value(6, 0)}).staff = 1;
        notated(first + 0.5f, first + 1.0f, k.pitch, {value(5, 0)});  // the same pitch again in the bar
        PaneShapes shapes;
        std::vector<NotationItem> items;
        const int edge = drawRow(8.0, 128, k.scroll, shapes, items);
        std::vector<const PaneShape*> accidentals, heads;
        for (const PaneShape& g : shapes) {
            if (g.kind != ShapeKind::Glyph || g.space != PaneSpace::Content) continue;
            EXPECT_GT(g.x, edge) << g.text << " at x " << g.x << ", the header ends at " << edge;
            if (g.text == "natural" || g.text == "sharp" || g.text == "flat") accidentals.push_back(&g);
            if (isHeadGlyph(g.text) && g.y < kOverlayTopLine + 60) heads.push_back(&g);
        }
        EXPECT_GE(heads.size(), k.scroll > 0.2 ? 1u : 2u);
        if (heads.empty()) continue;
        const PaneShape* firstHead = *std::min_element(
            heads.begin(), heads.end(), [](const PaneShape* a, const PaneShape* b) { return a->x < b->x; });
        if (!k.accidental) {
            // Nothing to make room for: the head stands where its time is.
            EXPECT_TRUE(accidentals.empty());
            EXPECT_EQ(firstHead->x, edge + 2);
            continue;
        }
        // The accidental shows once in the bar, just before the first head
        // of its pitch in view: the first note's, or the second's when the
        // first is hidden.
        EXPECT_EQ(accidentals.size(), 1u);
        if (accidentals.empty()) continue;
        const PaneShape& shown = *accidentals.front();
        EXPECT_EQ(shown.text, k.accidental);
        const PaneShape* firstOfPitch = nullptr;
        for (const PaneShape* h : heads)
            if (h->y == shown.y && (!firstOfPitch || h->x < firstOfPitch->x)) firstOfPitch = h;
        EXPECT_NE(firstOfPitch, nullptr);
        if (!firstOfPitch) continue;
        EXPECT_LT(shown.x, firstOfPitch->x);
        EXPECT_GT(shown.x, firstOfPitch->x - 20);
    }
}

// The values a row drew in each bar, per staff and voice: the ticks of its
// values and rests (a whole-bar rest a whole bar).
std::map<std::tuple<int, int, int>, std::uint32_t> ticksPerBar(const std::vector<NotationItem>& items,
                                                                std::uint32_t barTicks) {
    std::map<std::tuple<int, int, int>, std::uint32_t> out;
    for (const NotationItem& i : items) {
        NoteValueEntry e = value(i.code, 0);
        e.dots = static_cast<std::uint8_t>(i.dots);
        if (i.kind == NotationItemKind::Value || i.kind == NotationItemKind::Rest)
            out[{i.staff, i.voice, i.bar}] += scoreEventTicks(e, false);
        else if (i.kind == NotationItemKind::BarRest)
            out[{i.staff, i.voice, i.bar}] += barTicks;
    }
    return out;
}

// Every bar of a row is filled with its notes and rests, also after a
// voice's last note: the rest of that bar, written as score generation
// completes a voice, and a whole-bar rest in every later bar of the track,
// in each staff and in each voice where that voice sounds.
TEST_F(TrackPaneTest, EveryBarOfARowIsFilledWithItsNotesAndRests) {
    struct Note {
        float start, end;
        int pitch;
    };
    struct Case {
        const char* what;
        int numerator;
        int bpm;
        int bars;
        std::vector<Note> notes;
        int staves = 1;
    };
    const Case cases[] = {
        {"an eighth on the third beat of the first bar, 4/4 at 120", 4, 120, 4, {{1.0f, 1.25f, 72}}},
        {"a quarter on the second beat of the third bar, 3/4 at 99", 3, 99, 5,
         {{0.0f, 0.6f, 67}, {0.6f, 1.8f, 69}, {1.8f, 3.6f, 71}, {4.24f, 4.85f, 72}}},
        {"two voices, the lower ending first, 4/4 at 99", 4, 99, 4,
         {{0.0f, 2.42f, 60}, {0.0f, 0.6f, 72}, {0.6f, 1.2f, 74}, {1.2f, 2.42f, 76}, {2.42f, 3.03f, 77},
          {3.03f, 3.64f, 76}}},
        {"a piano's two staves, the lower ending first, 4/4 at 120",
         4,
         120,
         3,
         {{0.0f, 2.0f, 43}, {0.0f, 0.5f, 72}, {0.5f, 1.0f, 74}, {1.0f, 1.5f, 76}, {2.0f, 2.5f, 40}, {2.0f, 3.0f, 77},
          {3.0f, 4.0f, 79}},
         2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TearDown();
        SetUp();
        const double bar = 60.0 / k.bpm * k.numerator;
        TrackRecord& t = oneTrack(bar * k.bars + 0.01, bar);
        if (k.staves == 2) {
            useCatalogue();
            setInstrument(u"Piano");
        }
        showView();
        documentTiming().timeSignature = {k.bpm, k.numerator, 4};
        for (const Note& n : k.notes) addNote(n.start, n.end, n.pitch);
        const RhythmAnalysisInput input{t, documentTiming().timeSignature};
        getBarContainer().rebuild(input);
        recalculateRhythmForEdit({0.0f, static_cast<float>(bar * k.bars), 0x401}, input);
        ASSERT_EQ(t.barCount, static_cast<std::uint32_t>(k.bars));
        ASSERT_EQ(t.staffCount, k.staves);
        PaneShapes shapes;
        std::vector<NotationItem> items;
        drawRow(bar * k.bars + 0.01, 128, 0.0, shapes, items);
        const std::uint32_t barTicks = static_cast<std::uint32_t>(k.numerator) * 256;
        const auto filled = ticksPerBar(items, barTicks);
        for (int s = 0; s < k.staves; ++s)
            for (int v = 0; v < 4; ++v)
                for (std::uint32_t b = 0; b < t.barCount; ++b) {
                    if (v > 0 && voicesInBar(t, s, b) <= v) continue;
                    const auto found = filled.find({s, v, static_cast<int>(b)});
                    EXPECT_EQ(found == filled.end() ? 0u : found->second, barTicks)
                        << "staff " << s << " voice " << v << " bar " << b;
                }
    }
}

// A rest of one voice stands clear of the heads of the staff's other voices
// that sound beside it: an upper voice's rest above them, a lower voice's
// below, also a whole-bar rest, on either staff.
TEST_F(TrackPaneTest, RestsOfOneVoiceStandClearOfTheHeadsOfAnother) {
    struct Note {
        float start, end;
        int pitch;
        int voice;
        std::vector<NoteValueEntry> rests, values;
        int staff = 0;
        int entries = 1;
    };
    struct Case {
        const char* what;
        double barSeconds;
        std::vector<Note> notes;
        int staves = 1;
    };
    const Case cases[] = {
        {"an upper voice's rest beside a lower voice's C5",
         2.0,
         {{0.0f, 0.5f, 72, 1, {}, {value(5, 0)}},
          {0.5f, 0.75f, 76, 0, {value(5, 0)}, {value(4, 0)}},
          {0.75f, 2.0f, 79, 0, {}, {value(4, 0), value(6, 0)}}}},
        {"a lower voice's rests beside an upper voice's A4 and B4, bars of 2.42 s",
         2.4242,
         {{0.0f, 1.212f, 69, 0, {}, {value(6, 0)}},
          {0.606f, 1.212f, 65, 1, {value(5, 0)}, {value(5, 0)}},
          {1.212f, 2.424f, 71, 0, {}, {value(6, 0)}},
          {1.818f, 2.424f, 62, 1, {value(5, 0)}, {value(5, 0)}}}},
        {"an upper voice's whole-bar rest over a lower voice's high notes",
         2.0,
         {{0.0f, 2.0f, 72, 0, {}, {value(7, 0)}},
          {2.0f, 3.0f, 81, 1, {value(7, 0, 1)}, {value(6, 1)}},
          {3.0f, 4.0f, 79, 1, {}, {value(6, 1)}},
          {4.0f, 6.0f, 72, 0, {value(7, 1, 1)}, {value(7, 2)}}}},
        {"a lower voice's rest under an upper voice's chord below the staff",
         2.4242,
         {{0.0f, 1.212f, 60, 0, {}, {value(6, 0)}, 0, 3},
          {0.606f, 1.212f, 55, 1, {value(5, 0)}, {value(5, 0)}}}},
        {"an upper voice's rest on the lower staff",
         2.0,
         {{0.0f, 0.5f, 55, 1, {}, {value(5, 0)}, 1},
          {0.0f, 1.0f, 72, 0, {}, {value(6, 0)}},
          {0.5f, 1.0f, 52, 0, {value(5, 0)}, {value(5, 0)}, 1}},
         2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TearDown();
        SetUp();
        TrackRecord& t = oneTrack(8.0, k.barSeconds);
        t.staffCount = static_cast<std::uint8_t>(k.staves);
        showView();
        // The rests before a note stand their length at the document's
        // tempo before it: the tempo of the bars.
        documentTiming().timeSignature = {static_cast<std::int32_t>(std::lround(240.0 / k.barSeconds)), 4, 4};
        for (const Note& n : k.notes) {
            NoteRecord& r = addNote(n.start, n.end, n.pitch, n.entries);
            r.voice = static_cast<std::uint8_t>(n.voice);
            r.staff = static_cast<std::uint8_t>(n.staff);
            r.noteValueCount = 0;
            for (const NoteValueEntry& v : n.values) r.noteValues[r.noteValueCount++] = v;
            r.extraNoteValueCount = 0;
            for (const NoteValueEntry& v : n.rests) r.extraNoteValues[r.extraNoteValueCount++] = v;
        }
        PaneShapes shapes;
        std::vector<NotationItem> items;
        drawRow(8.0, 128, 0.0, shapes, items);
        std::vector<const PaneShape*> heads;
        for (const PaneShape& g : shapes)
            if (g.kind == ShapeKind::Glyph && isHeadGlyph(g.text)) heads.push_back(&g);
        int rests = 0;
        for (const NotationItem& i : items) {
            if (i.kind != NotationItemKind::Rest && i.kind != NotationItemKind::BarRest) continue;
            const RestGlyphOutline o = restGlyphOutline(i.kind == NotationItemKind::BarRest ? 7 : i.code);
            ++rests;
            for (const PaneShape* h : heads) {
                const bool across = h->x < i.x + o.width && i.x < h->x + kOverlayHeadWidth;
                const bool upDown = h->y - 4 < i.y + o.bottom && i.y + o.top < h->y + 4;
                EXPECT_FALSE(across && upDown) << "voice " << i.voice << " rest at (" << i.x << ", " << i.y
                                               << ") over a head at (" << h->x << ", " << h->y << ")";
            }
        }
        EXPECT_GT(rests, 0);
    }
}

TEST_F(TrackPaneTest, SelectedTracksOutOfViewGetArrowsThatGrowUnderThePointer) {
    oneTrack(8.0, 2.0);
    CXAddTrack(1, false, false);
    CXAddTrack(2, false, false);
    waveViewLayout().trackPaneHeight = 200;
    showView();
    trackDocument().trackSelected[2] = 1;
    PaintFrame f = beginWaveViewPaint(port.client);
    TrackPanePicture p = computeTrackPane(f);
    EXPECT_EQ(trackPaneState().offscreenTrackBelow, 2);
    EXPECT_EQ(trackPaneState().offscreenTrackAbove, -1);
    // Scrolled down past the first track, which is selected now.
    trackDocument().trackSelected[0] = 1;
    storeTrackRowsScrollPos(300);
    waveViewPointerState().hoverTrackArrow = 1;
    f = beginWaveViewPaint(port.client);
    p = computeTrackPane(f);
    EXPECT_EQ(trackPaneState().offscreenTrackAbove, 0);
    const int cx = waveViewLayout().timeAxisLeftMargin + 16;
    bool found = false;
    for (const PaneShape* s : find(p.shapes, ShapeKind::Triangle))
        if (s->points[0] == cx && s->points[1] == 5 + 24 + 8 - 4) {
            found = true;
            EXPECT_EQ(s->points[2], cx + 12);
            EXPECT_EQ(s->points[4], cx - 12);
        }
    EXPECT_TRUE(found);
}

TEST_F(TrackPaneTest, MeterColoursAndBars) {
    const struct {
        std::uint32_t level, colour;
    } colours[] = {
        {0, 0xFF0000},  {62, 0xFFFA00}, {63, 0xFFFF00}, {94, 0x08FF00}, {95, 0x00FF00},
        {191, 0x00FF00}, {192, 0x07FF00}, {223, 0xFFFF00}, {255, 0xFF0000},
    };
    for (const auto& c : colours) EXPECT_EQ(meterLevelColour(c.level), c.colour) << c.level;
    CaptureState& capture = captureState();
    capture.levelMeterLength = 4;
    capture.levelMeterHistory[0] = 0;
    capture.levelMeterHistory[1] = 255;
    capture.levelMeterHistory[2] = 100;
    capture.levelMeterHistory[3] = 1;
    const MeterPicture p = computeRecordingMeter(416, 256, 0);
    // No bar for a level of 0; full scale from 8 below the top to 8 above
    // the bottom.
    ASSERT_EQ(p.bars.size(), 3u);
    EXPECT_EQ(p.bars[0].left, 8 + 100);
    EXPECT_EQ(p.bars[0].width, 100);
    EXPECT_EQ(p.bars[0].top, 8);
    EXPECT_EQ(p.bars[0].top + p.bars[0].height, 256 - 8);
    EXPECT_EQ(p.bars[1].top, 8 + 155 * 240 / 255);
    EXPECT_GE(p.bars[2].height, 1);
}

TEST_F(TrackPaneTest, MeterHistoryLengthHintAndBufferedText) {
    // The harmonic-group engine's latency of 512 x 8 samples at 22050 Hz.
    EXPECT_NEAR(computeRecordingLatency(), 512.0 * 8.0 / 22050.0, 1e-6);
    EXPECT_EQ(meterHistoryLengthFor(computeRecordingLatency(), false), 63u);
    EXPECT_EQ(meterHistoryLengthFor(computeRecordingLatency(), true), 31u);
    EXPECT_EQ(meterHistoryLengthFor(0.001f, false), kLevelMeterCapacity);
    EXPECT_EQ(meterHistoryLengthFor(0.0f, false), kLevelMeterCapacity);
    EXPECT_EQ(meterHistoryLengthFor(100.0f, true), 1u);

    // Showing the meter sizes and clears the history.
    captureState().levelMeterHistory.fill(200);
    prepareRecordingMeter(1000);
    EXPECT_EQ(captureState().levelMeterLength, 63u);
    EXPECT_EQ(captureState().levelMeterHistory[62], 0u);
    EXPECT_EQ(captureState().levelMeterHistory[63], 200u);

    // The hint: after 6 s without a loud level while capturing.
    inputFeedState().captureActive = true;
    const auto hint = [](std::int64_t now) {
        for (const MeterText& t : computeRecordingMeter(400, 256, now).texts)
            if (t.text == "Having problems recording? Click here to adjust settings") return true;
        return false;
    };
    EXPECT_FALSE(hint(1600));
    EXPECT_TRUE(hint(1601));
    captureState().meterPeakTime = 1500;  // a loud level came
    EXPECT_FALSE(hint(1601));
    EXPECT_TRUE(hint(2101));
    recordingMeterState().hintDismissed = true;
    EXPECT_FALSE(hint(2101));

    // MIDI input: fewer than five late notes show the buffered latency.
    inputAssistantState().midiInputActive = true;
    trackAudioSettings().midiDriverLatency = 2.5;
    liveEchoState().lateNoteCount = 4;
    liveEchoState().lateNoteTime = 2000;
    std::vector<MeterText> texts = computeRecordingMeter(400, 256, 2100).texts;
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0].text, "Buffered 2.5s");
    EXPECT_EQ(texts[0].colour, 0x808080u);
    liveEchoState().lateNoteCount = 5;
    liveEchoState().lateNoteLatencySum = 5.0f;
    texts = computeRecordingMeter(400, 256, 2100).texts;
    EXPECT_EQ(texts[0].text, "Notes played late - Click and increase latency to at least 1.1s");
    EXPECT_EQ(texts[0].colour, 0xFF0000u);
    // Ten seconds after the last late note the latency shows again.
    texts = computeRecordingMeter(400, 256, 3000).texts;
    EXPECT_EQ(texts[0].text, "Buffered 2.5s");
}

}  // namespace
}  // namespace cx
