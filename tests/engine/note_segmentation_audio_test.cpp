// The onset segmentation on synthesised recordings, through the whole
// monophonic road: frequency-table blocks, high-resolution frames, the
// segmentation and the note recognition with the built-in definition.
// The single lines are harmonic tones with attack, decay, sustain and
// release; some sing with vibrato or glide into their note, some follow a
// hiss, some lie over mains hum.
#include <cmath>
#include <numbers>
#include <random>

#include "engine/instruments/default_instrument_definition.h"
#include "engine/instruments/instrument_definition.h"
#include "engine/analysis/mains_hum_detector.h"
#include "engine/notes/note_recognition.h"
#include "engine/notes/note_segmentation.h"
#include "engine/notes/note_segmentation_state.h"
#include "engine/notes/recognition_hooks.h"
#include "tests/engine/ft_analysis_feed.h"
#include "tests/engine/ft_analysis_fixture.h"
#include "trackdoc/wave_feed.h"

namespace cx::test {
namespace {

constexpr std::uint32_t kRate = 44100;

// One sung note: MIDI pitch, start and length in seconds, peak level, and
// optionally a vibrato (Hz, semitones either side) or a glide from
// `glideFrom` semitones away over `glideSeconds`.
struct Tone {
    double pitch;
    double start;
    double length;
    double level = 0.25;
    double vibratoRate = 0.0;
    double vibratoDepth = 0.0;
    double glideFrom = 0.0;
    double glideSeconds = 0.0;
};

class Recording {
public:
    explicit Recording(double seconds, std::uint32_t rate = kRate)
        : rate_(rate), samples_(static_cast<std::size_t>(seconds * rate), 0.0) {}
    std::uint32_t rate() const { return rate_; }

    // Six harmonics falling off as 1/k, with a 20 ms attack, a 60 ms decay
    // to 70 %, and a 60 ms release.
    void addTone(const Tone& t) {
        double phase = 0.0;
        const auto first = static_cast<std::size_t>(t.start * rate_);
        const auto count = static_cast<std::size_t>((t.length + 0.06) * rate_);
        for (std::size_t i = 0; i < count && first + i < samples_.size(); ++i) {
            const double time = static_cast<double>(i) / rate_;
            double pitch = t.pitch;
            if (t.vibratoRate > 0.0) pitch += t.vibratoDepth * std::sin(2.0 * std::numbers::pi * t.vibratoRate * time);
            if (time < t.glideSeconds) pitch += t.glideFrom * (1.0 - time / t.glideSeconds);
            const double f = 440.0 * std::pow(2.0, (pitch - 69.0) / 12.0);
            phase += 2.0 * std::numbers::pi * f / rate_;
            double v = 0.0;
            for (int k = 1; k <= 6; ++k) v += std::sin(k * phase) / k;
            samples_[first + i] += t.level * envelope(time, t.length) * v / 2.45;
        }
    }

    // A plain tone: partials 1 to 4 at 1/k^2, a 10 ms attack and a 20 ms
    // release inside the given length.
    void addPlainTone(int pitch, double start, double length) {
        const double f = 440.0 * std::pow(2.0, (pitch - 69) / 12.0);
        const auto first = static_cast<std::size_t>(start * rate_);
        for (std::size_t i = 0; i < static_cast<std::size_t>(length * rate_) && first + i < samples_.size(); ++i) {
            const double time = static_cast<double>(i) / rate_;
            const double envelope = std::min({1.0, time / 0.01, (length - time) / 0.02});
            double v = 0.0;
            for (int k = 1; k <= 4; ++k) v += std::sin(2.0 * std::numbers::pi * k * f * time) / (k * k);
            samples_[first + i] += 0.3 * envelope * v;
        }
    }

    // Scales the signal by `factor` around `at`: down over `fall` seconds
    // and back over as long (a loudness dip between two syllables).
    void dip(double at, double factor, double fall) {
        for (std::size_t i = 0; i < samples_.size(); ++i) {
            const double distance = std::fabs(static_cast<double>(i) / rate_ - at);
            if (distance < fall) samples_[i] *= factor + (1.0 - factor) * distance / fall;
        }
    }

    // A hiss: random-phase partials every 20 Hz from 4 to 8 kHz.
    void addHiss(double start, double length, double level) {
        std::mt19937 random(7);
        std::uniform_real_distribution<double> angle(0.0, 2.0 * std::numbers::pi);
        const auto first = static_cast<std::size_t>(start * rate_);
        const auto count = static_cast<std::size_t>(length * rate_);
        for (double f = 4000.0; f <= 8000.0; f += 20.0) {
            const double p = angle(random);
            for (std::size_t i = 0; i < count && first + i < samples_.size(); ++i) {
                const double time = static_cast<double>(i) / rate_;
                const double fade = std::min({1.0, time / 0.01, (length - time) / 0.01});
                samples_[first + i] += level * fade * std::sin(2.0 * std::numbers::pi * f * time + p) / 14.0;
            }
        }
    }

    // Mains hum at `base` Hz and its harmonics up to 250 Hz through the
    // whole recording.
    void addHum(double base, double level) {
        for (std::size_t i = 0; i < samples_.size(); ++i) {
            const double time = static_cast<double>(i) / rate_;
            for (int k = 1; k * base <= 250.0; ++k) samples_[i] += level / k * std::sin(2.0 * std::numbers::pi * base * k * time);
        }
    }

    std::vector<std::int16_t> pcm() const {
        std::vector<std::int16_t> out(samples_.size());
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<std::int16_t>(std::clamp(std::lround(samples_[i] * 32767.0), -32768L, 32767L));
        return out;
    }

private:
    static double envelope(double time, double length) {
        double e = 0.7;
        if (time < 0.02) e = time / 0.02;
        else if (time < 0.08) e = 1.0 - 0.3 * (time - 0.02) / 0.06;
        if (time > length) e *= std::max(0.0, 1.0 - (time - length) / 0.06);
        return e;
    }
    std::uint32_t rate_;
    std::vector<double> samples_;
};

class SegmentedRecognitionTest : public FTAnalysisTest {
protected:
    void SetUp() override {
        FTAnalysisTest::SetUp();
        resetNoteSegmentationState();
        resetNoteRecognitionHooks();
        freeInstrumentDefinitions();
        installDefaultInstrumentDefinitions();
        installNoteSegmentationHooks();
        waveFeedState().inputFirstNote = 0;
        waveFeedState().inputFirstBlock = 0;
    }
    void TearDown() override {
        freeInstrumentDefinitions();
        resetNoteRecognitionHooks();
        resetNoteSegmentationState();
        FTAnalysisTest::TearDown();
    }

    // Analyses the recording, segments it and recognises its notes.
    static TrackRecord& transcribe(const Recording& r, float highest = 5000.0f) {
        TrackRecord& t = monophonicTrack(r.rate(), 20.6f, highest);
        FeedOptions options;
        options.hiresSeconds = 60.0;  // keep every frame for the onset search
        EXPECT_TRUE(feedRecording(r.pcm(), options));
        segmentNotesByOnsets(currentTrackRecord(), 0, 0);
        recogniseNotesFromFTBlocks(currentTrackRecord(), 0, 0);
        return t;
    }

    // Analyses the recording chunk by chunk the way a live recording is
    // recognised: after every chunk the onset segmentation re-runs from one
    // second before the re-analysis point and the notes from that point are
    // recognised again; the high-resolution frames before the segmentation's
    // start are let go.
    static TrackRecord& transcribeLive(const Recording& r, float highest) {
        TrackRecord& t = monophonicTrack(r.rate(), 20.6f, highest);
        const double rate = r.rate();
        const std::uint32_t blockSize = t.blockSize;
        std::uint32_t settled = 0;
        std::uint32_t redo = 0;
        std::uint32_t reanalysis = 0;
        std::uint32_t onset = 0;
        FeedOptions options;
        options.hiresKeepFrom = [&] {
            // Where recognition is repeated from: 2 s before what settled,
            // or half a second before the first note that ends after that.
            double from = std::max(0.0, settled / rate - 2.0);
            std::uint32_t i = t.noteCount;
            while (i > 0 && t.notes[i - 1].soundEnd - t.blockDuration / 2 > from) --i;
            redo = t.noteCount - i;
            if (redo > 0) {
                from = std::max(0.0, t.notes[i].soundStart - 0.5);
                if (i > 0 && t.notes[i - 1].soundEnd > from) from = t.notes[i - 1].soundEnd;
            }
            reanalysis = static_cast<std::uint32_t>(rate * from);
            onset = static_cast<std::uint32_t>(rate * std::max(from - 1.0, 0.0));
            onset = std::max({onset, t.windowFirstBlock * blockSize, hiresFrameBuffer().firstSample});
            return onset;
        };
        options.afterChunk = [&] {
            const std::uint32_t windowFirst = t.windowFirstBlock * blockSize;
            const std::uint32_t s1 = std::max(windowFirst, onset);
            const std::uint32_t s2 = std::max(windowFirst, reanalysis);
            segmentNotesByOnsets(currentTrackRecord(), s1 / blockSize, s2 / blockSize);
            settled = recogniseNotesFromFTBlocks(currentTrackRecord(), s2 / blockSize, redo) * blockSize;
            return true;
        };
        EXPECT_TRUE(feedRecording(r.pcm(), options));
        return t;
    }

    struct Heard {
        int pitch;
        float start;
        float end;
    };
    static std::vector<Heard> notes() {
        const TrackRecord& t = currentTrackRecord();
        std::vector<Heard> out;
        for (std::uint32_t i = 0; i < t.noteCount; ++i)
            out.push_back({t.notes[i].chordEntries[0].pitch, t.notes[i].soundStart, t.notes[i].soundEnd});
        return out;
    }
    static std::string describe(const std::vector<Heard>& heard) {
        std::string s;
        for (const Heard& h : heard) s += std::to_string(h.pitch) + "@" + std::to_string(h.start) + " ";
        return s;
    }
    // The share of the blocks in [from, to) seconds that carry the mark.
    static double markedShare(double from, double to, std::uint8_t mark) {
        const TrackRecord& t = currentTrackRecord();
        const auto first = static_cast<std::uint32_t>(from / t.blockDuration);
        const auto end = std::min(static_cast<std::uint32_t>(to / t.blockDuration), t.blockCount);
        std::uint32_t marked = 0;
        for (std::uint32_t b = first; b < end; ++b) marked += (t.windowData[b].flags & mark) ? 1 : 0;
        return end > first ? static_cast<double>(marked) / (end - first) : 0.0;
    }
};

TEST_F(SegmentedRecognitionTest, RepeatedPitchesSplitAtLoudnessDipsBetweenSyllables) {
    // Three syllables on one pitch, sung legato: the loudness dips to a
    // fifth between them but never stops.
    Recording r(2.4);
    r.addTone({62, 0.2, 1.8});
    r.dip(0.8, 0.2, 0.05);
    r.dip(1.4, 0.2, 0.05);

    for (const bool syllables : {true, false}) {
        SCOPED_TRACE(syllables);
        recognitionSettings().findSyllablesOption = syllables;
        transcribe(r);
        const std::vector<Heard> heard = notes();
        SCOPED_TRACE(describe(heard));
        if (!syllables) {
            ASSERT_EQ(heard.size(), 1u);
            EXPECT_EQ(heard[0].pitch, 62);
            continue;
        }
        ASSERT_EQ(heard.size(), 3u);
        const float starts[] = {0.2f, 0.8f, 1.4f};
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(heard[i].pitch, 62);
            EXPECT_NEAR(heard[i].start, starts[i], 0.07);
        }
    }
}

TEST_F(SegmentedRecognitionTest, WideVibratoIsFlattenedNarrowVibratoIsKept) {
    struct Case {
        double depth;
        bool flattened;
    } cases[] = {{0.8, true}, {0.3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        Recording r(2.0);
        Tone tone{69, 0.2, 1.5};
        tone.vibratoRate = 5.0;
        tone.vibratoDepth = c.depth;
        r.addTone(tone);
        transcribe(r);
        const std::vector<Heard> heard = notes();
        SCOPED_TRACE(describe(heard));
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].pitch, 69);
        const double share = markedShare(0.4, 1.5, kBlockVibratoFlattened);
        if (c.flattened) EXPECT_GT(share, 0.5);
        else EXPECT_EQ(share, 0.0);
    }
}


// The frequency of a recognised note is measured over its blocks, each
// holding one peak from its detected pitch; the note-pitch analysis of the
// segmentation first gives a vibrato segment its centre (mark 0x04) and
// marks the blocks of a glide into the note (mark 0x01, with the note's
// frequency), which the measurement leaves out. The blocks are caught as the
// analysis leaves them: every other block keeps its detected pitch.
TEST_F(SegmentedRecognitionTest, ANotesFrequencyComesFromItsSteadyPitch) {
    struct Case {
        const char* name;
        Tone tone;
        double expectedPitch;
        std::uint8_t marks;  // the marks some blocks must carry; no others
    };
    Tone wide{69, 0.2, 1.5};
    wide.vibratoRate = 5.0;
    wide.vibratoDepth = 0.8;
    Tone narrow = wide;
    narrow.vibratoDepth = 0.3;
    Tone glide{67, 0.2, 1.2};
    glide.glideFrom = -2.0;
    glide.glideSeconds = 0.2;
    const Case cases[] = {
        {"vibrato of 0.8 semitones", wide, 69.0, kBlockVibratoFlattened},
        {"vibrato of 0.3 semitones", narrow, 69.0, 0},
        {"glide from two semitones below", glide, 67.0, kBlockGlideFlattened},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        installNoteSegmentationHooks();
        NoteRecognitionHooks& hooks = noteRecognitionHooks();
        std::vector<PeakFrame> before, after;
        std::uint32_t first = 0;
        const auto flatten = hooks.flattenNotePitchSegments;
        const auto mark = hooks.markUnsteadyBlocks;
        ASSERT_TRUE(flatten && mark);
        hooks.flattenNotePitchSegments = [&](const TrackRecord& track, std::uint32_t from, std::uint32_t end) {
            const PeakFrame* w = track.windowData;
            before.assign(w + from, w + end);
            first = from;
            flatten(track, from, end);
        };
        hooks.markUnsteadyBlocks = [&](const TrackRecord& track, std::uint32_t from, std::uint32_t end) {
            mark(track, from, end);
            const PeakFrame* w = track.windowData;
            after.assign(w + from, w + end);
        };
        Recording r(2.0);
        r.addTone(c.tone);
        transcribe(r);
        const std::vector<Heard> heard = notes();
        SCOPED_TRACE(describe(heard));
        ASSERT_EQ(heard.size(), 1u);
        ASSERT_EQ(after.size(), before.size());
        ASSERT_GT(after.size(), 20u);

        const float nominal = static_cast<float>(440.0 * std::pow(2.0, (c.expectedPitch - 69.0) / 12.0));
        auto cents = [](double f, double g) { return 1200.0 * std::log2(f / g); };
        std::uint8_t seen = 0;
        std::size_t vibratoBlocks = 0;
        float markedValue = 0.0f;
        for (std::size_t k = 0; k < after.size(); ++k) {
            SCOPED_TRACE(first + k);
            const PeakEntry& now = after[k].entries[0];
            seen |= after[k].flags;
            if (after[k].flags == 0) {
                EXPECT_EQ(now.frequency, before[k].entries[0].frequency);
                continue;
            }
            // The marked blocks of a note hold one value: the centre of the
            // vibrato segment, or the pitch the glide leads to.
            if (markedValue == 0.0f) markedValue = now.frequency;
            EXPECT_EQ(now.frequency, markedValue);
            EXPECT_LT(std::fabs(cents(now.frequency, nominal)), 20.0);
            if (after[k].flags & kBlockVibratoFlattened) ++vibratoBlocks;
            // A glide marks the start of the note only.
            if (after[k].flags & kBlockGlideFlattened) {
                EXPECT_LT(k, 10u);
            }
        }
        EXPECT_EQ(seen, c.marks);
        if (c.marks & kBlockVibratoFlattened) {
            EXPECT_GT(vibratoBlocks, after.size() * 3 / 4);
        }
        EXPECT_LT(std::fabs(cents(currentTrackRecord().notes[0].chordEntries[0].frequency, nominal)), 6.0);
    }
}

TEST_F(SegmentedRecognitionTest, AGlideIntoANoteIsFlattenedIntoIt) {
    // A semitone per 0.1 s: two semitones below over 0.2 s.
    Recording r(1.6);
    Tone tone{67, 0.2, 1.2};
    tone.glideFrom = -2.0;
    tone.glideSeconds = 0.2;
    r.addTone(tone);
    transcribe(r);
    const std::vector<Heard> heard = notes();
    SCOPED_TRACE(describe(heard));
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].pitch, 67);
    EXPECT_NEAR(heard[0].start, 0.2, 0.07);
    EXPECT_GT(markedShare(0.2, 0.4, kBlockGlideFlattened), 0.0);
}

TEST_F(SegmentedRecognitionTest, AHissBeforeAVowelMakesNoNoteOfItsOwn) {
    Recording r(1.6);
    r.addHiss(0.2, 0.15, 0.3);
    r.addTone({64, 0.35, 1.0});
    transcribe(r);
    const std::vector<Heard> heard = notes();
    SCOPED_TRACE(describe(heard));
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].pitch, 64);
    // The hiss is sung on the vowel's pitch.
    EXPECT_GT(markedShare(0.22, 0.33, kBlockSibilantAppended), 0.5);
}

TEST_F(SegmentedRecognitionTest, MainsHumIsDetectedAndIgnored) {
    struct Case {
        double base;
        int family;  // the first active entry
    } cases[] = {{50.0, 50}, {60.0, 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        Recording r(3.0);
        r.addHum(c.base, 0.08);
        r.addTone({64, 0.3, 0.7});
        r.addTone({67, 1.2, 0.7});
        r.addTone({60, 2.1, 0.6});
        // With blocks under 10 ms the analysis starts above 50 Hz: the block
        // builder leaves the hum in and the segmentation looks for it.
        recognitionSettings().blockDurationSetting = 1.0f / 128.0f;
        transcribe(r);
        ASSERT_TRUE(humDetectionEnabled());
        const std::vector<Heard> heard = notes();
        SCOPED_TRACE(describe(heard));
        std::vector<int> active;
        for (const HumFrequencyEntry& e : noteSegmentationState().hum) {
            if (e.active) active.push_back(e.frequency);
        }
        ASSERT_FALSE(active.empty());
        EXPECT_EQ(active.front(), c.family);
        EXPECT_TRUE(isHumFrequency(static_cast<float>(2 * c.base)));
        ASSERT_EQ(heard.size(), 3u);
        const int pitches[] = {64, 67, 60};
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(heard[i].pitch, pitches[i]);
    }
}

TEST_F(SegmentedRecognitionTest, ALiveRecordingGivesTheNotesOfTheWholeFile) {
    // Chunks of 1.486 s at both rates. A melody whose notes start at many
    // places relative to the chunks, and a legato note split into syllables
    // by loudness dips next to the chunk ends, whose onset marks must
    // survive the calls that follow.
    struct Note {
        int pitch;
        double start;
        double length;
    };
    const std::vector<Note> melody = {{60, 0.25, 0.4}, {64, 0.75, 0.3}, {67, 1.15, 0.6}, {72, 1.85, 0.3},
                                      {69, 2.40, 0.35}, {65, 2.80, 0.6}, {57, 3.55, 0.3}, {62, 3.95, 0.65}};
    const std::vector<Note> syllables = {{62, 1.0, 0.5}, {62, 1.5, 0.7}, {62, 2.2, 0.75}, {62, 2.95, 0.65}};
    struct Case {
        std::uint32_t rate;
        const std::vector<Note>* truth;
    } cases[] = {{22050, &melody}, {44100, &melody}, {22050, &syllables}, {44100, &syllables}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        Recording r(8.0, c.rate);
        if (c.truth == &melody) {
            for (const Note& n : melody) r.addPlainTone(n.pitch, n.start, n.length);
        } else {
            r.addTone({62, 1.0, 2.6});
            for (std::size_t i = 1; i < syllables.size(); ++i) r.dip(syllables[i].start, 0.2, 0.05);
        }
        // The whole band up to half the rate, as recordings are analysed.
        const float highest = c.rate / 2.0f;
        transcribe(r, highest);
        const std::vector<Heard> whole = notes();
        resetNoteSegmentationState();
        resetHiresFrameBuffer(true);
        transcribeLive(r, highest);
        const std::vector<Heard> live = notes();
        SCOPED_TRACE("whole " + describe(whole) + "\nlive " + describe(live));
        const std::vector<Note>& truth = *c.truth;
        ASSERT_EQ(whole.size(), truth.size());
        ASSERT_EQ(live.size(), truth.size());
        for (std::size_t i = 0; i < live.size(); ++i) {
            EXPECT_EQ(whole[i].pitch, truth[i].pitch);
            EXPECT_EQ(live[i].pitch, truth[i].pitch);
            EXPECT_NEAR(whole[i].start, truth[i].start, 0.07);
            EXPECT_NEAR(live[i].start, whole[i].start, 0.03);
        }
    }
}

}  // namespace
}  // namespace cx::test
