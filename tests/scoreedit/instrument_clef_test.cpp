// A staff that takes a new instrument takes the instrument's clef: clefs the
// instrument is not written in become its first clef and the notes keep
// their sound; clefs it is written in, two-staff instruments, instruments
// without clefs and tablature staves stay as they are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scoreedit/staff_list.h"
#include "score/instrument_catalogue.h"
#include "score/pitch_spelling.h"
#include "score/score_model.h"
#include "score/staff_record.h"
#include "tests/support/recording_ui_bridge.h"

namespace cx {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes clef(int type, int octave = 0) { return {makeClefByte0(type), static_cast<std::uint8_t>(octave)}; }
// A quarter note of one head at the staff position.
Bytes note(int position) { return {0x0C, 0x14, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(position)}; }
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

CatalogueInstrument writtenIn(std::initializer_list<CatalogueClef> clefs) {
    CatalogueInstrument found;
    for (const CatalogueClef& c : clefs) found.clefs[found.clefCount++] = c;
    return found;
}

// The catalogue's clef kinds: the clef type + 1; 12 treble and bass.
constexpr std::uint8_t kTrebleKind = 2, kAltoKind = 5, kTenorKind = 6, kBassKind = 8, kTwoStaffKind = 12;

struct Clef {
    int type;
    int octave;
    bool operator==(const Clef&) const = default;
};

class InstrumentClef : public ::testing::Test {
protected:
    void SetUp() override {
        model.clear();
        model.staffCount = 2;
        model.pageCount = 1;
        model.staves.staffTabTypes[1] = 5;
        // A name without a transposition: the walk reads the staff's own.
        model.staves.staffNames[1] = u"Staff";
        ASSERT_TRUE(model.staffStreams.assign(0, Bytes{0x88, 0x90}));
    }

    std::vector<Clef> clefs() const {
        std::vector<Clef> out;
        for (RecordWalker w(model.stream(1), model.scoreFileVersion); !w.atEnd(); w.next())
            if (recordKind(w.record()) == SymbolKind::Clef) out.push_back({clefType(w.record()), clefOctave(w.record())});
        return out;
    }

    // The pitches the notes sound under the clefs in force.
    std::vector<int> sounding() const {
        std::vector<int> out;
        int type = kClefTreble, octave = 0;
        for (RecordWalker w(model.stream(1), model.scoreFileVersion); !w.atEnd(); w.next()) {
            const std::uint8_t* r = w.record();
            if (recordKind(r) == SymbolKind::Clef) {
                type = clefType(r);
                octave = clefOctave(r);
            } else if (recordKind(r) == SymbolKind::Chord) {
                for (int h = 0; h < chordHeadCount(r); ++h) out.push_back(staffPositionPitch(chordHeadPosition(r, h), type, octave));
            }
        }
        return out;
    }

    test::RecordingUiBridge bridge;
    ScoreModel model;
};

TEST_F(InstrumentClef, ClefsTheInstrumentIsNotWrittenInBecomeItsFirstAndTheNotesKeepTheirSound) {
    struct Case {
        const char* what;
        Bytes staff;
        CatalogueInstrument instrument;
        bool tablature;
        std::vector<Clef> after;
    };
    // C4 E4 G4 in the treble clef; the same in the bass clef a bar later.
    const Bytes treble = concat({clef(kClefTreble), note(10), note(12), note(14)});
    const Bytes thenBass = concat({{0x00}, clef(kClefBass), note(22), note(24), note(26)});
    const Bytes end = {0x80, 0x88, 0x90};
    const std::vector<Case> cases = {
        {"cello on a treble staff", concat({treble, end}), writtenIn({{kBassKind, 0}, {kTenorKind, 0}}), false,
         {{kClefBass, 0}}},
        {"cello on a tenor staff", concat({clef(kClefTenor), note(14), end}),
         writtenIn({{kBassKind, 0}, {kTenorKind, 0}}), false, {{kClefTenor, 0}}},
        {"violin on treble then bass", concat({treble, thenBass, end}), writtenIn({{kTrebleKind, 0}}), false,
         {{kClefTreble, 0}, {kClefTreble, 0}}},
        {"viola on treble then bass", concat({treble, thenBass, end}), writtenIn({{kAltoKind, 0}}), false,
         {{kClefAlto, 0}, {kClefAlto, 0}}},
        {"guitar, treble with 8 below", concat({treble, end}), writtenIn({{kTrebleKind, 1}}), false,
         {{kClefTreble, 1}}},
        {"piano, two staves", concat({clef(kClefBass), note(22), end}), writtenIn({{kTwoStaffKind, 0}}), false,
         {{kClefBass, 0}}},
        {"no clefs in the catalogue", concat({clef(kClefBass), note(22), end}), writtenIn({}), false,
         {{kClefBass, 0}}},
        {"tablature staff", concat({clef(kClefBass), note(22), end}), writtenIn({{kTrebleKind, 0}}), true,
         {{kClefBass, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(model.staffStreams.assign(1, c.staff));
        model.staves.staffTabFlags[1] = c.tablature ? 1 : 0;
        const std::vector<Clef> before = clefs();
        const std::vector<int> sound = sounding();
        const Bytes bytes(model.stream(1).begin(), model.stream(1).end());
        const bool changed = takeInstrumentClefs(model, 1, c.instrument);
        EXPECT_EQ(clefs(), c.after);
        EXPECT_EQ(changed, c.after != before);
        EXPECT_EQ(sounding(), sound);
        if (!changed) EXPECT_EQ(Bytes(model.stream(1).begin(), model.stream(1).end()), bytes);
    }
}

TEST_F(InstrumentClef, AHiddenClefStaysHidden) {
    Bytes staff = concat({clef(kClefBass), note(22), {0x80, 0x88, 0x90}});
    staff[1] |= 0x08;
    ASSERT_TRUE(model.staffStreams.assign(1, staff));
    EXPECT_TRUE(takeInstrumentClefs(model, 1, writtenIn({{kTrebleKind, 0}})));
    const std::uint8_t* r = model.stream(1).data();
    EXPECT_EQ(clefType(r), kClefTreble);
    EXPECT_TRUE(clefHidden(r));
}

}  // namespace
}  // namespace cx
