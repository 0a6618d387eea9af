#include "scoregen/track_notation.h"

#include <algorithm>
#include <array>
#include <string>

#include "score/instrument_catalogue.h"
#include "score/pitch_spelling.h"
#include "scoregen/track_notes.h"
#include "trackdoc/track_store.h"

namespace cx {

namespace {

// Voices are 0 to 3; the rhythm analysis marks the other notes with 253
// (hidden by its filter), 254 (no voice was free) or 255 (none yet).
constexpr std::uint8_t kUnvoiced = 254;
// A chord shows at most this many heads.
constexpr std::size_t kMaxHeads = 10;
// The middle line of a staff.
constexpr int kMiddlePosition = 15;

bool hasVoice(const NoteRecord& n) { return n.voice < 4; }

std::u16string instrumentNameOf(const TrackRecord& t) {
    return std::u16string(t.instrumentName,
                          std::find(t.instrumentName, t.instrumentName + kInstrumentNameLength, u'\0'));
}

// The highest voice of the staff's notes sounding in each bar.
std::vector<int> highestVoicePerBar(const TrackRecord& t, int staff) {
    const std::uint32_t bars = std::min(t.barCount, kMaxBarlines);
    std::vector<int> highest(bars, -1);
    std::uint32_t b = 0;
    for (std::uint32_t i = 0; i < t.noteCount && bars > 0; ++i) {
        const NoteRecord& n = t.notes[i];
        if (!isNoteShown(t, i) || n.staff != staff || !hasVoice(n)) continue;
        // Notes come by start: the first bar they may touch only moves on.
        while (b < bars && t.barEndTimes[b] <= n.start + 0.0001f) ++b;
        for (std::uint32_t k = b; k < bars; ++k) {
            const float start = k == 0 ? t.firstBarTime : t.barEndTimes[k - 1];
            if (start >= n.end - 0.0001f) break;
            highest[k] = std::max(highest[k], static_cast<int>(n.voice));
        }
    }
    return highest;
}

// A note in a bar that could not be notated (too many notes or voices) is
// shown by its heads alone: it has no stems to decide.
bool inUnnotatedBar(const TrackRecord& t, const NoteRecord& n) {
    const std::uint32_t bars = std::min(t.barCount, kMaxBarlines);
    for (std::uint32_t b = 0; b < bars; ++b) {
        const float start = b == 0 ? t.firstBarTime : t.barEndTimes[b - 1];
        if (start >= n.soundEnd - 0.0001f) break;
        if (t.barEndTimes[b] > n.soundStart + 0.0001f) return t.barFitValues[b] == -1.0 || t.barFitValues[b] <= -2.0;
    }
    return false;
}

// The voices of the staff sounding in the bars the note spans, at least 1.
int voicesInSpan(const TrackRecord& t, const NoteRecord& n, const std::vector<int>& barVoices) {
    const std::uint32_t bars = std::min<std::uint32_t>(std::min(t.barCount, kMaxBarlines),
                                                       static_cast<std::uint32_t>(barVoices.size()));
    int voices = 0;
    for (std::uint32_t b = 0; b < bars; ++b) {
        const float start = b == 0 ? t.firstBarTime : t.barEndTimes[b - 1];
        if (start >= n.end - 0.0001f) break;
        if (t.barEndTimes[b] > n.start + 0.0001f) voices = std::max(voices, barVoices[b] + 1);
    }
    return std::max(voices, 1);
}

// The staff positions of the heads of the note's chord, summed, and their
// count: its own entries and those of the following notes of its staff and
// voice that continue it.
struct HeadPositions {
    int sum = 0;
    int count = 0;
};

HeadPositions chordHeadPositions(const TrackRecord& t, std::uint32_t note, int staff, int voice, int key,
                                 int transposition, const ClefAndShift& clef) {
    HeadPositions heads;
    const auto add = [&](std::uint32_t index) {
        const NoteRecord& n = t.notes[index];
        for (int e = 0; e < n.chordEntryCount && e < kMaxChordEntries && heads.count < int(kMaxHeads); ++e) {
            heads.sum += diatonicStepForPitch(n.chordEntries[e].pitch + transposition, key, clef.clef, clef.shift);
            ++heads.count;
        }
    };
    add(note);
    const NoteRecord& own = t.notes[note];
    for (std::uint32_t j = note + 1; j < t.noteCount && heads.count < int(kMaxHeads); ++j) {
        const NoteRecord& m = t.notes[j];
        if (m.start > own.end) break;
        if (!isNoteShown(t, j) || m.staff != staff || m.voice != voice) continue;
        if (m.extraNoteValueCount != -1) break;
        add(j);
    }
    return heads;
}

// Down when the mean of the heads lies above the middle line.
bool stemDownFor(const HeadPositions& heads) {
    const int mean = heads.count > 0 ? heads.sum / heads.count : kMiddlePosition;
    return mean > kMiddlePosition;
}

// Beam marks of a written value: 1 a beam starts, 2 it continues, 3 it ends.
constexpr std::uint32_t kBeamStarts = 1;
constexpr std::uint32_t kBeamEnds = 3;
// Values shorter than a quarter carry beams.
constexpr std::uint8_t kQuarterCode = 5;

bool isBeamedValue(const NoteValueEntry& v) {
    return v.beamOrBars >= kBeamStarts && v.beamOrBars <= kBeamEnds && v.valueCode < kQuarterCode;
}

// The values of one beam group of a voice as they are met, with the heads
// of their chords: the whole group takes one stem direction.
class BeamGroupStems {
public:
    BeamGroupStems(int voice, bool redecide) : voice_(voice), redecide_(redecide) {}

    bool open() const { return !values_.empty(); }

    void add(NoteValueEntry& value, const HeadPositions& heads, bool severalVoices) {
        values_.push_back(&value);
        heads_.sum += heads.sum;
        heads_.count += heads.count;
        severalVoices_ = severalVoices_ || severalVoices;
    }

    // Gives every value of the group the group's direction: by its voice when
    // the group lies where several voices sound, else away from the middle
    // line by the mean of all its heads.
    void close() {
        const bool down = severalVoices_ ? (voice_ == 1 || voice_ == 3) : stemDownFor(heads_);
        for (NoteValueEntry* value : values_) setStem(*value, down, redecide_);
        values_.clear();
        heads_ = {};
        severalVoices_ = false;
    }

    static void setStem(NoteValueEntry& value, bool down, bool redecide) {
        if (redecide || (value.displayFlag != 0 && value.displayFlag != 1)) value.displayFlag = down ? 1 : 0;
    }

private:
    int voice_;
    bool redecide_;
    std::vector<NoteValueEntry*> values_;
    HeadPositions heads_;
    bool severalVoices_ = false;
};

}  // namespace

CatalogueInstrument trackInstrument(const TrackRecord& track) {
    CatalogueInstrument found;
    findInstrumentDefinition(instrumentNameOf(track), -1, &found);
    return found;
}

int trackWrittenTransposition(const TrackRecord& track) { return -readingTransposition(trackInstrument(track)); }

void detectDocumentKeys(TrackDocumentState& document, const std::array<std::int8_t, 32>* transpositions) {
    if (document.keySignatureSet || document.trackCount == 0) return;
    const std::uint32_t tracks = std::min(document.trackCount, kMaxTracks);
    std::array<std::int8_t, 32> looked{};
    if (transpositions == nullptr) {
        for (std::uint32_t t = 0; t < tracks; ++t)
            looked[t] = static_cast<std::int8_t>(trackWrittenTransposition(document.trackTable[t]));
        transpositions = &looked;
    }
    std::array<std::int8_t, 32> keys{};
    detectKeySignature(document, *transpositions, keys);
    for (std::uint32_t t = 0; t < tracks; ++t) document.trackTable[t].keySignature = keys[t];
}

std::vector<StaffClefChange> findStaffClefChanges(const TrackRecord& t, int staff, int key, int transposition,
                                                  ClefChoice choice) {
    std::vector<StaffClefChange> changes;
    ClefAndShift inForce{choice.clef, choice.shift};
    bool first = true;
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        const NoteRecord& n = t.notes[i];
        if (!isNoteShown(t, i) || n.noteValueCount <= 0 || n.staff != staff || !hasVoice(n)) continue;
        choice.clef = inForce.clef;
        choice.shift = inForce.shift;
        const ClefAndShift found = findClefChangePoint(choice, key, t, staff, transposition, i);
        if (first || !(found == inForce)) {
            inForce = found;
            changes.push_back({i, i, found});
            // The list ends with its last entry.
            if (changes.size() >= kMaxStaffClefChanges) break;
            // Drawn at a note of another voice still sounding here: the
            // earliest such note keeps it.
            for (std::uint32_t j = i; j-- > 0;) {
                const NoteRecord& m = t.notes[j];
                if (!isNoteShown(t, j)) continue;
                if (m.start < n.start - 0.1f) break;
                if (m.staff == staff && hasVoice(m) && m.voice != n.voice && m.end > n.start + 0.0001f)
                    changes.back().drawnAt = j;
            }
        }
        first = false;
    }
    return changes;
}

bool hasUndecidedStems(const TrackRecord& t) {
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        const NoteRecord& n = t.notes[i];
        if (n.extraNoteValueCount == -1) continue;
        const int count = std::min(n.noteValueCount, kMaxNoteValues);
        for (int k = 0; k < count; ++k)
            if (n.noteValues[k].displayFlag != 0 && n.noteValues[k].displayFlag != 1) return true;
    }
    return false;
}

void decideStaffStems(TrackRecord& t, int staff, int key, int transposition,
                      const std::vector<StaffClefChange>& changes, bool redecide) {
    int voices = 1;
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        const NoteRecord& n = t.notes[i];
        if (isNoteShown(t, i) && n.staff == staff && hasVoice(n)) voices = std::max(voices, n.voice + 1);
    }
    const std::vector<int> barVoices = highestVoicePerBar(t, staff);
    for (int v = 0; v < voices; ++v) {
        std::size_t next = 0;
        ClefAndShift inForce = changes.empty() ? ClefAndShift{kClefTrebleCode, 0} : changes.front().clef;
        BeamGroupStems group(v, redecide);
        for (std::uint32_t i = 0; i < t.noteCount; ++i) {
            NoteRecord& n = t.notes[i];
            if (!isNoteShown(t, i) || n.staff != staff) continue;
            // A note no voice was free for is shown with the first voice,
            // by its heads alone.
            if (n.voice == kUnvoiced || n.voice != v) continue;
            while (next < changes.size() && changes[next].drawnAt <= i) inForce = changes[next++].clef;
            // A note that continues the chord before it has that chord's stem.
            if (n.extraNoteValueCount == -1) continue;
            const int count = std::min(n.noteValueCount, kMaxNoteValues);
            if (count <= 0 || inUnnotatedBar(t, n)) continue;
            const bool severalVoices = voicesInSpan(t, n, barVoices) > 1;
            const HeadPositions heads = chordHeadPositions(t, i, staff, v, key, transposition, inForce);
            const bool down = severalVoices ? (v == 1 || v == 3) : stemDownFor(heads);
            for (int k = 0; k < count; ++k) {
                NoteValueEntry& value = n.noteValues[k];
                if (!isBeamedValue(value)) {
                    if (group.open()) group.close();
                    BeamGroupStems::setStem(value, down, redecide);
                    continue;
                }
                if (value.beamOrBars == kBeamStarts && group.open()) group.close();
                group.add(value, heads, severalVoices);
                if (value.beamOrBars == kBeamEnds) group.close();
            }
        }
        if (group.open()) group.close();
    }
}

void decideTrackStems(TrackRecord& track) {
    const CatalogueInstrument instrument = trackInstrument(track);
    const CatalogueInstrument* known = instrument.clefCount > 0 ? &instrument : nullptr;
    const int transposition = -readingTransposition(instrument);
    const int key = track.keySignature;
    const int staves = std::clamp<int>(track.staffCount, 1, 2);
    for (int s = 0; s < staves; ++s) {
        ClefChoice choice;
        chooseClefsForStaff(choice, track, s, key, transposition, known);
        const std::vector<StaffClefChange> changes = findStaffClefChanges(track, s, key, transposition, choice);
        decideStaffStems(track, s, key, transposition, changes, true);
    }
}

void prepareTracksForScore(TrackDocumentState& document) {
    detectDocumentKeys(document);
    const std::uint32_t tracks = std::min(document.trackCount, kMaxTracks);
    for (std::uint32_t t = 0; t < tracks; ++t) decideTrackStems(document.trackTable[t]);
}

}  // namespace cx
