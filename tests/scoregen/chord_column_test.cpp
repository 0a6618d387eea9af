// Chord columns: the notes of one event placed as heads with their staff
// positions, accidentals and attachments, the room the voice moves on by,
// and a bar of a track that goes from its note values to a staff stream.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "scoregen/chord_column.h"

#include "score/pitch_spelling.h"
#include "scoregen/staff_emitter.h"
#include "tests/scoregen/emission_fixtures.h"
#include "tests/scoregen/scoregen_fixtures.h"

namespace cx {
namespace {

using test::Bytes;

class ChordColumnTest : public test::TrackNotesTest {
protected:
    void SetUp() override {
        TrackNotesTest::SetUp();
        scoreModel().clear();
        scoreModel().scoreFileVersion = kLatestScoreFileVersion;
        staff.xLeft = 300;
        staff.xRight = 2400;
        staff.yTopLeft = 600;
        staff.yBottomLeft = 640;
        staff.lineCount = 5;
        staff.staffNumber = 1;
        where.context = &ctx;
        where.staff = &staff;
        where.systemLeftDots = 0.0;
        where.staffHeightMm = 8.0;  // one layout unit is one millimetre
    }
    void TearDown() override {
        scoreModel().clear();
        workStaffStreams().freeAll();
        TrackNotesTest::TearDown();
    }

    // A chord of notes starting together (one note for one pitch) with the
    // value entry; returns the first note's index.
    static std::uint32_t event(const std::vector<int>& pitches, int code, int dots = 0, int beam = 0,
                               int stem = 0) {
        std::uint32_t first = track().noteCount;
        for (int p : pitches) {
            const std::uint32_t i = addNote({p});
            NoteRecord& n = track().notes[i];
            n.start = n.soundStart = static_cast<float>(first);
            n.chordId = pitches.size() > 1 ? static_cast<float>(first) : -1.0f;
            // The further notes continue the chord, as the analysis marks them.
            if (i != first) n.extraNoteValueCount = -1;
            NoteValueEntry& e = n.noteValues[0];
            e.valueCode = static_cast<std::uint8_t>(code);
            e.dots = static_cast<std::uint8_t>(dots);
            e.beamOrBars = static_cast<std::uint32_t>(beam);
            e.displayFlag = static_cast<std::uint32_t>(stem);
        }
        return first;
    }
    std::uint8_t place(std::uint32_t note, double columnX = 10.0, std::uint32_t entry = 0) {
        return placeVoiceColumn(where, trackRecord(where.track), voice, columnX, columnEnd, note, entry, accidentals);
    }

    StaffGeometry staff;
    PlacementContext ctx;
    ColumnPlacement where;
    VoiceColumnState voice;
    double columnEnd = 0.0;
    std::array<int, 32> accidentals{};
};

TEST_F(ChordColumnTest, ColumnWidthAndTheRoomAfterIt) {
    struct Case {
        const char* name;
        std::vector<int> pitches;
        int code, dots, beam, stem;
        bool tiedOn;    // the note goes on in a second value
        bool last;      // no later note in the voice
        double width;   // of the column, which starts at 12
        double voiceX;  // where the voice goes on
    } cases[] = {
        {"a C-D dyad makes room for its second", {60, 62}, 5, 0, 0, 0, false, false, 5.55, 12 + 5.55 + 2},
        {"a C-E dyad does not", {60, 64}, 5, 0, 0, 0, false, false, 3.25, 12 + 3.25 + 2},
        {"a dotted quarter: its spacing outruns its dot", {60}, 5, 1, 0, 0, false, false, 3.25, 12 + 3.25 + 3},
        {"an unbeamed eighth gets room for its flag", {60}, 4, 0, 0, 0, false, false, 3.25, 12 + 3.25 + 2},
        {"a beamed eighth does not", {60}, 4, 0, 2, 0, false, false, 3.25, 12 + 3.25 + 1},
        {"nor one with its stem flag", {60}, 4, 0, 0, 1, false, false, 3.25, 12 + 3.25 + 1},
        {"a note tied on to its next value", {60}, 5, 0, 0, 0, true, false, 3.25, 12 + 3.25 + 5},
        {"the last note of the voice", {60}, 5, 0, 0, 0, false, true, 3.25, 12 + 3.25 + 2 + 3},
    };
    where.context = nullptr;  // measuring only
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll();
        setTrackCount(1);
        const std::uint32_t note = event(c.pitches, c.code, c.dots, c.beam, c.stem);
        if (c.tiedOn) {
            NoteRecord& n = track().notes[note];
            n.noteValues[1] = n.noteValues[0];
            n.noteValueCount = 2;
        }
        if (!c.last) event({67}, 5);
        voice = {};
        ASSERT_EQ(place(note), 1);
        EXPECT_DOUBLE_EQ(columnEnd, 12 + c.width);
        EXPECT_DOUBLE_EQ(voice.symbolEnd, 12 + c.width);
        EXPECT_DOUBLE_EQ(voice.x, c.voiceX);
    }
    // A voice already past the column starts it where it stands.
    voice = {};
    voice.x = 30.0;
    event({60}, 5);
    place(0);
    EXPECT_DOUBLE_EQ(columnEnd, 33.25);
}

// A chord takes the following notes of its id that continue it, and writes
// all its heads into the voice of the event. Notes with values of their own
// are placed by their own voices even when they carry the same id, as every
// note does before chords are grouped (100, a fresh record's id).
TEST_F(ChordColumnTest, AChordTakesOnlyTheNotesThatContinueIt) {
    event({60, 64, 67}, 5);
    track().notes[1].voice = 1;  // a continuing head filed under another voice
    // A note of voice 1 that sounds with the chord but has its own values.
    const std::uint32_t other = event({72}, 5);
    track().notes[other].voice = 1;
    track().notes[other].start = track().notes[0].start;
    for (std::uint32_t i = 0; i < track().noteCount; ++i) track().notes[i].chordId = 100.0f;

    EXPECT_EQ(chordMembers(track(), 0, false), (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(chordMembers(track(), other, false), (std::vector<std::uint32_t>{other}));
    ASSERT_EQ(place(0), 1);
    ASSERT_EQ(ctx.notes.size(), 3u);
    for (const PlacedNote& p : ctx.notes) EXPECT_EQ(p.voice, 0);
}

TEST_F(ChordColumnTest, HeadsTheirPositionsAccidentalsAndTuplets) {
    event({60, 64}, 5);  // C4 E4
    event({61}, 4);      // C sharp
    event({61}, 4);      // and again in the bar
    event({60}, 4);      // C natural
    event({66}, 4);      // F sharp where the bar holds F double sharp
    const std::uint32_t triplet = event({72, 76}, 4);
    for (std::uint32_t i : {triplet, triplet + 1}) {
        NoteValueEntry& e = track().notes[i].noteValues[0];
        e.tupletNormal = 2;
        e.tupletActual = 3;
        e.tupletUnitCode = 4;
    }
    event({79}, 7);  // a whole note
    accidentals[13] = 2;
    for (std::uint32_t note : {0u, 2u, 3u, 4u, 5u, 6u, 8u}) ASSERT_EQ(place(note, 10.0 + 10.0 * note), 1) << note;

    ASSERT_EQ(ctx.notes.size(), 9u);
    const PlacedNote& c4 = ctx.notes[0];
    EXPECT_EQ(c4.leftX, 141);  // 12 mm
    EXPECT_EQ(c4.rightX, 141 + 13);
    EXPECT_EQ(c4.position, 10);
    EXPECT_EQ(c4.topY, 600 + 45);
    EXPECT_EQ(c4.bottomY, 600 + 55);
    EXPECT_EQ(c4.lineSpacing, 10);
    EXPECT_EQ(c4.valueCode, 5);
    EXPECT_EQ(c4.state, 0);
    EXPECT_EQ(c4.attachmentCount, 0);
    EXPECT_EQ(ctx.notes[1].position, 12);
    EXPECT_EQ(ctx.notes[1].leftX, c4.leftX);

    struct Expect {
        std::size_t head;
        std::vector<int> codes;
    } expected[] = {{2, {129}}, {3, {}}, {4, {128}}, {5, {133}}, {6, {}}, {7, {192}}, {8, {}}};
    for (const Expect& e : expected) {
        const PlacedNote& h = ctx.notes[e.head];
        std::vector<int> codes;
        for (int a = 0; a < h.attachmentCount; ++a) codes.push_back(h.attachments[static_cast<std::size_t>(a)].code);
        EXPECT_EQ(codes, e.codes) << "head " << e.head;
    }
    EXPECT_EQ(ctx.notes[7].attachments[0].index, 4 * 65536 + 3 * 256 + 2);  // the chord's last head
    EXPECT_EQ(accidentals[10], 0);
    EXPECT_EQ(accidentals[13], 1);
    const PlacedNote& whole = ctx.notes[8];
    EXPECT_EQ(whole.rightX - whole.leftX, 16);  // 5/3 of the spacing
    EXPECT_EQ(whole.position, 21);

    // Written a tone higher, C is placed as D.
    where.transposition = 2;
    place(4, 100.0);
    EXPECT_EQ(ctx.notes.back().position, 11);
}

// The heads' positions and accidental codes of what was placed, in order.
std::vector<std::pair<int, int>> headsOf(const PlacementContext& ctx) {
    std::vector<std::pair<int, int>> heads;
    for (const PlacedNote& p : ctx.notes) heads.emplace_back(p.position, p.attachmentCount > 0 ? p.attachments[0].code : 0);
    return heads;
}

TEST_F(ChordColumnTest, ChordsAreSpelledAsThirdsOverTheirRootAcrossTheStaffsVoices) {
    using Heads = std::vector<std::pair<int, int>>;
    // One flat (B flat in the signature, treble clef): E major is E G-sharp
    // B, not E A-flat B.
    where.key = -1;
    fillKeySignatureAccidentals(accidentals, false, 1, 1);
    event({64, 68, 71}, 5);
    ASSERT_EQ(place(0), 1);
    EXPECT_EQ(headsOf(ctx), (Heads{{12, 0}, {14, 129}, {16, 128}}));  // B needs its natural

    // F sharp major with its lower notes in a second voice that starts with
    // it: A sharp, not B flat, in both voices' columns.
    resetAll();
    setTrackCount(1);
    ctx = {};
    fillKeySignatureAccidentals(accidentals, false, 1, 1);
    event({73}, 5);
    const std::uint32_t lower = event({66, 70}, 5);
    track().notes[lower].voice = track().notes[lower + 1].voice = 1;
    track().notes[lower].start = track().notes[lower + 1].start = track().notes[0].start;
    ASSERT_EQ(place(0), 1);
    ASSERT_EQ(place(lower), 1);
    EXPECT_EQ(headsOf(ctx), (Heads{{17, 129}, {13, 129}, {15, 129}}));

    // Five sharps: D sharp major keeps F double sharp, the leading note of
    // G sharp minor; G major is G B D (naturals), not F double sharp B D.
    resetAll();
    setTrackCount(1);
    ctx = {};
    where.key = 5;
    accidentals.fill(0);
    fillKeySignatureAccidentals(accidentals, true, 5, 1);
    event({63, 67, 70}, 5);
    const std::uint32_t gMajor = event({67, 71, 74}, 5);
    ASSERT_EQ(place(0), 1);
    ASSERT_EQ(place(gMajor, 30.0), 1);
    EXPECT_EQ(headsOf(ctx), (Heads{{11, 0}, {13, 131}, {15, 0}, {14, 128}, {16, 0}, {18, 128}}));
}

TEST_F(ChordColumnTest, APageFullOfHeadsTakesNoMore) {
    event({60, 64}, 5);
    ctx.notes.resize(kMaxPlacedNotes - 1);
    voice.x = 5.0;
    EXPECT_EQ(place(0), 0);
    EXPECT_EQ(ctx.notes.size(), static_cast<std::size_t>(kMaxPlacedNotes - 1));
    EXPECT_DOUBLE_EQ(voice.x, 5.0);
}

// Owned symbol bytes of a value entry, as a Rescore reads them.
void giveBytes(NoteValueEntry& e, const Bytes& bytes) {
    e.symbolBytes = static_cast<std::uint8_t*>(std::malloc(bytes.size()));
    std::memcpy(e.symbolBytes, bytes.data(), bytes.size());
    e.symbolByteCount = static_cast<std::uint32_t>(bytes.size());
}

TEST_F(ChordColumnTest, ARescoreTakesHeadsSlursTextsAndWedgesFromTheRecords) {
    where.rescore = true;
    const std::uint32_t a = event({60}, 5);
    const std::uint32_t b = event({60}, 5);
    event({60}, 5);
    // Event a: a sharp on the middle line, articulation 3, marks 0 and 2;
    // a slur to the end of the next quarter; "ff" 4 mm right and 2 mm under
    // the middle; a crescendo 3 mm long, 2 mm open.
    giveBytes(track().notes[a].noteValues[0],
              {0x8E, 32, 0, 0x11, 0x82,                              // line over 32 128ths
               0x4F, 6, 0, 4, 0x82, 'f', 0, 'f', 0,                  // text, subtype 9
               0x97, 7, 0, 0, 0, 0, 3, 0, 0, 2,                      // crescendo, 3 mm long
               0x0C, 0x14, 0x60, 0x05, 0x00, 0x50});                 // quarter, head (2 << 5) | 16
    giveBytes(track().notes[b].noteValues[0], {0x0C, 0x14, 0, 0, 0x20, 0x10});
    ASSERT_EQ(place(a), 1);
    ASSERT_EQ(place(b, 20.0), 1);

    ASSERT_EQ(ctx.notes.size(), 2u);
    const PlacedNote& h = ctx.notes[0];
    std::vector<int> codes;
    for (int i = 0; i < h.attachmentCount; ++i) codes.push_back(h.attachments[static_cast<std::size_t>(i)].code);
    EXPECT_EQ(codes, (std::vector<int>{129, 147, 152, 155, 162, 160, 25}));
    EXPECT_EQ(h.position, 16);
    EXPECT_EQ(ctx.notes[1].stemDown, 1);
    EXPECT_EQ(ctx.notes[1].attachmentCount, 1);
    EXPECT_EQ(ctx.notes[1].attachments[0].code, 167);

    ASSERT_EQ(ctx.texts.size(), 1u);
    const PlacedText& ff = ctx.texts[0];
    EXPECT_EQ(ff.text[0], u'f');
    EXPECT_EQ(ff.kind, 19);
    // The records' millimetres become dots that the stream emission, which
    // truncates dots to millimetres, writes back as the same millimetres.
    EXPECT_EQ(dotsToMillimetres(ff.left - h.leftX), 4);
    EXPECT_EQ(dotsToMillimetres(620 - ff.referenceY), -2);
    EXPECT_EQ(ff.top, ff.referenceY - 23);
    ASSERT_EQ(ctx.hairpins.size(), 1u);
    EXPECT_EQ(ctx.hairpins[0].startX, h.leftX);
    EXPECT_EQ(dotsToMillimetres(ctx.hairpins[0].endX - ctx.hairpins[0].startX), 3);
    EXPECT_EQ(dotsToMillimetres(ctx.hairpins[0].opening), 2);
    ASSERT_EQ(ctx.slurs.size(), 1u);
    EXPECT_EQ(ctx.slurs[0].byte3, 0x11);
    EXPECT_EQ(ctx.slurs[0].byte4, 0x82);
    // The page drawing runs a slur from its box's left and top to its right
    // and bottom: here from over the middle of the first note, clear of its
    // stem (up, on the slur's side), to just over the middle of the last
    // note (stem down).
    const PlacedSlur& slur = ctx.slurs[0];
    const PlacedNote& last = ctx.notes[1];
    EXPECT_EQ(slur.leftX, (h.leftX + h.rightX) / 2);
    EXPECT_LT(slur.topY, h.topY - 3 * h.lineSpacing);
    EXPECT_EQ(slur.rightX, (last.leftX + last.rightX) / 2);
    EXPECT_EQ(slur.bottomY, last.topY - 6);
}

class TrackToStreamTest : public ChordColumnTest {};

TEST_F(TrackToStreamTest, ABarOfATrackBecomesItsStaffStream) {
    // 3/4: a quarter C5, two beamed eighths D5 E5, a quarter chord G4 B4 D5.
    const std::uint32_t notes[] = {event({72}, 5), event({74}, 4, 0, 1), event({76}, 4, 0, 2),
                                   event({67, 71, 74}, 5)};
    scoreModel().staffCount = 2;
    scoreModel().pageCount = 1;
    scoreModel().currentPage = 1;
    ctx.systemStaves[0] = staff;
    ctx.systemStaffCount = 1;
    auto symbol = [&](int type, int left, int top) {
        PlacedSymbol s;
        s.type = static_cast<std::int16_t>(type);
        s.leftX = static_cast<std::int16_t>(left);
        s.rightX = static_cast<std::int16_t>(left + 20);
        s.topPosition = static_cast<std::int16_t>(top);
        s.bottomPosition = static_cast<std::int16_t>(top + 4);
        ctx.symbols.push_back(s);
    };
    symbol(2, 310, 4);        // treble clef
    symbol(32 + 3, 340, 4);   // 3
    symbol(32 + 4, 340, 8);   // over 4
    voice.x = 35.0;           // 413 dots
    double x = 0.0;
    for (std::uint32_t n : notes) {
        ASSERT_EQ(place(n, x), 1);
        x = columnEnd;
    }
    symbol(48, static_cast<int>(voice.x * 300 / 25.4), 4);
    ASSERT_TRUE(emitStaffStreams(ctx, scoreModel(), 0, 1));

    const Bytes expected = test::concat({{0x09, 0x00, 0x1B, 0x05},
                                         {0x0C, 0x14, 0, 0, 0x00, 0x11},
                                         {0x0C, 0x10, 0, 0, 0xC0, 0x12},
                                         {0x0C, 0x10, 0, 0, 0x40, 0x13},
                                         {0x1C, 0x14, 0, 0, 0x00, 0x0E, 0x10, 0x12},
                                         {0x00, 0x03, 0x80}});
    const auto b = workStaffStreams().bytes(1);
    ASSERT_GT(b.size(), 8u);
    EXPECT_EQ(Bytes(b.begin() + 7, b.end() - 1), expected);
    const TimeSignatureQueue bar{FileExporting::CTimeSig(3, 4)};
    EXPECT_EQ(test::readStaffBack(1, bar),
              (std::vector<std::string>{"clef 1", "time 3/4", "chord v0 1/4 heads 1", "chord v0 1/8 heads 1",
                                        "chord v0 1/8 heads 1", "chord v0 1/4 heads 3", "bar 0"}));
}

}  // namespace
}  // namespace cx
