// Accuracy of the rhythm re-analysis against written music. Each Standard
// MIDI File is the truth: its notes are played into a track at the file's
// tempo (optionally with Gaussian timing errors on starts and ends, and with
// the tempo drifting over the piece), the track is analysed as a finished
// transcription would be, and the result is compared with what was written:
//
//   barlines  detected barlines within one analysis block of the written ones
//   finest    the finest note value detected, and the shortest written one
//   bars      bars whose every note part has exactly its written value
//   notes     notes whose notated length equals the written length
//
// The analysis runs on the program's own composition: the document's time
// signature and tempo are set as a MIDI file read sets them, the notes go
// into the track in the order they were written, as fresh records, and the
// program's note order sorts, groups and tidies them. Figures are reported,
// never asserted.
//
//   rhythm_accuracy [--jitter ms] [--drift percent] [--gap ms] [--seed n] [--dump] file.mid...
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "render/render_state.h"
#include "common/app_state.h"
#include "app/service_composition.h"
#include "platform/midi/midi_sequence.h"
#include "platform/ui_bridge.h"
#include "rhythm/notation_model.h"
#include "rhythm/rhythm_engine.h"
#include "rhythm/rhythm_reanalysis.h"
#include "rhythm/rhythm_state.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/project_document.h"
#include "trackdoc/track_store.h"
#include "trackview/bars_and_tempo.h"

namespace {

using namespace cx;

constexpr double kBlockDuration = 1024.0 / 44100.0;

struct Options {
    double jitterMs = 0.0;
    double driftPercent = 0.0;
    double gapMs = 30.0;
    unsigned seed = 1;
    bool dump = false;  // print every note's written and notated values
    std::vector<std::string> files;
};

// A written note: start and end in quarter notes from the first downbeat.
struct WrittenNote {
    double start;
    double end;
    int key;
    int channel;
};

struct Piece {
    int numerator = 4;
    int denominator = 4;
    double bpm = 120.0;
    std::vector<WrittenNote> notes;
};

// The time signature and tempo meta events of the file (the first of each).
void readMeta(const std::string& path, Piece& piece) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bool haveSignature = false;
    bool haveTempo = false;
    for (std::size_t i = 0; i + 6 < b.size(); ++i) {
        if (b[i] != 0xFF) continue;
        if (!haveSignature && b[i + 1] == 0x58 && b[i + 2] == 0x04) {
            piece.numerator = b[i + 3];
            piece.denominator = 1 << b[i + 4];
            haveSignature = true;
        } else if (!haveTempo && b[i + 1] == 0x51 && b[i + 2] == 0x03) {
            const int us = (b[i + 3] << 16) | (b[i + 4] << 8) | b[i + 5];
            if (us > 0) piece.bpm = 60e6 / us;
            haveTempo = true;
        }
    }
}

bool readPiece(const std::string& path, Piece& piece) {
    readMeta(path, piece);
    midi::MidiSequence seq;
    std::string error;
    if (midi::failed(midi::readStandardMidiFile(path, seq, &error))) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    std::map<std::pair<int, int>, double> open;
    const double quarter = 60.0 / piece.bpm;
    for (const midi::MidiEvent& e : seq.events) {
        if (e.bytes.size() < 3) continue;
        const int status = e.bytes[0] & 0xF0;
        const int channel = e.bytes[0] & 0x0F;
        const int key = e.bytes[1];
        const bool on = status == 0x90 && e.bytes[2] > 0;
        const bool off = status == 0x80 || (status == 0x90 && e.bytes[2] == 0);
        if (on) {
            open[{channel, key}] = e.seconds;
        } else if (off) {
            const auto it = open.find({channel, key});
            if (it == open.end()) continue;
            // Written lengths are whole ticks: round to 1/960 of a quarter.
            const auto q = [&](double s) { return std::round(s / quarter * 960.0) / 960.0; };
            piece.notes.push_back({q(it->second), q(e.seconds), key, channel});
            open.erase(it);
        }
    }
    std::sort(piece.notes.begin(), piece.notes.end(), [](const WrittenNote& a, const WrittenNote& b) {
        return a.start != b.start ? a.start < b.start : a.key < b.key;
    });
    return !piece.notes.empty();
}

// Seconds of a time in quarters when the tempo drifts linearly by drift
// (a fraction) over the piece's length.
double playedTime(double quarters, double quarterSeconds, double totalQuarters, double drift) {
    const double t = quarters * quarterSeconds;
    const double total = totalQuarters * quarterSeconds;
    return total > 0.0 ? t + drift * t * t / (2.0 * total) : t;
}

void setTrackName(TrackRecord& t, const char16_t* name) {
    std::memset(t.instrumentName, 0, sizeof t.instrumentName);
    std::char_traits<char16_t>::copy(t.instrumentName, name, std::char_traits<char16_t>::length(name));
}

// Written length of a stored value in whole notes (tuplets scaled).
double writtenLength(const NoteValueEntry& e) {
    double d = valueDuration(e);
    if (e.tupletNormal != e.tupletActual && e.tupletActual != 0) d = d * e.tupletNormal / e.tupletActual;
    return d;
}

struct Result {
    int barlinesTrue = 0;
    int barlinesFound = 0;
    int barlinesWithinBlock = 0;
    int finestFound = 0;
    int finestWritten = 0;
    int bars = 0;
    int barsExact = 0;
    int notes = 0;
    int notesExact = 0;
    int failedBars = 0;
};

Result analyse(const Piece& piece, const Options& o, std::mt19937& random) {
    Result r;
    resetTrackDocument();
    shutdownRhythmEngine();
    std::memset(static_cast<void*>(&trackRecord(0)), 0, sizeof(TrackRecord));
    trackDocument().trackCount = 1;
    trackDocument().currentTrack = 0;
    TrackRecord& t = currentTrackRecord();
    t.staffCount = 1;
    t.blockDuration = kBlockDuration;
    t.tempFileNumber = kNoTempFiles;
    setTrackName(t, u"Acoustic Guitar");
    // The document's time signature and tempo, as a MIDI file read sets them.
    TimeSignatureRecord& signature = documentTiming().timeSignature;
    signature.tempo = static_cast<int>(std::lround(piece.bpm));
    signature.numerator = piece.numerator;
    signature.denominator = piece.denominator;
    setTimeSignature(piece.numerator, piece.denominator);

    const double quarter = 60.0 / piece.bpm;
    const double barQuarters = piece.numerator * 4.0 / piece.denominator;
    double lastQuarter = 0.0;
    for (const WrittenNote& n : piece.notes) lastQuarter = std::max(lastQuarter, n.end);
    const double drift = o.driftPercent / 100.0;
    const double t0 = 0.5;
    std::normal_distribution<double> jitter(0.0, o.jitterMs / 1000.0);
    const auto noise = [&] { return o.jitterMs > 0.0 ? jitter(random) : 0.0; };

    struct Played {
        double start, end;
        std::size_t written;
    };
    std::vector<Played> played;
    for (std::size_t i = 0; i < piece.notes.size(); ++i) {
        const WrittenNote& w = piece.notes[i];
        double s = t0 + playedTime(w.start, quarter, lastQuarter, drift) + noise();
        double e = t0 + playedTime(w.end, quarter, lastQuarter, drift) - o.gapMs / 1000.0 + noise();
        s = std::max(s, 0.0);
        e = std::max(e, s + 2.0 * kBlockDuration);
        played.push_back({s, e, i});
    }
    for (const Played& p : played) {
        const std::uint32_t i = t.noteCount;
        if (!CXSetNumNotes(0, i + 1)) std::abort();
        NoteRecord& n = t.notes[i];
        std::memset(static_cast<void*>(&n), 0, sizeof n);
        n.start = n.soundStart = static_cast<float>(p.start);
        n.end = n.soundEnd = static_cast<float>(p.end);
        n.chordEntryCount = 1;
        n.chordEntries[0].pitch = static_cast<std::uint8_t>(piece.notes[p.written].key);
        n.chordId = 100.0f;
        n.noteValueCount = -1;
    }

    recalculateRhythmFrom(0.0f, kRhythmFresh | kRhythmReset, {t, signature});

    // Barlines.
    const int trueBars = static_cast<int>(std::ceil(lastQuarter / barQuarters - 1e-9));
    r.barlinesTrue = trueBars;
    r.barlinesFound = static_cast<int>(t.barCount);
    for (int b = 0; b < std::min<int>(trueBars, static_cast<int>(t.barCount)); ++b) {
        const double truth = t0 + playedTime((b + 1) * barQuarters, quarter, lastQuarter, drift);
        if (std::fabs(t.barEndTimes[b] - truth) <= kBlockDuration) ++r.barlinesWithinBlock;
    }
    for (std::uint32_t b = 0; b < t.barCount; ++b)
        if (t.barFitValues[b] < 0.0) ++r.failedBars;

    // Finest values.
    r.finestFound = rhythmState().finestNoteValue;
    double shortest = 1e9;
    for (const WrittenNote& w : piece.notes) shortest = std::min(shortest, w.end - w.start);
    r.finestWritten = static_cast<int>(std::lround(4.0 / shortest));

    // Notes and bars.
    std::vector<bool> barExact(static_cast<std::size_t>(trueBars), true);
    // The analysis orders the notes its own way; each is found again by its
    // sounding times and pitch, which the ordering leaves as played.
    const auto writtenOf = [&](const NoteRecord& n) -> const WrittenNote& {
        for (const Played& p : played)
            if (static_cast<float>(p.start) == n.soundStart && static_cast<float>(p.end) == n.soundEnd &&
                piece.notes[p.written].key == n.chordEntries[0].pitch)
                return piece.notes[p.written];
        std::fprintf(stderr, "rhythm_accuracy: a note of the track is not one played\n");
        std::abort();
    };
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        const NoteRecord& n = t.notes[i];
        const WrittenNote& w = writtenOf(n);
        const int count = std::clamp(n.noteValueCount, 0, kMaxNoteValues);
        double total = 0.0;
        std::map<std::uint32_t, double> perBar;
        for (int k = 0; k < count; ++k) {
            total += writtenLength(n.noteValues[k]);
            perBar[n.noteValues[k].bar] += writtenLength(n.noteValues[k]);
        }
        ++r.notes;
        if (std::fabs(total - (w.end - w.start) / 4.0) < 1e-6) ++r.notesExact;
        if (o.dump) {
            std::printf("  note %3u written %7.3f+%-6.3f played %7.3f-%7.3f staff %d voice %3d:", i, w.start,
                        w.end - w.start, n.soundStart, n.soundEnd, n.staff, n.voice);
            for (int k = 0; k < count; ++k) {
                const NoteValueEntry& e = n.noteValues[k];
                std::printf(" %s1/%d%s@%u", k > 0 ? "~" : "", 1 << (7 - std::min<int>(e.valueCode, 7)),
                            std::string(e.dots, '.').c_str(), e.bar);
                if (e.tupletNormal != e.tupletActual) std::printf("(%d:%d)", e.tupletActual, e.tupletNormal);
            }
            std::printf("\n");
        }
        for (int b = 0; b < trueBars; ++b) {
            const double from = std::max(w.start, b * barQuarters);
            const double to = std::min(w.end, (b + 1) * barQuarters);
            const double expected = to > from ? (to - from) / 4.0 : 0.0;
            const auto it = perBar.find(static_cast<std::uint32_t>(b));
            const double got = it == perBar.end() ? 0.0 : it->second;
            if (std::fabs(got - expected) > 1e-6) barExact[static_cast<std::size_t>(b)] = false;
        }
    }
    r.bars = trueBars;
    r.barsExact = static_cast<int>(std::count(barExact.begin(), barExact.end(), true));
    return r;
}

double percent(int a, int b) { return b > 0 ? 100.0 * a / b : 0.0; }

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&] { return i + 1 < argc ? std::atof(argv[++i]) : 0.0; };
        if (a == "--jitter")
            o.jitterMs = value();
        else if (a == "--drift")
            o.driftPercent = value();
        else if (a == "--gap")
            o.gapMs = value();
        else if (a == "--seed")
            o.seed = static_cast<unsigned>(value());
        else if (a == "--dump")
            o.dump = true;
        else
            o.files.push_back(a);
    }
    if (o.files.empty()) {
        std::fprintf(stderr, "rhythm_accuracy [--jitter ms] [--drift percent] [--gap ms] [--seed n] [--dump] file.mid...\n");
        return 2;
    }
    appState().dataFolder = CX_DATA_DIR;
    ConsoleUiBridge quiet;
    quiet.setQuiet(true);
    setUiBridge(&quiet);
    // The tool's own drawing state, made once as the program makes its own.
    const auto rs = std::make_unique<RenderState>();
    composeRoadServices(*rs);
    std::mt19937 random(o.seed);
    std::printf("jitter %.0f ms, drift %.1f %%, gap %.0f ms, seed %u\n", o.jitterMs, o.driftPercent, o.gapMs, o.seed);
    std::printf("%-18s %5s %9s %9s %8s %12s %12s %6s\n", "file", "metre", "barlines", "in-block", "finest",
                "bars exact", "notes exact", "failed");
    Result sum;
    for (const std::string& path : o.files) {
        Piece piece;
        if (!readPiece(path, piece)) continue;
        const Result r = analyse(piece, o, random);
        const std::string name = path.substr(path.find_last_of('/') + 1);
        char metre[16];
        std::snprintf(metre, sizeof metre, "%d/%d", piece.numerator, piece.denominator);
        char finest[16];
        std::snprintf(finest, sizeof finest, "%d/%d", r.finestFound, r.finestWritten);
        std::printf("%-18s %5s %4d/%-4d %8.1f%% %8s %5d/%-3d%3.0f%% %5d/%-3d%3.0f%% %6d\n", name.c_str(), metre,
                    r.barlinesFound, r.barlinesTrue, percent(r.barlinesWithinBlock, r.barlinesTrue), finest,
                    r.barsExact, r.bars, percent(r.barsExact, r.bars), r.notesExact, r.notes,
                    percent(r.notesExact, r.notes), r.failedBars);
        sum.barlinesTrue += r.barlinesTrue;
        sum.barlinesWithinBlock += r.barlinesWithinBlock;
        sum.bars += r.bars;
        sum.barsExact += r.barsExact;
        sum.notes += r.notes;
        sum.notesExact += r.notesExact;
    }
    std::printf("%-18s %5s %9s %8.1f%% %8s %9s%3.0f%% %9s%3.0f%%\n", "all", "", "",
                percent(sum.barlinesWithinBlock, sum.barlinesTrue), "", "", percent(sum.barsExact, sum.bars), "",
                percent(sum.notesExact, sum.notes));
    resetTrackDocument();
    shutdownRhythmEngine();
    setUiBridge(nullptr);
    return 0;
}
