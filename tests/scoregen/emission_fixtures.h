// A score of a few staves whose work streams the emission writes, placed
// objects made by hand, and a staff reader that logs what it reads.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "common/app_settings.h"
#include "exchange/staff_reader.h"
#include "score/score_model.h"
#include "score/staff_record.h"
#include "scoregen/placement.h"
#include "scoregen/score_generation_state.h"
#include "scoregen/stream_emission.h"

namespace cx::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The staff reader's view of a stream: clefs, signatures, chords, rests,
// tuplets, slurs, ties and bars in order.
class LoggingReader : public CNVReader {
public:
    // One entry goes in per callback, in the order the base reader makes the calls, so tests can
    // compare the whole list at once.
    std::vector<std::string> log;
    using CNVReader::CNVReader;

    static std::string str(const CBeatCounter& v) {
        std::ostringstream out;
        out << v;
        return out.str();
    }
    // The entry is pushed before the base handler runs, so it shows the values as they arrived,
    // and anything the base handler logs through another callback comes after it.
    void OnEndOfBar(int style) override {
        log.push_back("bar " + std::to_string(style));
        CNVReader::OnEndOfBar(style);
    }
    // Only the shape reaches the log; a wrong step or octave has to be checked on the stream's
    // bytes.
    void OnClef(int shape, int step, int octave) override {
        log.push_back("clef " + std::to_string(shape));
        CNVReader::OnClef(shape, step, octave);
    }
    void OnKeySignature(int code) override {
        log.push_back("key " + std::to_string(code));
        CNVReader::OnKeySignature(code);
    }
    void OnTimeSignature(FileExporting::CTimeSig& ts, bool flag) override {
        log.push_back("time " + std::to_string(ts.numerator) + "/" + std::to_string(ts.denominator));
        CNVReader::OnTimeSignature(ts, flag);
    }
    void OnChord(ChordRecord& chord) override {
        log.push_back("chord v" + std::to_string(chord.voice) + " " + str(chord.duration) + " heads " +
                      std::to_string(chord.headCount));
        CNVReader::OnChord(chord);
    }
    void OnRest(RestRecord& rest) override {
        log.push_back("rest v" + std::to_string(rest.voice) + " " + str(rest.duration));
        CNVReader::OnRest(rest);
    }
    void OnTuplet(TupletRecord& t) override {
        log.push_back("tuplet " + str(t.ratio) + " " + str(t.span));
        CNVReader::OnTuplet(t);
    }
    // Slurs and ties are only logged; unlike the handlers above, these two do not pass the record
    // on to the base class.
    void OnSlur(SlurRecord& s) override { log.push_back("slur v" + std::to_string(s.voice) + " " + str(s.length)); }
    void OnGroupType2() override { log.push_back("tie"); }
};

// The staff's stream closed as a page would close it, read by the staff
// reader from its start to the system break with the time signature of
// each bar (4/4 when not given); every record is walked.
inline std::vector<std::string> readStaffBack(int s, const TimeSignatureQueue& bars = {}) {
    // The closing codes go onto a copy, so the work stream stays as the emission left it and can
    // be read back again.
    const auto used = workStaffStreams().bytes(s);
    Bytes b(used.begin(), used.end());
    b.push_back(kPageBreak);
    b.push_back(kEndOfScore);
    EXPECT_TRUE(isWellFormedStaffStream(b, kLatestScoreFileVersion));
    ScoreModel model;
    model.scoreFileVersion = kLatestScoreFileVersion;
    model.staffCount = s + 1;
    model.pageCount = 1;
    // Staff s keeps its own index in the model, so each staff before it needs a stream too. With s
    // = 1, staff 0 gets just a page break and an end of score, and staff 1 gets the copied bytes.
    for (int k = 0; k <= s; ++k) {
        const Bytes bytes = k == s ? b : Bytes{kPageBreak, kEndOfScore};
        model.staffStreams.assign(k, bytes);
        model.staves.staffTabTypes[static_cast<std::size_t>(k)] = k == 0 ? 0 : 5;
    }
    LoggingReader reader(model);
    reader.Reset(bars);
    reader.AttachAt(0, s);
    reader.Read(0);
    return reader.log;
}

// Tests lay symbols, heads and texts into ctx, call emit() once the objects are complete, and then
// check the result as raw bytes, as a reader's log or as symbol boxes. The output lives in shared
// state outside the fixture, so setup and teardown both clear it.
class EmissionTest : public ::testing::Test {
protected:
    static constexpr int kTop = 600;  // top line of the first staff, dots

    // A test that needs more staves calls setUpScore again, which starts over and drops objects
    // already placed in ctx.
    void SetUp() override { setUpScore(1); }
    void TearDown() override {
        resetScoreGenerationState();
        scoreModel().clear();
        workStaffStreams().freeAll();
        resetAppSettings();
    }

    // A score of that many staves on page 1, system 0 with one system staff
    // per staff.
    void setUpScore(int staves, int version = kLatestScoreFileVersion) {
        // The resets come first because the score fields set below would otherwise be cleared
        // again.
        resetScoreGenerationState();
        resetAppSettings();
        scoreModel().clear();
        workStaffStreams().freeAll();
        scoreModel().staffCount = staves + 1;
        scoreModel().pageCount = 1;
        scoreModel().currentPage = 1;
        scoreModel().scoreFileVersion = version;
        ctx = PlacementContext{};
        // Array indices start at 0 but staff numbers at 1, and staffCount is one more than the
        // staves laid. For two staves, staffCount is 3, the staff numbers are 1 and 2, and the top
        // lines lie at 600 and 750.
        for (int s = 0; s < staves; ++s) ctx.systemStaves[static_cast<std::size_t>(s)] = systemStaff(0, s + 1, kTop + 150 * s);
        ctx.systemStaffCount = staves;
    }

    static StaffGeometry systemStaff(int system, int staffNumber, int top) {
        StaffGeometry g;
        g.xLeft = 300;
        g.xRight = 2400;
        g.yTopLeft = static_cast<std::int16_t>(top);
        g.yBottomLeft = static_cast<std::int16_t>(top + 40);
        g.lineCount = 5;
        g.lineThickness = 1;
        g.systemNumber = static_cast<std::int16_t>(system);
        g.staffNumber = static_cast<std::int16_t>(staffNumber);
        g.xMiddle = 1350;
        g.yMiddle = g.yTopRight = g.yTopLeft;
        g.measuredSpacing = 10.0;
        return g;
    }

    // The staff index starts at 0, and top and bottom are staff positions that grow downwards, not
    // dots. Use the returned reference before adding another symbol, since growing the list may
    // move its elements.
    PlacedSymbol& symbol(int type, std::uint32_t value, int left, int right, int staff = 0, int top = 4,
                         int bottom = 12) {
        PlacedSymbol s;
        s.type = static_cast<std::int16_t>(type);
        s.value = value;
        s.leftX = static_cast<std::int16_t>(left);
        s.rightX = static_cast<std::int16_t>(right);
        s.staff = static_cast<std::int16_t>(staff);
        s.topPosition = static_cast<std::int16_t>(top);
        s.bottomPosition = static_cast<std::int16_t>(bottom);
        s.lineY = static_cast<std::int16_t>(kTop + 150 * staff);
        s.lineSpacing = 10;
        ctx.symbols.push_back(s);
        return ctx.symbols.back();
    }
    // The numerator takes positions 4 to 8 and the denominator 8 to 12, so a pair fills the
    // default height of symbol(). A digit 4 gets type 36.
    PlacedSymbol& digit(int d, bool numerator, int left, int staff = 0) {
        return symbol(32 + d, 0, left, left + 1, staff, numerator ? 4 : 8, numerator ? 8 : 12);
    }

    // A head as the column placement makes it: 13 dots wide, its top from
    // the staff position.
    PlacedNote& head(int left, int position, int code, int voice = 0, bool stemDown = false, int staff = 0) {
        PlacedNote n;
        n.leftX = static_cast<std::int16_t>(left);
        n.rightX = static_cast<std::int16_t>(left + 13);
        n.voice = static_cast<std::int16_t>(voice);
        // Head positions grow upwards, 5 dots or half a space each. Position 16 on staff 0 gives a
        // top of 600 + 3 * 5 = 615 and a bottom of 625, centred on the middle line at 620;
        // position 20 centres on the top line and 12 on the bottom one.
        n.topY = static_cast<std::int16_t>(kTop + 150 * staff + (19 - position) * 5);
        n.bottomY = static_cast<std::int16_t>(n.topY + 10);
        n.position = static_cast<std::int16_t>(position);
        n.valueCode = code;
        n.staff = static_cast<std::int16_t>(staff);
        n.stemDown = stemDown ? 1 : 0;
        n.lineSpacing = 10;
        ctx.notes.push_back(n);
        return ctx.notes.back();
    }
    // The attachment copies the head's box as it is now, so move the head before attaching. The
    // entry goes in at attachmentCount, which must still be within the array.
    static void attach(PlacedNote& n, int code, std::int32_t index) {
        n.attachments[static_cast<std::size_t>(n.attachmentCount++)] = Attachment{n.leftX, n.rightX, n.topY, n.bottomY,
                                                                                  static_cast<std::int16_t>(code), index};
    }
    // Only the horizontal edges come from the symbol, whose vertical extent is in staff positions
    // rather than dots; both vertical edges are 0.
    static void attach(PlacedSymbol& s, int code, std::int32_t index) {
        s.attachments[static_cast<std::size_t>(s.attachmentCount++)] = Attachment{s.leftX, s.rightX, 0, 0,
                                                                                  static_cast<std::int16_t>(code), index};
    }
    // The string must fit in p.text, as the copy goes by its length alone. The result is an index,
    // which stays good when more texts are added.
    std::int32_t text(const std::u16string& t, int kind, int left, int top, int right, int bottom) {
        PlacedText p;
        std::copy(t.begin(), t.end(), p.text.begin());
        p.kind = static_cast<std::int16_t>(kind);
        p.left = static_cast<std::int16_t>(left);
        p.top = static_cast<std::int16_t>(top);
        p.right = static_cast<std::int16_t>(right);
        p.bottom = static_cast<std::int16_t>(bottom);
        p.referenceY = static_cast<std::int16_t>(bottom);
        ctx.texts.push_back(p);
        return static_cast<std::int32_t>(ctx.texts.size() - 1);
    }

    bool emit() { return emitStaffStreams(ctx, scoreModel(), 0, ctx.systemStaffCount); }

    static Bytes stream(int s) {
        const auto b = workStaffStreams().bytes(s);
        return Bytes(b.begin(), b.end());
    }
    // The system-start record of a staff whose top line lies at top.
    static Bytes systemStart(int top) {
        // The multiplication comes first because integer division truncates: a top of 600 gives
        // 254, and 750 gives 317, stored low byte first as 0x3D, 0x01. The x value assumes the
        // left edge of 300 set in systemStaff().
        const int x = 300 * 127 / 300, y = top * 127 / 300;
        return {0x87, 4, 0, static_cast<std::uint8_t>(x & 0xFF), static_cast<std::uint8_t>(x >> 8),
                static_cast<std::uint8_t>(y & 0xFF), static_cast<std::uint8_t>(y >> 8)};
    }
    // The records written for a staff between its system-start record and
    // the closing 0x80.
    static Bytes body(int s) {
        // Eight bytes are the seven of the system-start record plus the closing 0x80, so a staff
        // with nothing else written gives an empty body.
        Bytes b = stream(s);
        EXPECT_GE(b.size(), 8u);
        EXPECT_EQ(b.back(), 0x80);
        return Bytes(b.begin() + 7, b.end() - 1);
    }
    // Boxes come from the shared generation state, not from ctx, so read them before the next
    // setUpScore().
    static const SymbolBox& box(int i) { return scoreGenerationState().symbolBoxes.box(i); }
    static int boxCount() { return scoreGenerationState().symbolBoxes.count(); }

    static std::vector<std::string> readBack(int s, const TimeSignatureQueue& bars = {}) {
        return readStaffBack(s, bars);
    }

    // The input of emit(); only the first systemStaffCount entries of systemStaves are filled.
    PlacementContext ctx;
};

}  // namespace cx::test
