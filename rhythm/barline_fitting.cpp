#include "rhythm/barline_fitting.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <vector>

#include "rhythm/bar_fit.h"
#include "rhythm/barline_list.h"
#include "rhythm/note_ordering.h"
#include "rhythm/rhythm_state.h"
#include "rhythm/tempo_model.h"
#include "rhythm/tempo_tracker.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/track_store.h"

namespace cx {

namespace {

constexpr double kInitialLowTempo = 50.0;
constexpr double kInitialHighTempo = 180.0;
constexpr double kInitialEstimate = 90.0;
constexpr double kWindowHalfWidth = 5.0;
constexpr std::uint32_t kInitialLookAhead = 8;
constexpr int kChordHeadsAhead = 16;
constexpr std::uint32_t kPreferredLow = 90;
constexpr std::uint32_t kPreferredHigh = 120;
// A tempo outside the preferred range keeps nine tenths of its score: the
// preference settles near ties, but halving a score let any tempo inside the
// range whose barlines meet a few onsets win over the played one (a steady
// melody at 168 beats a minute came out at 100, with a barline every seven
// beats).
constexpr double kOutsidePreferredFactor = 0.9;
// The tempo constants above count quarter notes a minute, the search counts
// beats: the value the denominator names (a half in 2/2 and 3/2, an eighth
// in 3/8), or in a compound metre a dotted value of three of them (three
// eighths in 6/8). The constants are turned into beats: otherwise a 6/8
// melody at 60 dotted quarters a minute lies below the whole window and one
// at 70 outside the preferred range, and both come out at twice their
// tempo; a 2/2 melody at 84 quarters a minute (42 halves) lies below the
// window and came out at 168.
double quartersPerBeat(const CTimeSignature& ts) {
    if (ts.denominator <= 0) return 1.0;
    return (ts.isCompound() ? 12.0 : 4.0) / ts.denominator;
}
// Weight of a candidate beat line inside a bar against a candidate barline.
// Barlines alone cannot tell a bar of three beats from one of two or four:
// every downbeat of the played bars carries an onset, so bars of two played
// beats in 3/4 (a tempo 3:2 off) or of six in 4/4 (2:3 off) meet onsets as
// well as the played ones. The beats inside the bar fall between the onsets
// at such tempos. A beat line in a gap between notes is no miss: a rest on a
// beat is common.
constexpr double kBeatLineWeight = 0.3;
// How much a note counts that a candidate barline cuts more than a beat after
// its start and that sounds on past it. Bars of a wrong tempo cut the notes
// that the played bars hold whole (a bar of one and a half played beats in
// 3/4 cuts every other quarter note); counted as nothing, such barlines cost
// a tempo nothing, and a tempo of many short bars beat the played one.
constexpr double kHeldOverBarline = 0.6;

// How far an onset may lie from a beat and still be on it, in seconds, when
// tempos an octave apart are compared (the timing of played and detected
// onsets, not a share of the beat, so that slow tempos are not favoured).
constexpr double kOnBeatTolerance = 0.08;
// Tempos within this share of half or twice the best one count as its octaves.
constexpr double kOctaveTolerance = 0.02;
// Fewer onsets ahead than this cannot tell tempos an octave apart.
constexpr int kOctaveComparisonOnsets = 6;
// Half or twice the tempo found fits the notes when its barlines score at
// least this share of the found tempo's.
constexpr double kOctaveFit = 0.7;
// The share for half or twice a tempo found outside the usual range whose
// octave lies inside it.
constexpr double kOctaveFitIntoUsualRange = 0.5;
// The usual range of tempos, in quarters a minute: of two tempos an octave
// apart that both fit, a musician writes the one in it.
constexpr double kUsualLowQuarters = 60.0;
constexpr double kUsualHighQuarters = 160.0;
// A tempo at no octave of the one found is taken when the mean log share of
// its values is larger by this much (the values of tempos a few per cent
// apart, or of a tempo and its octaves, differ by less).
constexpr double kValueGain = 0.5;
// A compound metre's usual range, in dotted quarters a minute.
constexpr double kUsualLowCompoundDottedQuarters = 40.0;
constexpr double kUsualHighCompoundDottedQuarters = 120.0;
// Of two tempos an octave apart that write equally common values, the one
// nearer this many quarters a minute is written; the preference costs each
// tempo this much times its squared distance from it in octaves.
constexpr double kModerateQuarters = 105.0;
constexpr double kModeratePreference = 0.5;
// The tempo whose barlines fit best is left for its octave only when the
// octave scores this much more: of a melody of halves and quarters at 120
// and one of quarters and eighths at 60, or of eighths and sixteenths at 64
// and quarters and eighths at 128, the values alone tell little.
constexpr double kOctaveSwitchMargin = 0.1;

bool silent(std::uint32_t flags) { return (flags & kRhythmSilent) != 0; }

// The analysed track's notes in order, their notated times tidied in the
// document's time signature (the one the view's note order uses). The notes
// are sorted only in a pass that is not silent: one that an edit or a
// recording of the document's current track started, so the analysed track
// is that one.
void sortNotes(bool snapToBarlines) {
    orderTrackNotes(trackDocument().currentTrack, {.snapToBarlines = snapToBarlines}, false,
                    documentTiming().timeSignature);
}

void beforePass(std::uint32_t flags) {
    if (!silent(flags)) sortNotes(false);
}

// Drops the bars from barline `first` on that lie wholly after the notated
// end of every note; returns whether any was dropped. The passes lay
// barlines against the notes' ends before the re-sort moves an end that
// sounds on just past a barline back onto it: the bar laid after that
// barline then holds nothing. Barlines laid before the pass stay.
bool dropBarsPastTheNotes(const TrackRecord& track, CBarlineList& list, std::uint32_t first) {
    if (track.noteCount == 0) return false;
    float lastEnd = track.notes[0].end;
    for (std::uint32_t i = 1; i < track.noteCount; ++i) lastEnd = std::max(lastEnd, track.notes[i].end);
    bool dropped = false;
    while (list.count() >= 2 && list.count() - 1 >= std::max<std::uint32_t>(first, 1) &&
           CTolerantTime(list.barEndTime(list.count() - 2)).isGreaterOrEqual(lastEnd)) {
        list.truncateAfter(list.count() - 2);
        dropped = true;
    }
    return dropped;
}

void afterPass(const TrackRecord& track, std::uint32_t flags, std::uint32_t first) {
    if (silent(flags)) return;
    CBarlineList& list = getBarlineList();
    list.commit();
    sortNotes(true);
    if (dropBarsPastTheNotes(track, list, first)) list.commit();
}

bool isChordHead(const NoteRecord& n, std::uint32_t index) {
    return n.chordId == -1.0f || n.chordId == static_cast<float>(index);
}

// What a candidate line at g scores against one note: w1 for an onset within
// h of it, w2 how much the note counts at all (a note the line cuts within W
// of its start counts without meeting the line).
struct LineWeights {
    double w1;
    double w2;
};
LineWeights lineWeights(double g, const NoteRecord& n, double h, double w) {
    const double d = std::fabs(g - n.start);
    const double w1 = d < h ? (h - d) / h : 0.0;
    double w2 = w1;
    if (n.start < g && g < n.end) w2 = d < h ? 1.0 : d < w ? (w - d) / (w - h) : 0.0;
    return {w1, w2};
}

// The origin of the following beats after an onset found near the expected
// beat: halfway between the two. The beats follow a tempo a little off the
// played one, and an onset that came early or late (a note split off a held
// one, a slow attack) does not move every later beat off the notes.
double followedOrigin(double expected, double onset) { return expected + 0.5 * (onset - expected); }

// How well a beat of the given length agrees with the onsets from `from` to
// `to`: the share of onsets that fall on a beat times the share of beats that
// carry an onset, combined as their harmonic mean. Each onset found on a beat
// moves the origin of the following beats towards it, so a tempo a little
// off the played one does not drift away from the notes. Barlines alone
// cannot tell tempos an octave apart: at half the tempo every other barline
// still meets an onset and the beats in between go unscored, at twice the
// tempo the added beats fall in gaps, which are no misses. The played beat
// is the one on which most onsets fall while most beats are played.
double beatAgreement(const TrackRecord& track, const std::function<bool(std::uint32_t)>& valid, double from,
                     double to, double beat) {
    if (!(beat > 0.0)) return 0.0;
    double origin = from;
    long originBeat = 0;
    long lastBeatMet = -1;
    long lastBeat = 0;
    long silentBeats = 0;
    double previousEnd = -1.0;
    int onsets = 0;
    int onBeat = 0;
    int beatsMet = 0;
    for (std::uint32_t i = 0; i < track.noteCount; ++i) {
        const NoteRecord& n = track.notes[i];
        if (!valid(i) || !isChordHead(n, i) || n.start < from - kOnBeatTolerance || n.start > to) continue;
        ++onsets;
        // Beats in a rest are not asked to be played.
        if (previousEnd >= 0.0 && n.start - kOnBeatTolerance > previousEnd) {
            const double first = std::ceil((previousEnd - origin) / beat);
            const double last = std::floor((n.start - kOnBeatTolerance - origin) / beat);
            if (last >= first) silentBeats += static_cast<long>(last - first) + 1;
        }
        previousEnd = std::max(previousEnd, static_cast<double>(n.end));
        const double x = (n.start - origin) / beat;
        const long nearest = std::lround(x);
        lastBeat = std::max(lastBeat, originBeat + static_cast<long>(std::floor(x)));
        if (std::fabs(x - static_cast<double>(nearest)) * beat >= kOnBeatTolerance) continue;
        ++onBeat;
        originBeat += nearest;
        origin = followedOrigin(origin + static_cast<double>(nearest) * beat, n.start);
        if (originBeat != lastBeatMet) ++beatsMet;
        lastBeatMet = originBeat;
        lastBeat = std::max(lastBeat, originBeat);
    }
    if (onBeat == 0) return 0.0;
    const double onsetsOnBeats = static_cast<double>(onBeat) / onsets;
    const double beatsPlayed =
        static_cast<double>(beatsMet) / static_cast<double>(std::max(lastBeat + 1 - silentBeats, static_cast<long>(beatsMet)));
    return 2.0 * onsetsOnBeats * beatsPlayed / (onsetsOnBeats + beatsPlayed);
}

// How often each value is written in melodies, as a share of their notes
// (in quarter notes: sixteenth, eighth, dotted eighth, quarter, dotted
// quarter, half, dotted half, whole). Quarters and eighths are most of them.
struct ValueShare {
    double quarters;
    double share;
};
constexpr ValueShare kValueShares[] = {{0.25, 0.06}, {0.5, 0.30}, {0.75, 0.04}, {1.0, 0.32},
                                       {1.5, 0.07}, {2.0, 0.12}, {3.0, 0.04}, {4.0, 0.03}};
// The share of any other value.
constexpr double kOtherValueShare = 0.01;
// A time between onsets is written as a value when it lies within this
// share of it, or within kValueSeconds (two onsets heard from audio each lie
// a few hundredths of a second off).
constexpr double kValueTolerance = 0.12;
constexpr double kValueSeconds = 0.05;

// How common the values are that a quarter of the given length writes for
// the onsets from `from` to `to`: the mean log share of the value of each
// onset's time to the next (the last onset's note length). At half the played
// tempo the played eighths are written as sixteenths, at twice it the played
// halves as whole notes and the quarters as halves.
double valueLikelihood(const TrackRecord& track, const std::function<bool(std::uint32_t)>& valid, double from,
                       double to, double quarter) {
    if (!(quarter > 0.0)) return 0.0;
    std::vector<const NoteRecord*> onsets;
    for (std::uint32_t i = 0; i < track.noteCount; ++i) {
        const NoteRecord& n = track.notes[i];
        if (valid(i) && isChordHead(n, i) && n.start >= from - kOnBeatTolerance && n.start <= to) onsets.push_back(&n);
    }
    std::sort(onsets.begin(), onsets.end(), [](const NoteRecord* a, const NoteRecord* b) { return a->start < b->start; });
    double sum = 0.0;
    int counted = 0;
    for (std::size_t k = 0; k < onsets.size(); ++k) {
        const double seconds =
            k + 1 < onsets.size() ? onsets[k + 1]->start - onsets[k]->start : onsets[k]->end - onsets[k]->start;
        if (!(seconds > 1e-3)) continue;
        double share = kOtherValueShare;
        for (const ValueShare& v : kValueShares) {
            const double written = v.quarters * quarter;
            if (std::fabs(seconds - written) <= std::max(kValueTolerance * written, kValueSeconds)) {
                share = std::max(share, v.share);
            }
        }
        sum += std::log(share);
        ++counted;
    }
    return counted > 0 ? sum / counted : 0.0;
}

// A tempo tried for the first bar of a fresh search.
struct Candidate {
    std::uint32_t tempo;
    int sub;
    double score;
    bool writable;
};

// Whether no candidate within two beats a minute of c scores more: the
// tempos a beat or two off a good one fit the notes nearly as well.
bool isScorePeak(const std::vector<Candidate>& candidates, const Candidate& c) {
    for (const Candidate& d : candidates)
        if (d.tempo + 2 >= c.tempo && d.tempo <= c.tempo + 2 && d.score > c.score) return false;
    return true;
}

// Whether tempo a is b times one of the factors, within kOctaveTolerance
// (and a beat a minute).
bool withinFactors(double a, double b, std::initializer_list<double> factors) {
    for (const double factor : factors) {
        const double octave = b * factor;
        if (std::fabs(a - octave) <= std::max(1.0, kOctaveTolerance * octave)) return true;
    }
    return false;
}
// Whether tempo a is half or twice b.
bool halfOrTwice(double a, double b) { return withinFactors(a, b, {0.5, 2.0}); }
// Whether tempos a and b are one, or half or twice the other.
bool octaveApart(std::uint32_t a, std::uint32_t b) { return withinFactors(a, b, {0.5, 1.0, 2.0}); }

// Whether a tempo in beats a minute lies in the usual range of the metre.
bool inUsualRange(const CTimeSignature& ts, double tempo) {
    const double quarters = tempo * quartersPerBeat(ts);
    if (ts.isCompound()) {
        const double dottedQuarters = quarters / 1.5;
        return dottedQuarters >= kUsualLowCompoundDottedQuarters && dottedQuarters <= kUsualHighCompoundDottedQuarters;
    }
    return quarters >= kUsualLowQuarters && quarters <= kUsualHighQuarters;
}

// The tempo of two an octave apart (slow and fast = twice slow, both fitting
// the barlines; found, one of them, fits them best) that a musician writes:
// the one in the usual range when only one lies in it; otherwise, in a
// simple metre, the one that writes the commoner values (a melody of
// quarters and eighths at one tempo is one of eighths and sixteenths at half
// of it, of halves and quarters at twice it) at the more moderate beat: each
// tempo's mean log share of its values, less kModeratePreference times its
// squared distance in octaves from kModerateQuarters quarters a minute; the
// other is taken over the one found when it scores kOctaveSwitchMargin more.
std::uint32_t writtenOctave(const TrackRecord& track, const std::function<bool(std::uint32_t)>& valid,
                            const CTimeSignature& ts, double from, double to, std::uint32_t slow, std::uint32_t fast,
                            std::uint32_t found) {
    const double perBeat = quartersPerBeat(ts);
    const auto usual = [&](std::uint32_t tempo) { return inUsualRange(ts, tempo); };
    if (usual(slow) != usual(fast)) return usual(slow) ? slow : fast;
    // A compound metre's beat is a dotted value whose divisions the value
    // shares do not describe: there the beats that agree better with the
    // onsets decide.
    if (ts.isCompound())
        return beatAgreement(track, valid, from, to, 60.0 / slow) > beatAgreement(track, valid, from, to, 60.0 / fast)
                   ? slow
                   : fast;
    const auto score = [&](std::uint32_t tempo) {
        const double quarters = tempo * perBeat;
        const double octaves = std::log2(quarters / kModerateQuarters);
        // Values are written against the beat where the beat is longer than
        // a quarter: a melody of halves and quarters is common in 2/2 and
        // 3/2, where the half is the beat, as one of quarters and eighths is
        // in 4/4 (counted in quarters, it looked like quarters and eighths
        // at half its tempo).
        const double unit = 60.0 / quarters * std::max(1.0, perBeat);
        return valueLikelihood(track, valid, from, to, unit) - kModeratePreference * octaves * octaves;
    };
    const std::uint32_t other = found == slow ? fast : slow;
    return score(other) > score(found) + kOctaveSwitchMargin ? other : found;
}

}  // namespace

int detectFinestSubdivision(const CTimeSignature& ts, std::uint32_t tempo) {
    if (tempo == 0 || ts.numerator <= 0 || ts.denominator <= 0) return 32;
    const double barLen = ts.beatsPerBar() * 60.0 / tempo;
    const int l0 = tempo < 90 ? 5 : tempo < 180 ? 4 : 3;
    int histogram[6] = {};
    int count = 0;
    const auto& isValid = rhythmServices().isNoteValid;
    const TrackDocumentState& doc = trackDocument();
    for (std::uint32_t t = 0; t < doc.trackCount && t < kMaxTracks; ++t) {
        const TrackRecord& track = doc.trackTable[t];
        for (std::uint32_t i = 0; i < track.noteCount; ++i) {
            const NoteRecord& n = track.notes[i];
            if (isValid && !isValid(i, n)) continue;
            const double dur = static_cast<double>(n.end) - n.start;
            ++count;
            int level = l0;
            while (level > 1) {
                const double o =
                    static_cast<double>(ts.denominator) * barLen / (ts.numerator * static_cast<double>(1 << level));
                if (dur <= o) break;
                if (dur < 2.0 * o && 2.0 * o - dur >= dur - o) break;
                --level;
            }
            ++histogram[level];
        }
    }
    if (count == 0) return 32;
    static constexpr float kFraction[6] = {0.0f, 0.0f, 0.15f, 0.2f, 0.25f, 0.3f};
    int sum = 0;
    for (int i = 5; i >= 2; --i) {
        sum += histogram[i];
        if (static_cast<double>(sum) >= count * static_cast<double>(kFraction[i])) return 1 << i;
    }
    return 2;
}

int fitBarlinesByTempoSearch(std::uint32_t first, bool detect, std::uint32_t flags, const RhythmAnalysisInput& input) {
    beforePass(flags);
    CBarlineList& list = getBarlineList();
    const TrackRecord& track = input.track;
    const TimeSignatureRecord& metre = input.metre;
    const CTimeSignature ts = timeSignatureOf(metre);
    const double bpb = ts.beatsPerBar();
    const auto& isValid = rhythmServices().isNoteValid;
    const auto valid = [&](std::uint32_t i) { return !isValid || isValid(i, track.notes[i]); };

    const double perBeat = quartersPerBeat(ts);
    const double preferredLow = kPreferredLow / perBeat;
    const double preferredHigh = kPreferredHigh / perBeat;
    const int beatsInBar = ts.beatsPerBar();
    double barStart = list.firstBarStart();
    double estimate = kInitialEstimate / perBeat;
    double low = kInitialLowTempo / perBeat;
    double high = kInitialHighTempo / perBeat;
    if (first > 0 && ts.numerator > 0 && ts.denominator > 0) {
        barStart = list.barEndTime(first - 1);
        const double previous = first < 2 ? list.firstBarStart() : list.barEndTime(first - 2);
        const double e = bpb * 60.0 / (barStart - previous);
        // A bar of no length gives no tempo: the search starts afresh.
        if (std::isfinite(e) && e > 0.0) {
            estimate = e;
            low = estimate - kWindowHalfWidth;
            high = estimate + kWindowHalfWidth;
        }
    }
    // Tempos of a beat a minute or less would make bars without end.
    low = std::max(low, 1.0);
    high = std::max(high, low);

    std::uint32_t firstNote = 0;
    std::uint32_t lookAhead = kInitialLookAhead;
    std::uint32_t barline = first;
    bool firstOfPass = true;
    const std::uint32_t count = track.noteCount;
    double lastOnset = 0.0;
    for (std::uint32_t i = 0; i < count; ++i)
        if (valid(i)) lastOnset = std::max(lastOnset, static_cast<double>(track.notes[i].start));
    while (!list.isComplete()) {
        const double barLen = bpb * 60.0 / estimate;
        std::uint32_t j = firstNote;
        while (j < count && !(track.notes[j].start > barStart + barLen)) ++j;
        int heads = 0;
        while (j < count && heads < kChordHeadsAhead) {
            if (valid(j) && isChordHead(track.notes[j], j)) ++heads;
            ++j;
        }
        if (j < count)
            while (barStart + lookAhead * barLen < track.notes[j].start) ++lookAhead;

        bool haveBest = false;
        std::uint32_t bestT = 0;
        int bestSub = 0;
        double bestScore = 0.0;
        bool bestWritable = false;
        bool bestMeetsNotes = false;
        // Every candidate of the first bar of a fresh search, for the
        // comparison of tempos after the search.
        const bool wholeWindow = firstOfPass && first == 0;
        std::vector<Candidate> candidates;
        std::vector<double> barOnsets;
        for (float t = static_cast<float>(low); t <= static_cast<float>(high); t += 1.0f) {
            const auto tempo = static_cast<std::uint32_t>(t + 0.5f);
            if (tempo == 0) continue;
            const int sub = detect ? detectFinestSubdivision(ts, tempo) : rhythmState().finestNoteValue;
            const double barLenT = bpb * 60.0 / tempo;
            const double unit = ts.denominator * barLenT / (ts.numerator * static_cast<double>(sub));
            const double h = unit * 0.5;
            const double beat = 60.0 / tempo;
            const double w = beat <= 2.0 * h ? 2.0 * h : beat;
            double sumA = 0.0;
            double sumB = 0.0;
            // Whether the onsets of the bar being laid can be written on this
            // tempo's grid of its finest value: two onsets at least half a
            // step apart that round to one grid point cannot. In a steady run
            // of equal notes every whole number of notes makes a bar whose
            // barlines meet onsets; a tempo that puts one note too many into
            // the bar must not win over one that can write it.
            bool writable = true;
            // Whether any candidate barline meets a note. In a melody of two
            // bars, bars twice as long put their first barline after the last
            // note, where it meets nothing and costs nothing; the beats inside
            // the one long bar then decide alone and meet every onset. A tempo
            // whose barlines say nothing must not win over one whose barlines
            // meet the notes.
            bool meetsNotes = false;
            barOnsets.clear();
            std::uint32_t scan = firstNote;
            for (std::uint32_t k = 1; k <= lookAhead + 1; ++k) {
                const double g = barStart + k * barLenT;
                for (int b = 1; b < beatsInBar; ++b) {
                    const double line = g - barLenT + b * barLenT / beatsInBar;
                    for (std::uint32_t i = scan; i < count; ++i) {
                        const NoteRecord& n = track.notes[i];
                        if (!valid(i) || !isChordHead(n, i)) continue;
                        const LineWeights lw = lineWeights(line, n, h, w);
                        sumA += kBeatLineWeight * lw.w1 * lw.w2;
                        sumB += kBeatLineWeight * lw.w2;
                        if (line + 2.0 * h < n.start) break;
                    }
                }
                std::uint32_t nextScan = scan;
                bool met = false;
                for (std::uint32_t i = scan; i < count; ++i) {
                    const NoteRecord& n = track.notes[i];
                    if (n.start < barStart) firstNote = std::max(firstNote, i + 1);
                    if (n.start < g) nextScan = i + 1;
                    if (!valid(i) || !isChordHead(n, i)) continue;
                    if (k == 1 && n.start >= barStart && n.start < g) barOnsets.push_back(n.start);
                    LineWeights lw = lineWeights(g, n, h, w);
                    if (n.start < g && g + h < n.end && lw.w1 == 0.0) lw.w2 = std::max(lw.w2, kHeldOverBarline);
                    sumA += lw.w1 * lw.w2;
                    sumB += lw.w2;
                    met = met || lw.w2 > 0.0 || (n.start < g && g < n.end);
                    meetsNotes = meetsNotes || lw.w2 > 0.0;
                    if (g + 2.0 * h < n.start) break;
                }
                // A candidate barline that meets no note (neither an onset near
                // it nor a note held over it: it falls into a gap between
                // notes while notes still follow) is a miss. Without it a
                // tempo whose barlines all fall between notes scores as well
                // as one whose barlines meet onsets.
                if (!met && g < lastOnset) sumB += 1.0;
                scan = nextScan;
            }
            // The bar's grid is refined for close onsets as the bar fit
            // refines it: on the song's finest value alone a bar of
            // sixteenths in a song of eighths could not be written at the
            // played tempo, and a tempo a few beats a minute off won.
            std::sort(barOnsets.begin(), barOnsets.end());
            double closest = 1e9;
            for (std::size_t i = 1; i < barOnsets.size(); ++i)
                if (barOnsets[i] - barOnsets[i - 1] > 1e-3) closest = std::min(closest, barOnsets[i] - barOnsets[i - 1]);
            double barUnit = unit;
            refineBarGrid(sub, barUnit, closest);
            long lastPoint = -1;
            double lastPosition = 0.0;
            for (const double onset : barOnsets) {
                if (!(barUnit > 0.0)) break;
                const double position = (onset - barStart) / barUnit;
                const long point = std::lround(position);
                if (point == lastPoint && position - lastPosition >= 0.5) writable = false;
                if (point != lastPoint) {
                    lastPoint = point;
                    lastPosition = position;
                }
            }
            double score = sumB > 0.0 ? sumA / sumB : 0.0;
            if (tempo < preferredLow || tempo > preferredHigh) score *= kOutsidePreferredFactor;
            // Only the first bar of a fresh search, over the whole tempo
            // window, is decided so: in the last bar every barline lies after
            // the notes but a slightly faster tempo's may still cut the last
            // one.
            if (!wholeWindow) meetsNotes = false;
            if (wholeWindow) candidates.push_back({tempo, sub, score, writable});
            const bool sameKind = writable == bestWritable && meetsNotes == bestMeetsNotes;
            const bool better =
                !haveBest || (writable && !bestWritable) ||
                (writable == bestWritable && meetsNotes && !bestMeetsNotes) ||
                (sameKind && (score > bestScore || (score == bestScore && std::fabs(tempo - estimate) <
                                                                            std::fabs(static_cast<double>(bestT) - estimate))));
            if (better) {
                haveBest = true;
                bestT = tempo;
                bestSub = sub;
                bestScore = score;
                bestWritable = writable;
                bestMeetsNotes = meetsNotes;
            }
        }
        if (!haveBest) break;
        // A few long notes fit tempos an octave apart equally well (three
        // whole notes are as well three halves at half the tempo): the search's
        // choice stands. With more onsets ahead, half and twice the best
        // tempo score alike by their barlines: the one a musician writes is
        // taken (writtenOctave).
        const double to = barStart + (lookAhead + 1) * barLen;
        int onsetsAhead = 0;
        for (std::uint32_t i = 0; wholeWindow && i < track.noteCount; ++i) {
            const NoteRecord& n = track.notes[i];
            if (valid(i) && isChordHead(n, i) && n.start >= barStart - kOnBeatTolerance && n.start <= to) ++onsetsAhead;
        }
        if (wholeWindow && onsetsAhead >= kOctaveComparisonOnsets) {
            // A tempo whose barlines fit the notes nearly as well but at no
            // octave of the one found, and whose values are plainly
            // commoner, is taken first: bars of three beats at 3:2 of the
            // played tempo meet the downbeats of a 3/4 melody as well as its
            // own, but write its quarters as two thirds of a beat.
            const Candidate* base = nullptr;
            if (!ts.isCompound()) {
                const double foundValues = valueLikelihood(track, valid, barStart, to, 60.0 / (bestT * perBeat));
                double baseValues = foundValues + kValueGain;
                for (const Candidate& c : candidates) {
                    if (c.score < kOctaveFit * bestScore || (!c.writable && bestWritable) ||
                        octaveApart(c.tempo, bestT) || !isScorePeak(candidates, c))
                        continue;
                    const double values = valueLikelihood(track, valid, barStart, to, 60.0 / (c.tempo * perBeat));
                    if (values >= baseValues) {
                        base = &c;
                        baseValues = values;
                    }
                }
            }
            if (base != nullptr) {
                bestT = base->tempo;
                bestSub = base->sub;
                bestScore = base->score;
            }
            const std::uint32_t found = bestT;
            for (const double factor : {0.5, 2.0}) {
                const double octave = found * factor;
                const Candidate* pick = nullptr;
                // Half the tempo writes the same notes on a grid twice as
                // coarse: two close onsets (a short note split off a held
                // one) may round together there and not at the tempo found.
                for (const Candidate& c : candidates)
                    if (std::fabs(c.tempo - octave) <= std::max(1.0, kOctaveTolerance * octave) &&
                        (c.writable || !bestWritable || (factor < 1.0 && !ts.isCompound())) &&
                        (pick == nullptr || c.score > pick->score))
                        pick = &c;
                // In a compound metre the barlines of half or twice the
                // tempo meet the notes of a dotted beat poorly: there the
                // beats alone decide.
                if (pick == nullptr) continue;
                // Of a tempo found outside the usual range, the octave inside
                // it is weighed when it fits the notes at all: bars at twice
                // the played tempo meet a note on every half bar of a melody
                // of quarters and eighths and can score far more than the
                // played bars (a 4/4 melody at 84 came out at 168).
                const double fit = !inUsualRange(ts, found) && inUsualRange(ts, pick->tempo) ? kOctaveFitIntoUsualRange
                                                                                            : kOctaveFit;
                if (!ts.isCompound() && pick->score < fit * bestScore) continue;
                const std::uint32_t slow = std::min(found, pick->tempo);
                const std::uint32_t fast = std::max(found, pick->tempo);
                const std::uint32_t chosen = writtenOctave(track, valid, ts, barStart, to, slow, fast, found);
                if (chosen != found) {
                    bestT = pick->tempo;
                    bestSub = pick->sub;
                    break;
                }
            }
        }
        estimate = bestT;
        low = std::max(estimate - kWindowHalfWidth, 1.0);
        high = estimate + kWindowHalfWidth;
        barStart += 60.0 / bestT * bpb;
        if (detect && firstOfPass) rhythmState().finestNoteValue = bestSub;
        firstOfPass = false;
        if (list.setBarline(barline, static_cast<float>(barStart)) == 0) break;  // the table is full
        ++barline;
        getTempoModel().tempoEstablished = 1;
    }
    afterPass(track, flags, first);
    return 1;
}

namespace {

// A downbeat is met by an onset within this share of a beat. Onsets heard
// from audio lie up to a tenth of a beat or more off the played time (a
// bowed or breathed attack is found late, a tempo that drifts a little moves
// the barlines laid): with a tenth, the downbeats of a melody's true bars
// went unmet as often as those of bars a beat off.
constexpr double kDownbeatTolerance = 0.2;
// A note on a downbeat counts one, and its length in beats (at most two)
// besides: downbeats carry the long notes.
constexpr double kLongestDownbeatNote = 2.0;
// A note held over a downbeat costs one.
constexpr double kHeldOverCost = 1.0;
// The bars moved on must score this much per bar above the bars laid: a
// piece that starts on the downbeat keeps its barlines unless the notes
// plainly say otherwise.
constexpr double kPickUpMarginPerBar = 0.2;

struct DownbeatNote {
    double start;
    double end;
};

// How well downbeats at the share f of each bar agree with the notes, up to
// the end of the last note (a melody's last note, held, starts on a
// downbeat: held over one, it counts against).
double downbeatScore(const std::vector<double>& starts, const std::vector<DownbeatNote>& notes, double f,
                     int beatsPerBar, double lastEnd, int& bars) {
    double score = 0.0;
    bars = 0;
    std::size_t from = 0;
    for (std::size_t j = 0; j + 1 < starts.size(); ++j) {
        const double length = starts[j + 1] - starts[j];
        const double beat = length / beatsPerBar;
        const double x = starts[j] + f * length;
        const double tolerance = kDownbeatTolerance * beat;
        if (x >= lastEnd - tolerance) break;
        ++bars;
        while (from < notes.size() && notes[from].start < x - 4.0 * length) ++from;
        double longest = -1.0;
        bool heldOver = false;
        for (std::size_t i = from; i < notes.size() && notes[i].start <= x + tolerance; ++i) {
            const DownbeatNote& n = notes[i];
            if (std::fabs(n.start - x) <= tolerance) longest = std::max(longest, n.end - n.start);
            else if (n.start < x - tolerance && n.end > x + tolerance) heldOver = true;
        }
        if (longest >= 0.0) score += 1.0 + std::min(longest / beat, kLongestDownbeatNote);
        if (heldOver) score -= kHeldOverCost;
    }
    return score;
}

// The valid chord heads of the track in start order, and the end
// of the last.
std::vector<DownbeatNote> downbeatNotes(const TrackRecord& track, double& lastEnd) {
    const auto& isValid = rhythmServices().isNoteValid;
    std::vector<DownbeatNote> notes;
    lastEnd = 0.0;
    for (std::uint32_t i = 0; i < track.noteCount; ++i) {
        const NoteRecord& n = track.notes[i];
        if ((isValid && !isValid(i, n)) || !isChordHead(n, i)) continue;
        notes.push_back({n.start, n.end});
        lastEnd = std::max(lastEnd, static_cast<double>(n.end));
    }
    std::sort(notes.begin(), notes.end(), [](const DownbeatNote& a, const DownbeatNote& b) { return a.start < b.start; });
    return notes;
}

// Whether the notes are a melody: one note at a time, but for a few that
// sound on a little into the next. Pick-ups are looked for in melodies
// only; chords and voices over one another keep the bars laid from their
// first note.
constexpr double kOverlapSeconds = 0.05;
constexpr double kMelodyOverlapShare = 0.2;
bool isMelody(const std::vector<DownbeatNote>& notes) {
    if (notes.size() < 2) return true;
    std::size_t overlapping = 0;
    for (std::size_t i = 0; i + 1 < notes.size(); ++i)
        if (notes[i].end > notes[i + 1].start + kOverlapSeconds || notes[i + 1].start < notes[i].start + kOverlapSeconds)
            ++overlapping;
    return static_cast<double>(overlapping) <= kMelodyOverlapShare * static_cast<double>(notes.size() - 1);
}

// Beats a minute of the median bar between the starts; 0 for fewer than two.
double medianTempo(const std::vector<double>& starts, int beatsPerBar) {
    std::vector<double> lengths;
    for (std::size_t j = 1; j < starts.size(); ++j)
        if (starts[j] > starts[j - 1]) lengths.push_back(starts[j] - starts[j - 1]);
    if (lengths.empty()) return 0.0;
    std::nth_element(lengths.begin(), lengths.begin() + lengths.size() / 2, lengths.end());
    return beatsPerBar * 60.0 / lengths[lengths.size() / 2];
}

// The start of bar 0 and every barline of the list.
std::vector<double> barStarts(const CBarlineList& list) {
    std::vector<double> starts = {list.firstBarStart()};
    for (std::uint32_t i = 0; i < list.count(); ++i) starts.push_back(list.barEndTime(i));
    return starts;
}

// Onsets after the first that may be the first downbeat of a piece that
// starts with a pick-up: the next two, within a beat at the slowest tempo
// the search tries (1.2 s of a quarter-note beat; a half-note beat of 2/2
// at 84 quarters a minute lasts 1.43 s).
constexpr int kDownbeatCandidates = 2;
constexpr double kPickUpSecondsPerQuarter = 60.0 / kInitialLowTempo;
// Bars laid from a later onset, at a tempo of their own, must score this
// much more per bar than the bars laid from the first note: the score of a
// downbeat grows with the length of its note in beats, which is larger at a
// slower tempo. Over a few bars one more downbeat met is a large share of
// the score: the bars laid from a later onset must gain at least
// kLaterDownbeatMargin over all the bars.
constexpr double kLaterDownbeatMarginPerBar = 0.2;
constexpr double kLaterDownbeatMargin = 2.0;

// Writes the bars laid from a downbeat (their starts, the downbeat first)
// into the list. After a pick-up, the notes before the downbeat make the end
// of bar 0, a full bar that ends at the downbeat; otherwise bar 0 begins at
// it.
void writeBarsLaidFrom(CBarlineList& list, const std::vector<double>& starts, bool afterPickUp) {
    list.clearBarlines();
    std::uint32_t i = 0;
    const double first = starts.front();
    if (afterPickUp && starts.size() >= 2) {
        list.setFirstBarStart(static_cast<float>(first - (starts[1] - first)));
        list.setBarline(i++, static_cast<float>(first));
    } else {
        list.setFirstBarStart(static_cast<float>(first));
    }
    for (std::size_t j = 1; j < starts.size(); ++j)
        if (list.setBarline(i++, static_cast<float>(starts[j])) == 0) break;
}

}  // namespace

int fitBarlinesFromFirstDownbeat(bool detect, std::uint32_t flags, const RhythmAnalysisInput& input) {
    beforePass(flags);
    CBarlineList& list = getBarlineList();
    const CTimeSignature ts = timeSignatureOf(input.metre);
    double lastEnd = 0.0;
    const std::vector<DownbeatNote> notes = downbeatNotes(input.track, lastEnd);
    if (notes.empty()) {
        list.clearBarlines();
        list.setFirstBarStart(0.0f);
        fitBarlinesByTempoSearch(0, detect, flags | kRhythmSilent, input);
        afterPass(input.track, flags, 0);
        return 1;
    }
    std::vector<double> candidates = {notes.front().start};
    const double pickUpSeconds = kPickUpSecondsPerQuarter * quartersPerBeat(ts);
    for (const DownbeatNote& n : isMelody(notes) ? notes : std::vector<DownbeatNote>{}) {
        if (static_cast<int>(candidates.size()) > kDownbeatCandidates) break;
        if (n.start > notes.front().start + pickUpSeconds) break;
        if (n.start > candidates.back() + kOnBeatTolerance) candidates.push_back(n.start);
    }
    struct Laid {
        std::vector<double> starts;
        int finest = 0;
        double perBar = 0.0;
        int bars = 0;
        double tempo = 0.0;  // beats a minute of the median bar
    };
    std::vector<Laid> laid;
    const int beatsPerBar = std::max(1, ts.beatsPerBar());
    for (const double c : candidates) {
        list.clearBarlines();
        list.setFirstBarStart(static_cast<float>(c));
        fitBarlinesByTempoSearch(0, detect, flags | kRhythmSilent, input);
        Laid l{barStarts(list), rhythmState().finestNoteValue, 0.0, 0};
        const double score = downbeatScore(l.starts, notes, 0.0, beatsPerBar, lastEnd, l.bars);
        l.perBar = l.bars > 0 ? score / l.bars : 0.0;
        l.tempo = medianTempo(l.starts, beatsPerBar);
        laid.push_back(std::move(l));
    }
    std::size_t chosen = 0;
    const double margin = std::max(kLaterDownbeatMarginPerBar, kLaterDownbeatMargin / std::max(1, laid[0].bars));
    for (std::size_t k = 1; k < laid.size(); ++k)
        if (laid[k].starts.size() >= 2 && laid[k].perBar > laid[chosen].perBar && laid[k].perBar >= laid[0].perBar + margin)
            chosen = k;
    // A downbeat's score grows with its note's length in beats, so bars at
    // twice a tempo score more per bar than the bars of that tempo: of two
    // layouts at tempos an octave apart whose downbeats both fit the notes,
    // the one in the usual range is taken. A melody in 2/2 at 84 quarters a
    // minute that starts with a half-note pick-up was barred from its
    // pick-up at 168.
    if (!inUsualRange(ts, laid[chosen].tempo)) {
        for (std::size_t k = 0; k < laid.size(); ++k) {
            if (k == chosen || laid[k].starts.size() < 2 || !inUsualRange(ts, laid[k].tempo) ||
                laid[k].perBar < kOctaveFit * laid[chosen].perBar)
                continue;
            if (halfOrTwice(laid[k].tempo, laid[chosen].tempo)) {
                chosen = k;
                break;
            }
        }
    }
    const Laid& best = laid[chosen];
    writeBarsLaidFrom(list, best.starts, chosen != 0);
    if (detect) rhythmState().finestNoteValue = best.finest;
    afterPass(input.track, flags, 0);
    return 1;
}

bool fitBarlinesFromKeptDownbeat(std::uint32_t flags, const RhythmAnalysisInput& input) {
    CBarlineList& list = getBarlineList();
    const CTimeSignature ts = timeSignatureOf(input.metre);
    double lastEnd = 0.0;
    const std::vector<DownbeatNote> notes = downbeatNotes(input.track, lastEnd);
    if (list.count() == 0 || notes.empty() || input.metre.tempo <= 0 || ts.numerator <= 0 || ts.denominator <= 0 ||
        !(list.firstBarStart() < notes.front().start - kOnBeatTolerance))
        return false;
    // Bar 0 is a bar of the metre at the tempo (quarters a minute), ending at
    // the downbeat; the search lays on from the downbeat around that tempo.
    const double downbeat = list.barEndTime(0);
    const double bar = ts.numerator * 4.0 / ts.denominator * 60.0 / input.metre.tempo;
    beforePass(flags);
    list.clearBarlines();
    list.setFirstBarStart(static_cast<float>(downbeat - bar));
    list.setBarline(0, static_cast<float>(downbeat));
    fitBarlinesByTempoSearch(1, false, flags | kRhythmSilent, input);
    afterPass(input.track, flags, 0);
    return true;
}

bool placePickUpBar(std::uint32_t flags, const RhythmAnalysisInput& input) {
    const TimeSignatureRecord& metre = input.metre;
    CBarlineList& list = getBarlineList();
    const CTimeSignature ts = timeSignatureOf(metre);
    if (list.count() < 2 || ts.numerator <= 0 || ts.denominator <= 0) return false;
    const int eighths = ts.numerator * 8 / ts.denominator;
    const int beatsPerBar = ts.beatsPerBar();
    if (eighths < 2 || beatsPerBar <= 0) return false;
    double lastEnd = 0.0;
    const std::vector<DownbeatNote> notes = downbeatNotes(input.track, lastEnd);
    if (notes.empty() || !isMelody(notes)) return false;
    const std::vector<double> starts = barStarts(list);

    int bars = 0;
    const double laid = downbeatScore(starts, notes, 0.0, beatsPerBar, lastEnd, bars);
    double best = laid;
    int bestEighth = 0;
    // A pick-up of a beat at most: a longer shift (half a bar in 4/4) would
    // as often take the bar's middle for its downbeat as find a pick-up.
    const int eighthsPerBeat = std::max(1, eighths / beatsPerBar);
    for (int k = 1; k <= eighthsPerBeat && k < eighths; ++k) {
        int b = 0;
        const double score = downbeatScore(starts, notes, static_cast<double>(k) / eighths, beatsPerBar, lastEnd, b);
        if (score > best) {
            best = score;
            bestEighth = k;
        }
    }
    if (bestEighth == 0 || best < laid + kPickUpMarginPerBar * bars) return false;

    // Every barline moves on by the share of its bar; one more closes the
    // last bar, and bar 0 becomes the full bar before the first downbeat.
    // Bars laid from a later onset already begin with such a bar, before
    // the first note: its start moved on still lies before the notes and is
    // no downbeat, and the bar before the first barline moved on is bar 0.
    const double f = static_cast<double>(bestEighth) / eighths;
    std::vector<double> moved;
    const std::size_t from = starts[0] < notes.front().start - kOnBeatTolerance ? 1 : 0;
    for (std::size_t j = from; j + 1 < starts.size(); ++j) moved.push_back(starts[j] + f * (starts[j + 1] - starts[j]));
    moved.push_back(starts.back() + f * (starts.back() - starts[starts.size() - 2]));
    list.setFirstBarStart(static_cast<float>(moved.front() - (starts[from + 1] - starts[from])));
    for (std::uint32_t i = 0; i < moved.size(); ++i)
        if (list.setBarline(i, static_cast<float>(moved[i])) == 0) break;
    if (!silent(flags)) {
        list.commit();
        sortNotes(true);
        if (dropBarsPastTheNotes(input.track, list, 1)) list.commit();
    }
    return true;
}

int analyseBarsWithTempoTracker(const TrackRecord& track, std::uint32_t first, TempoTracker& tracker,
                                std::uint32_t flags) {
    beforePass(flags);
    CBarlineList& list = getBarlineList();
    getTempoModel().trackingMode = 1;
    std::uint32_t i = first;
    while (!list.isComplete()) {
        const BarEstimate e = tracker.currentEstimate();
        if (list.setBarline(i, static_cast<float>(e.end)) == 0) break;
        if (list.isComplete()) break;
        tracker.advance(e, i);
        ++i;
    }
    afterPass(track, flags, first);
    return 1;
}

int fitBarlinesWithClickTracker(std::uint32_t first, std::uint32_t flags, const RhythmAnalysisInput& input) {
    beforePass(flags);
    CBarlineList& list = getBarlineList();
    getTempoModel().trackingMode = 0;
    const ClickTracker tracker(input.track, input.metre.tempo);
    std::uint32_t i = first;
    while (!list.isComplete()) {
        if (list.setBarline(i, static_cast<float>(tracker.nextBarEstimate(i).end)) == 0) break;
        ++i;
    }
    afterPass(input.track, flags, first);
    return 1;
}

}  // namespace cx
