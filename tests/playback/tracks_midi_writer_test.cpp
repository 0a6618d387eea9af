#include "playback/tracks_midi_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "common/app_state.h"
#include "common/data_folders.h"
#include "common/ui_state.h"
#include "engine/groups/harmonic_group.h"
#include "playback/note_velocity.h"
#include "playback/score_midi_writer.h"
#include "playback/tracks_midi_writer_notes.h"
#include "score/instrument_catalogue.h"
#include "tests/playback/mido_reader.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "trackdoc/midi_file_reader.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/project_document.h"
#include "trackdoc/track_store.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using namespace test;
using Bytes = std::vector<std::uint8_t>;

Bytes readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool contains(const Bytes& haystack, const Bytes& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// One event of a written file, as a plain reader of the format sees it.
struct RawEvent {
    long long tick = 0;
    Bytes bytes;  // status and data (meta: FF, type, data)
};

// The events of every track chunk of a file that uses no running status.
std::vector<std::vector<RawEvent>> rawTracks(const Bytes& b) {
    std::vector<std::vector<RawEvent>> tracks;
    std::size_t at = 14;
    auto varLen = [&](std::size_t& p) {
        std::uint32_t v = 0;
        while (p < b.size()) {
            const std::uint8_t c = b[p++];
            v = v << 7 | (c & 0x7F);
            if (!(c & 0x80)) break;
        }
        return v;
    };
    while (at + 8 <= b.size()) {
        const std::size_t length = static_cast<std::size_t>(b[at + 4]) << 24 | b[at + 5] << 16 | b[at + 6] << 8 | b[at + 7];
        std::size_t p = at + 8;
        const std::size_t end = std::min(p + length, b.size());
        std::vector<RawEvent> events;
        long long tick = 0;
        while (p < end) {
            tick += varLen(p);
            RawEvent e;
            e.tick = tick;
            const std::uint8_t status = b[p++];
            e.bytes.push_back(status);
            std::size_t n = 0;
            if (status == 0xFF) {
                e.bytes.push_back(b[p++]);
                n = varLen(p);
            } else if (status == 0xF0) {
                n = varLen(p);
            } else {
                n = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
            }
            e.bytes.insert(e.bytes.end(), b.begin() + static_cast<long>(p), b.begin() + static_cast<long>(p + n));
            p += n;
            events.push_back(e);
        }
        tracks.push_back(events);
        at = end;
    }
    return tracks;
}

// Loudness levels that give velocity 127 (the reference level) and 64 (a
// hair less than 10 dB below it, so that whole-number level sums do not fall
// just under the rounding edge).
constexpr float kFullLevel = 262144.0f;
constexpr float kHalfLevel = 26220.0f;
// The same two as per-block levels of a chord entry without a harmonic
// group, whose level sum runs over its blocks at up to 255 a block.
constexpr float kFullBlockLevel = 255.0f;
constexpr float kHalfBlockLevel = 26.2f;

class EscapeKey : public UiStateProvider {
public:
    bool isKeyDown(int) override { return true; }
    bool isEscapePressed() override { return true; }
    void setCursor(CursorShape) override {}
    void beep() override {}
    void setStatusBarText(const std::string&) override {}
};

class TracksMidiWriter : public ::testing::Test {
protected:
    // 64 blocks a second: at 120 quarter notes a minute a block is 8 ticks.
    static constexpr double kBlock = 1.0 / 64.0;

    void SetUp() override {
        resetAll();
        appState().dataFolder = dataDir();
        ASSERT_TRUE(loadInstrumentNameTexts());
    }
    void TearDown() override { resetAll(); }
    static void resetAll() {
        resetTrackDocument();
        resetTracksMidiServices();
        resetDocumentTiming();
        resetScoreMidiState();
        resetInputFeedState();
        resetProjectDocument();
        resetInstrumentCatalogue();
        resetAppState();
        setUiStateProvider(nullptr);
    }

    void requireMido() {
        std::string why;
        if (!midoAvailable(&why)) GTEST_SKIP() << why;
    }

    static std::uint32_t addTrack(const std::u16string& name, double seconds = 10.0) {
        TrackDocumentState& d = trackDocument();
        const std::uint32_t i = d.trackCount++;
        TrackRecord& t = trackRecord(i);
        std::memset(static_cast<void*>(&t), 0, sizeof t);
        std::copy(name.begin(), name.end(), t.instrumentName);
        t.blockDuration = kBlock;
        t.blockCount = static_cast<std::uint32_t>(seconds / kBlock);
        t.tempFileNumber = kNoTempFiles;
        t.staffCount = 1;
        return i;
    }

    // A note whose chord entries (without harmonic groups) have the given
    // mean level over its blocks.
    static NoteRecord& addNote(std::uint32_t track, double start, double end, std::initializer_list<int> pitches,
                               float level = kFullBlockLevel) {
        TrackRecord& t = trackRecord(track);
        const std::uint32_t i = t.noteCount;
        EXPECT_TRUE(CXSetNumNotes(track, i + 1));
        NoteRecord& n = t.notes[i];
        std::memset(static_cast<void*>(&n), 0, sizeof n);
        n.start = n.soundStart = static_cast<float>(start);
        n.end = n.soundEnd = static_cast<float>(end);
        const double blocks = std::round(end / kBlock) - std::round(start / kBlock);
        for (int p : pitches) {
            ChordEntry& e = n.chordEntries[n.chordEntryCount++];
            e.pitch = static_cast<std::uint8_t>(p);
            e.amplitude = static_cast<std::int32_t>(level * blocks);
        }
        n.chordId = -1.0f;
        return n;
    }

    std::optional<MidoFile> writeAndRead(const std::string& name, bool barTime, bool vivisonic, bool forPlayback,
                                         bool performance, float leadIn, float start = -1.0f, float end = -1.0f) {
        const fs::path file = dir / name;
        EXPECT_TRUE(writeTracksMidiFile(file, barTime, vivisonic, forPlayback, performance, leadIn, start, end, false));
        auto read = readWithMido(file);
        EXPECT_TRUE(read.has_value());
        return read;
    }

    static void expectNotes(const std::vector<PlayedNote>& actual, const std::vector<PlayedNote>& expected) {
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t i = 0; i < actual.size(); ++i) {
            const PlayedNote& a = actual[i];
            const PlayedNote& e = expected[i];
            SCOPED_TRACE(::testing::Message() << "note " << i << ": " << e.note << " at " << e.start);
            EXPECT_EQ(a.track, e.track);
            EXPECT_EQ(a.channel, e.channel);
            EXPECT_EQ(a.note, e.note);
            EXPECT_NEAR(a.start, e.start, 1e-4);
            EXPECT_NEAR(a.end, e.end, 1e-4);
            if (e.velocity != 0) {
                EXPECT_EQ(a.velocity, e.velocity);
            }
        }
    }

    TempDir dir;
    RecordingUiBridge bridge;
};

TEST_F(TracksMidiWriter, TimeModeWritesMeasuredTimesChordsAndChannels) {
    requireMido();
    const std::uint32_t piano = addTrack(u"Piano");
    addNote(piano, 1.0, 1.5, {60});
    addNote(piano, 2.0, 3.0, {64, 67}, kHalfBlockLevel);
    addNote(piano, 2.5, 3.5, {64});       // its key already sounds: not played
    addNote(piano, 4.0, 4.5, {200, 72});  // no MIDI key: that entry is left out
    const std::uint32_t violin = addTrack(u"Violin");
    addNote(violin, 0.5, 2.0, {76});
    const std::uint32_t drums = addTrack(u"Drum Set");
    addNote(drums, 1.0, 1.25, {38});
    setDocumentSavedState(false);

    const auto file = writeAndRead("time.mid", false, false, false, false, 0.0f);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->format, 1);
    EXPECT_EQ(file->ticksPerBeat, 256);
    EXPECT_EQ(file->trackCount, 4);
    expectNotes(file->notes, {
                                 {1, 1, 60, 1.0, 1.5, 127},  // ticks 512 to 768
                                 {1, 1, 64, 2.0, 3.0, 64},
                                 {1, 1, 67, 2.0, 3.0, 64},
                                 {1, 1, 72, 4.0, 4.5, 127},
                                 {2, 2, 76, 0.5, 2.0, 127},
                                 {3, 10, 38, 1.0, 1.25, 127},  // percussion on its channel
                             });
    EXPECT_EQ(file->programs, (std::vector<ProgramChange>{{1, 1, 0}, {2, 2, 40}, {3, 10, 0}}));
    // Time mode counts in 4/4, and says so in the conductor track.
    EXPECT_EQ(file->timeSignatures, (std::vector<TimeSignature>{{0, 0, 4, 4}}));

    const Bytes bytes = readBytes(dir / "time.mid");
    const std::string credit = "Tracks written by Quillmark Cantorixon";
    EXPECT_TRUE(contains(bytes, Bytes(credit.begin(), credit.end())));
    EXPECT_TRUE(contains(bytes, {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}));  // 120 a minute
    EXPECT_FALSE(contains(bytes, {0xF0, 0x05, 0x7E}));                         // no lead-in, no System Exclusive
    // Part track opening: name, reverb, pan 61, bank 0/0, program, key 0.
    const auto tracks = rawTracks(bytes);
    ASSERT_EQ(tracks.size(), 4u);
    std::vector<Bytes> opening;
    for (std::size_t i = 0; i < 7; ++i) opening.push_back(tracks[2][i].bytes);
    EXPECT_EQ(opening, (std::vector<Bytes>{{0xFF, 0x03, 'V', 'i', 'o', 'l', 'i', 'n'},
                                           {0xB1, 91, 60},
                                           {0xB1, 10, 61},
                                           {0xB1, 0, 0},
                                           {0xB1, 32, 0},
                                           {0xC1, 40},
                                           {0xFF, 0x59, 0, 0}}));
    EXPECT_EQ(tracks[1].back().bytes, (Bytes{0xFF, 0x2F}));
    EXPECT_EQ(tracks[1].back().tick - tracks[1][tracks[1].size() - 2].tick, 1);
    // An export leaves the document's saved state alone.
    EXPECT_FALSE(isTrackDocumentSaved());
    EXPECT_TRUE(bridge.texts().empty());
}

TEST_F(TracksMidiWriter, PlaybackOfARangeCutsNotesAtItsEnd) {
    requireMido();
    const std::uint32_t a = addTrack(u"Piano");
    addNote(a, 0.25, 0.5, {62});
    const std::uint32_t b = addTrack(u"Flute");
    addNote(b, 0.5, 2.0, {60});   // starts before the range: not played
    addNote(b, 1.25, 2.0, {64});  // runs beyond the range: ends with it
    addNote(b, 1.5, 1.75, {65});  // starts at its end: not played
    trackDocument().trackSelected[b] = 1;

    const auto file = writeAndRead("range.mid", false, false, true, false, 0.0f, 1.0f, 1.5f);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->trackCount, 2);
    expectNotes(file->notes, {{1, 1, 64, 0.25, 0.5, 127}});
}

// A composition of a 4 s and a 6 s recording written whole in time mode:
// every track's notes are written to its end, whichever track is current
// and whichever has the more bars.
TEST_F(TracksMidiWriter, TimeModeWritesEveryTrackToItsEnd) {
    requireMido();
    struct Case {
        const char* name;
        bool shortFirst;
        bool currentShort;
        bool shortHasMoreBars;
        bool forPlayback;
    };
    const Case cases[] = {
        {"export, the short track has more bars", true, false, true, false},
        {"export, the short track is current", false, true, false, false},
        {"playback of every track, the short track current with more bars", true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetTrackDocument();
        auto addShort = [&] {
            const std::uint32_t t = addTrack(u"Violin", 4.0);
            trackRecord(t).barCount = c.shortHasMoreBars ? 8 : 2;
            addNote(t, 0.5, 1.0, {76});
            addNote(t, 3.0, 3.75, {74});
            return t;
        };
        auto addLong = [&] {
            const std::uint32_t t = addTrack(u"Flute", 6.0);
            trackRecord(t).barCount = c.shortHasMoreBars ? 2 : 8;
            addNote(t, 1.0, 1.5, {72});
            addNote(t, 4.5, 5.0, {71});  // after the short track's end
            addNote(t, 5.5, 5.875, {69});
            return t;
        };
        const std::uint32_t shortTrack = c.shortFirst ? addShort() : addLong();
        const std::uint32_t longTrack = c.shortFirst ? addLong() : addShort();
        const std::uint32_t violin = c.shortFirst ? shortTrack : longTrack;
        const std::uint32_t flute = c.shortFirst ? longTrack : shortTrack;
        trackDocument().currentTrack = c.currentShort ? violin : flute;

        const auto file = writeAndRead("whole.mid", false, false, c.forPlayback, false, 0.0f);
        ASSERT_TRUE(file);
        const int violinPart = static_cast<int>(violin) + 1, flutePart = static_cast<int>(flute) + 1;
        std::vector<PlayedNote> expected = {
            {violinPart, violinPart, 76, 0.5, 1.0, 0},  {violinPart, violinPart, 74, 3.0, 3.75, 0},
            {flutePart, flutePart, 72, 1.0, 1.5, 0},    {flutePart, flutePart, 71, 4.5, 5.0, 0},
            {flutePart, flutePart, 69, 5.5, 5.875, 0},
        };
        std::sort(expected.begin(), expected.end(), [](const PlayedNote& a, const PlayedNote& b) {
            return a.track != b.track ? a.track < b.track : a.start < b.start;
        });
        expectNotes(file->notes, expected);
    }
}

TEST_F(TracksMidiWriter, BeatModeWritesNotatedValuesOfEveryVoice) {
    requireMido();
    // 4/4 at 100 quarter notes a minute: a tick is 60 / (100 x 256) s.
    documentTiming().timeSignature = {90, 4, 4};
    tracksMidiServices().songTempoBpm = [] { return 100; };
    const std::uint32_t t = addTrack(u"Piano");
    trackRecord(t).keySignature = -3;
    auto values = [](NoteRecord& n, std::initializer_list<NoteValueEntry> own,
                     std::initializer_list<NoteValueEntry> before = {}) {
        for (const NoteValueEntry& v : own) n.noteValues[n.noteValueCount++] = v;
        for (const NoteValueEntry& v : before) n.extraNoteValues[n.extraNoteValueCount++] = v;
    };
    auto value = [](int code, int dots = 0) {
        NoteValueEntry v{};
        v.valueCode = static_cast<std::uint8_t>(code);
        v.dots = static_cast<std::uint8_t>(dots);
        v.tupletNormal = v.tupletActual = 1;
        return v;
    };
    auto triplet = [&](int position) {
        NoteValueEntry v = value(4);
        v.tupletNormal = 2;
        v.tupletActual = 3;
        v.tupletPosition = static_cast<std::uint32_t>(position);
        v.tupletUnitCode = 4;
        return v;
    };
    NoteValueEntry wholeBarRest = value(7);
    wholeBarRest.beamOrBars = 1;
    // Staff 0, voice 0: a chord, an eighth after an eighth rest, a triplet,
    // then a dotted quarter after a whole-bar rest.
    values(addNote(t, 0.0, 0.6, {60}), {value(5)});
    NoteRecord& member = addNote(t, 0.0, 0.6, {64});
    member.extraNoteValueCount = -1;  // sounds with the note before it
    values(member, {value(5)});
    NoteRecord& lower = addNote(t, 0.0, 2.4, {48});
    lower.voice = 1;
    values(lower, {value(7)});
    NoteRecord& bass = addNote(t, 0.0, 1.2, {36});
    bass.staff = 1;
    values(bass, {value(6)});
    values(addNote(t, 0.9, 1.2, {62}), {value(4)}, {value(4)});
    values(addNote(t, 1.2, 1.4, {64}), {triplet(0)});
    values(addNote(t, 1.4, 1.6, {65}), {triplet(1)});
    values(addNote(t, 1.6, 1.8, {67}), {triplet(2)});
    values(addNote(t, 4.2, 5.1, {72}), {value(5, 1)}, {wholeBarRest});

    const double tick = 60.0 / (100.0 * 256.0);
    const auto file = writeAndRead("beat.mid", true, false, false, false, 0.0f);
    ASSERT_TRUE(file);
    EXPECT_EQ(documentTiming().timeSignature.tempo, 100);  // the song tempo is kept
    expectNotes(file->notes, {
                                 {1, 1, 36, 0.0, 512 * tick, 0},
                                 {1, 1, 48, 0.0, 1024 * tick, 0},
                                 {1, 1, 60, 0.0, 256 * tick, 0},
                                 {1, 1, 64, 0.0, 256 * tick, 0},
                                 {1, 1, 62, 384 * tick, 512 * tick, 0},
                                 {1, 1, 64, 512 * tick, 597 * tick, 0},  // 85 ticks
                                 {1, 1, 65, 597 * tick, 682 * tick, 0},  // 85
                                 {1, 1, 67, 682 * tick, 768 * tick, 0},  // 86: the group is exact
                                 {1, 1, 72, 1792 * tick, 2176 * tick, 0},
                             });
    const Bytes bytes = readBytes(dir / "beat.mid");
    EXPECT_TRUE(contains(bytes, {0x00, 0xFF, 0x59, 0x02, 0xFD, 0x00}));  // three flats
    EXPECT_TRUE(contains(bytes, {0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0}));

    // From bar 1: what starts before it is left out, the rest moves forward.
    const auto fromBar = writeAndRead("from-bar.mid", true, false, false, false, 0.0f, 1.0f, -1.0f);
    ASSERT_TRUE(fromBar);
    expectNotes(fromBar->notes, {{1, 1, 72, 768 * tick, 1152 * tick, 0}});
    // Up to bar 1: what starts at or after its end is left out.
    const auto toBar = writeAndRead("to-bar.mid", true, false, false, false, 0.0f, -1.0f, 0.5f);
    ASSERT_TRUE(toBar);
    EXPECT_EQ(toBar->notes.size(), 5u);
}

TEST_F(TracksMidiWriter, ClickTrackCountsInAndDelaysTheNotes) {
    requireMido();
    struct Case {
        int numerator, denominator;
        std::vector<double> clickStarts;  // the first bar, 120 quarter notes a minute
        double bar;                       // seconds
    };
    const Case cases[] = {
        {4, 4, {0.0, 0.5, 1.0, 1.5}, 2.0},
        {6, 8, {0.0, 0.75}, 1.5},  // two clicks of a dotted quarter
        {3, 4, {0.0, 0.5, 1.0}, 1.5},
    };
    tracksMidiServices().songTempoBpm = [] { return 120; };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.numerator << "/" << c.denominator);
        resetTrackDocument();
        documentTiming().timeSignature = {120, c.numerator, c.denominator};
        const std::uint32_t recording = addTrack(u"Piano");  // the current track is being recorded
        addNote(recording, 0.0, 0.5, {50});
        const std::uint32_t other = addTrack(u"Piano");
        NoteRecord& n = addNote(other, 0.0, 0.5, {60});
        n.noteValues[0].valueCode = 5;
        n.noteValueCount = 1;
        const auto file = writeAndRead("click.mid", true, false, true, false, 1.0f);
        ASSERT_TRUE(file);
        ASSERT_EQ(file->trackCount, 3);
        std::vector<PlayedNote> clicks;
        std::vector<PlayedNote> notes;
        for (const PlayedNote& p : file->notes) (p.track == 2 ? clicks : notes).push_back(p);
        // The other track is delayed by one bar.
        expectNotes(notes, {{1, 1, 60, c.bar, c.bar + 0.5, 0}});
        // About ten minutes of clicks: (tempo / numerator) x 10 bars.
        EXPECT_EQ(clicks.size(), c.clickStarts.size() * static_cast<std::size_t>(120 / c.numerator * 10));
        for (std::size_t i = 0; i < c.clickStarts.size() * 2; ++i) {
            const std::size_t beat = i % c.clickStarts.size();
            EXPECT_EQ(clicks[i].channel, 10);
            EXPECT_EQ(clicks[i].note, beat == 0 ? 76 : 77);
            EXPECT_EQ(clicks[i].velocity, 60);
            EXPECT_NEAR(clicks[i].start, c.clickStarts[beat] + (i >= c.clickStarts.size() ? c.bar : 0.0), 1e-6);
        }
        const Bytes bytes = readBytes(dir / "click.mid");
        EXPECT_TRUE(contains(bytes, {0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}));
        // Every metre is written, 4/4 too, with the clocks of its beat.
        EXPECT_EQ(file->timeSignatures, (std::vector<TimeSignature>{{0, 0, c.numerator, c.denominator}}));
        EXPECT_EQ(contains(bytes, {0xFF, 0x58, 0x04, 0x06, 0x03, 0x24, 0x08}), c.numerator == 6);
        EXPECT_EQ(contains(bytes, {0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08}), c.numerator == 3);
        EXPECT_EQ(contains(bytes, {0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08}), c.numerator == 4);
    }

    // Without tracks the click runs for the lead-in only.
    resetTrackDocument();
    documentTiming().timeSignature = {120, 4, 4};
    const auto alone = writeAndRead("count-in.mid", true, false, true, false, 1.5f);
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->trackCount, 2);
    EXPECT_EQ(alone->notes.size(), 8u);  // two bars of four clicks
}

TEST_F(TracksMidiWriter, VivisonicModeSpreadsVoicesOverChannelsWithBendsAndPressure) {
    const std::uint32_t t = addTrack(u"Piano");
    addNote(t, 0.0, 2.0, {60});
    addNote(t, 0.5, 2.0, {64});
    addNote(t, 1.0, 2.0, {67});
    addNote(t, 2.5, 3.0, {72});  // voice 0 again
    const std::uint32_t flute = addTrack(u"Flute");
    addNote(flute, 0.0, 1.0, {79});
    // Note 0's fundamental rises a third of a semitone after 1 s; note 1
    // gets 10 dB softer after 1 s.
    tracksMidiServices().entryFrequencyAt = [](std::uint32_t track, std::uint32_t note, int, std::uint32_t block) {
        static constexpr int kKeys[] = {60, 64, 67, 72};
        if (track != 0 || note > 3) return 0.0f;
        const float base = 440.0f * std::pow(2.0f, static_cast<float>(kKeys[note] - 69) / 12.0f);
        return note == 0 && block >= 64 ? base * std::pow(2.0f, 1.0f / 36.0f) : base;
    };
    tracksMidiServices().entryLoudnessAt = [](std::uint32_t track, std::uint32_t note, int, std::uint32_t block) {
        return track == 0 && note == 1 && block >= 64 ? kHalfLevel : kFullLevel;
    };
    ASSERT_TRUE(writeTracksMidiFile(dir / "viv.mid", false, true, false, false, 0.0f, -1.0f, -1.0f, false));
    const auto tracks = rawTracks(readBytes(dir / "viv.mid"));
    // The piano takes channels 1, 3 and 4 (its voices need three), the flute
    // channel 2; part tracks come in channel order.
    ASSERT_EQ(tracks.size(), 5u);

    auto channelEvents = [&](std::size_t track) {
        std::vector<std::pair<long long, Bytes>> events;
        for (const RawEvent& e : tracks[track]) {
            const int kind = e.bytes[0] & 0xF0;
            if (e.bytes[0] < 0xF0 && kind != 0xB0 && kind != 0xC0) events.emplace_back(e.tick, e.bytes);
        }
        return events;
    };
    using Events = std::vector<std::pair<long long, Bytes>>;
    // 40 steps a cent: a third of a semitone is 1333 above the centre.
    constexpr int kBend = 8192 + 1333;
    EXPECT_EQ(channelEvents(1), (Events{
                                    {0, {0x90, 60, 127}},
                                    {512, {0xE0, kBend & 127, kBend >> 7}},
                                    {1024, {0x80, 60, 0}},
                                    {1280, {0xE0, 0, 0x40}},  // the next note starts from the centre
                                    {1280, {0x90, 72, 127}},
                                    {1536, {0x80, 72, 0}},
                                }));
    EXPECT_EQ(channelEvents(2), (Events{{0, {0x91, 79, 127}}, {512, {0x81, 79, 0}}}));
    // Loudness is sampled every 3 blocks (50 ms); the first sample after the
    // drop is at block 65.
    EXPECT_EQ(channelEvents(3), (Events{{256, {0x92, 64, 127}}, {520, {0xA2, 64, 64}}, {1024, {0x82, 64, 0}}}));
    EXPECT_EQ(channelEvents(4), (Events{{512, {0x93, 67, 127}}, {1024, {0x83, 67, 0}}}));
}

TEST_F(TracksMidiWriter, ChannelsSkipThePercussionChannelAndRunOut) {
    requireMido();
    struct Case {
        int tracks;
        float leadIn;
        std::vector<int> channels;  // of the tracks that are written, in track order
    };
    const Case cases[] = {
        {9, 0.0f, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {10, 0.0f, {1, 2, 3, 4, 5, 6, 7, 8, 9, 11}},
        {17, 0.0f, {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16}},
        // With the click one channel fewer; the current track is not written.
        {17, 1.0f, {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15}},
    };
    documentTiming().timeSignature = {120, 4, 4};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tracks);
        resetTrackDocument();
        for (int i = 0; i < c.tracks; ++i) {
            NoteRecord& n = addNote(addTrack(u"Piano"), 0.0, 0.5, {40 + i});
            n.noteValues[0].valueCode = 5;
            n.noteValueCount = 1;
        }
        const auto file = writeAndRead("channels.mid", true, false, false, false, c.leadIn);
        ASSERT_TRUE(file);
        std::vector<int> channels;
        for (const PlayedNote& p : file->notes) {
            if (p.channel != 10) channels.push_back(p.channel);
        }
        EXPECT_EQ(channels, c.channels);
    }
}

TEST_F(TracksMidiWriter, RepeatableAndSafeWhenWritingFails) {
    const std::uint32_t t = addTrack(u"Piano");
    for (int i = 0; i < 40; ++i) addNote(t, i * 0.2, i * 0.2 + 0.15, {50 + i});
    const fs::path target = dir / "kept.mid";
    ASSERT_TRUE(writeTracksMidiFile(target, false, false, false, false, 0.0f, -1.0f, -1.0f, false));
    const Bytes earlier = readBytes(target);
    ASSERT_TRUE(writeTracksMidiFile(dir / "again.mid", false, false, false, false, 0.0f, -1.0f, -1.0f, false));
    EXPECT_EQ(readBytes(dir / "again.mid"), earlier);
    ASSERT_GT(earlier.size(), 300u);

    // A destination in a missing folder.
    EXPECT_FALSE(writeTracksMidiFile(dir / "missing" / "a.mid", false, false, false, false, 0.0f, -1.0f, -1.0f, false));
    ASSERT_EQ(bridge.texts().size(), 1u);
    EXPECT_EQ(bridge.texts()[0].rfind("Cannot open ", 0), 0u);
    bridge.clear();

    // A file system that refuses more bytes part-way through the file.
    addNote(t, 9.0, 9.5, {90});
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = writeTracksMidiFile(target, false, false, false, false, 0.0f, -1.0f, -1.0f, false);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(written);
    ASSERT_EQ(bridge.texts().size(), 1u);
    EXPECT_EQ(bridge.texts()[0], "Bytes were not stored properly");
    EXPECT_EQ(readBytes(target), earlier);

    // Escape stops the writing: nothing is left, nothing is said.
    bridge.clear();
    EscapeKey escape;
    setUiStateProvider(&escape);
    EXPECT_FALSE(writeTracksMidiFile(target, false, false, false, false, 0.0f, -1.0f, -1.0f, false));
    EXPECT_FALSE(writeTracksMidiFile(dir / "cancelled.mid", true, false, false, false, 0.0f, -1.0f, -1.0f, false));
    setUiStateProvider(nullptr);
    EXPECT_TRUE(bridge.texts().empty());
    EXPECT_EQ(readBytes(target), earlier);
    EXPECT_FALSE(fs::exists(dir / "cancelled.mid"));
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".saving"), std::string::npos) << entry.path();
}

TEST_F(TracksMidiWriter, RefusedWhileInputRunsOrWithNothingToWrite) {
    const std::uint32_t t = addTrack(u"Piano");
    addNote(t, 0.0, 0.5, {60});
    InputFeedState& input = inputFeedState();
    input.openingFile = true;
    EXPECT_FALSE(writeTracksMidiFile(dir / "a.mid", true, false, true, false, 0.0f, -1.0f, -1.0f, false));
    input.openingFile = false;
    input.midiDeviceRecording = true;
    // Recording allows the plain beat-mode file only (the click of a count-in).
    EXPECT_FALSE(writeTracksMidiFile(dir / "b.mid", false, false, true, false, 0.0f, -1.0f, -1.0f, false));
    EXPECT_FALSE(writeTracksMidiFile(dir / "c.mid", true, true, true, false, 0.0f, -1.0f, -1.0f, false));
    EXPECT_TRUE(writeTracksMidiFile(dir / "d.mid", true, false, true, false, 0.0f, -1.0f, -1.0f, false));
    input.midiDeviceRecording = false;
    EXPECT_FALSE(fs::exists(dir / "a.mid"));
    EXPECT_FALSE(fs::exists(dir / "b.mid"));
    EXPECT_FALSE(fs::exists(dir / "c.mid"));
    EXPECT_TRUE(fs::exists(dir / "d.mid"));

    // The export of the selected tracks with none selected writes nothing.
    tracksMidiServices().midiExportTrackChoice = [] { return 1; };
    EXPECT_FALSE(writeTracksMidiFile(dir / "e.mid", false, false, false, false, 0.0f, -1.0f, -1.0f, false));
    EXPECT_FALSE(fs::exists(dir / "e.mid"));
    // A playback with nothing to play says so rather than leave its caller
    // to load a file that was never written.
    resetTrackDocument();
    EXPECT_FALSE(writeTracksMidiFile(dir / "f.mid", true, false, true, false, 0.0f, -1.0f, -1.0f, false));
    EXPECT_FALSE(fs::exists(dir / "f.mid"));
    EXPECT_TRUE(bridge.texts().empty());
}

TEST_F(TracksMidiWriter, FilesOpenBackAsTheSameTracks) {
    // What the writer puts out, the MIDI file reader turns back into tracks:
    // instrument, key and times of every note, tempo and time signature.
    appState().makerAppDataFolder = dir.path();
    fs::create_directories(sharedFolder());
    struct Case {
        const char* name;
        bool barTime;
        int tempo, numerator, denominator;
    };
    const Case cases[] = {
        {"time mode", false, 120, 4, 4},
        {"beat mode", true, 90, 3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetTrackDocument();
        documentTiming().timeSignature = {c.tempo, c.numerator, c.denominator};
        tracksMidiServices().songTempoBpm = [&c] { return c.tempo; };
        // Beat mode plays notated values: a quarter at 90 a minute lasts
        // 2/3 s, a half 4/3 s; in time mode the notes keep these times.
        const double quarter = c.barTime ? 60.0 / c.tempo : 0.5;
        auto valued = [](NoteRecord& n, int code) {
            n.noteValues[0].valueCode = static_cast<std::uint8_t>(code);
            n.noteValues[0].tupletNormal = n.noteValues[0].tupletActual = 1;
            n.noteValueCount = 1;
        };
        const std::uint32_t violin = addTrack(u"Violin");
        valued(addNote(violin, 0.0, quarter, {76}), 5);
        valued(addNote(violin, quarter, 3 * quarter, {64, 67}), 6);
        const std::uint32_t flute = addTrack(u"Flute");
        valued(addNote(flute, 0.0, 2 * quarter, {79}), 6);
        valued(addNote(flute, 2 * quarter, 3 * quarter, {81}), 5);
        const fs::path file = dir / "round.mid";
        ASSERT_TRUE(writeTracksMidiFile(file, c.barTime, false, false, false, 0.0f, -1.0f, -1.0f, false));

        resetTrackDocument();
        resetDocumentTiming();
        struct : MidiTrackSteps {
            void createTrack(std::uint32_t position) override {
                CXAddTrack(position, false, false);
                if (position < trackDocument().trackCount) trackRecord(position).blockDuration = kBlock;
            }
        } steps;
        const MidiReadResult read = readStandardMidiFile(file, steps);
        ASSERT_TRUE(read.read());
        EXPECT_TRUE(bridge.texts().empty());
        EXPECT_EQ(read.timeSignature.tempo, c.tempo);
        EXPECT_EQ(read.timeSignature.numerator, c.numerator);
        EXPECT_EQ(read.timeSignature.denominator, c.denominator);
        ASSERT_EQ(read.tracksMade, 2u);
        ASSERT_EQ(trackDocument().trackCount, 2u);
        struct Heard {
            int key;
            double start, end;
        };
        const std::vector<std::vector<Heard>> expected = {
            {{76, 0.0, quarter}, {64, quarter, 3 * quarter}, {67, quarter, 3 * quarter}},
            {{79, 0.0, 2 * quarter}, {81, 2 * quarter, 3 * quarter}},
        };
        const std::u16string names[] = {u"Violin", u"Flute"};
        for (std::uint32_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            const TrackRecord& t = trackRecord(i);
            EXPECT_EQ(std::u16string(t.instrumentName), names[i]);
            ASSERT_EQ(t.noteCount, expected[i].size());
            for (std::uint32_t n = 0; n < t.noteCount; ++n) {
                const Heard& h = expected[i][n];
                EXPECT_EQ(t.notes[n].chordEntries[0].pitch, h.key);
                // The reader places notes on its block grid.
                EXPECT_NEAR(t.notes[n].start, h.start, kBlock / 2);
                EXPECT_NEAR(t.notes[n].end, h.end, kBlock / 2);
            }
        }
    }
}

TEST(TracksMidiNotes, NotatedTicksCountTupletGroupsExactly) {
    auto entry = [](int code, int dots, int normal, int actual, int position, int unit) {
        NoteValueEntry v{};
        v.valueCode = static_cast<std::uint8_t>(code);
        v.dots = static_cast<std::uint8_t>(dots);
        v.tupletNormal = static_cast<std::uint8_t>(normal);
        v.tupletActual = static_cast<std::uint8_t>(actual);
        v.tupletPosition = static_cast<std::uint32_t>(position);
        v.tupletUnitCode = static_cast<std::uint8_t>(unit);
        return v;
    };
    struct Case {
        NoteValueEntry value;
        int ticks;
    };
    const Case cases[] = {
        {entry(5, 0, 1, 1, 0, 0), 256},  {entry(5, 1, 1, 1, 0, 0), 384}, {entry(5, 2, 1, 1, 0, 0), 448},
        {entry(5, 3, 1, 1, 0, 0), 480},  {entry(7, 0, 1, 1, 0, 0), 1024}, {entry(0, 0, 1, 1, 0, 0), 8},
        {entry(4, 0, 2, 3, 0, 4), 85},   {entry(4, 0, 3, 3, 0, 4), 128},  // 3:3 is no tuplet
    };
    for (const Case& c : cases) {
        int carry = 0;
        EXPECT_EQ(noteNotationTicks(std::span<const NoteValueEntry>(&c.value, 1), carry), c.ticks);
    }
    // A triplet spread over two notes adds up to its group.
    const NoteValueEntry first[] = {entry(4, 0, 2, 3, 0, 4), entry(4, 0, 2, 3, 1, 4)};
    const NoteValueEntry last[] = {entry(4, 0, 2, 3, 2, 4), entry(6, 0, 1, 1, 0, 0)};
    int carry = 0;
    EXPECT_EQ(noteNotationTicks(first, carry), 170);
    EXPECT_EQ(carry, 170);
    EXPECT_EQ(noteNotationTicks(last, carry), 86 + 512);
    EXPECT_EQ(carry, 0);
}

// A chord entry's loudness is on one of two scales: an entry without a
// harmonic group sums levels of up to 255 a block, one with a group keeps a
// power-like amplitude of up to the reference level. Both give the same
// velocity at the same share of full volume, whatever the note's length.
TEST_F(TracksMidiWriter, EntryLevelsOfBothScalesGiveTheSameVelocities) {
    const std::uint32_t t = addTrack(u"Piano");
    HarmonicGroup group;
    const struct {
        double length;      // seconds (64 blocks a second)
        bool withGroup;
        double amplitude;   // the entry's stored amplitude
        int velocity;
    } cases[] = {
        {1.0, false, 255.0 * 64, 127},  // full volume in every block
        {0.5, false, 255.0 * 32, 127},
        {1.0, false, 26.2 * 64, 64},    // 10 dB down
        {1.0, false, 2.62 * 64, 32},    // 20 dB down: the floor
        {0.005, false, 255.0, 127},     // under a block: the sum itself
        {1.0, true, 262144.0, 127},     // a group's amplitude is not a sum
        {0.25, true, 262144.0, 127},
        {1.0, true, 26220.0, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.length << " s, group " << c.withGroup << ", " << c.amplitude);
        NoteRecord& n = addNote(t, 1.0, 1.0 + c.length, {60});
        n.chordEntries[0].amplitude = static_cast<std::int32_t>(c.amplitude);
        n.chordEntries[0].envelope = c.withGroup ? &group : nullptr;
        EXPECT_EQ(levelToMidiVelocity(chordEntryLevel(n, 0), false), c.velocity);
        if (c.length >= kBlock) EXPECT_EQ(noteMidiVelocity(trackRecord(t), trackRecord(t).noteCount - 1), c.velocity);
        n.chordEntries[0].envelope = nullptr;
    }
}

TEST_F(TracksMidiWriter, NoteEventRecordsForThePlugIn) {
    const std::uint32_t t = addTrack(u"Piano");
    trackRecord(t).waveFormat.samplesPerSec = 44100;
    addNote(t, 1.5, 2.0, {60, 64}, kHalfBlockLevel);
    addNote(t, 2.0, 2.5, {130});
    const fs::path path = dir / "notes.dat";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(writeNoteOnEvents(f, trackRecord(t), 0));
    EXPECT_TRUE(writeNoteOffEvents(f, trackRecord(t), 0));
    EXPECT_TRUE(writeNoteOnEvents(f, trackRecord(t), 1));  // no MIDI key: nothing
    std::fclose(f);
    const Bytes b = readBytes(path);
    ASSERT_EQ(b.size(), 4 * kNoteEventRecordBytes);
    auto timeAt = [&](std::size_t record) {
        double v = 0.0;
        std::memcpy(&v, b.data() + record * kNoteEventRecordBytes, 8);
        return v;
    };
    EXPECT_EQ(timeAt(0), 66150.0);
    EXPECT_EQ(Bytes(b.begin() + 8, b.begin() + 11), (Bytes{0x90, 60, 64}));
    EXPECT_EQ(Bytes(b.begin() + 19, b.begin() + 22), (Bytes{0x90, 64, 64}));
    EXPECT_EQ(timeAt(2), 88200.0);
    EXPECT_EQ(Bytes(b.begin() + 30, b.begin() + 33), (Bytes{0x90, 60, 0}));
}

}  // namespace
}  // namespace cx
