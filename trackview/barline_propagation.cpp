/*
 * Applies changes of barlines, metre, instrument and pitch to tracks and brings the rhythm up to
 * date afterwards. The barline functions copy the source track's lines into the tracks flagged as
 * following, and each of those is made current while its bars and rhythm are rebuilt. The current
 * track and the bar container are shared state, so a loop that switches tracks has to switch back
 * and rebuild the container for the track it returns to. Only changeTimeSignature opens an undo
 * step here; the other functions open none themselves.
 */
#include "trackview/barline_propagation.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/string_table.h"
#include "common/ui_clock.h"
#include "common/ui_state.h"
#include "engine/analysis/pitch_arithmetic.h"
#include "platform/ui_bridge.h"
#include "rhythm/bar_container.h"
#include "rhythm/rhythm_flags.h"
#include "rhythm/rhythm_reanalysis.h"
#include "score/instrument_catalogue.h"
#include "score/pitch_spelling.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/track_store.h"
#include "trackview/bars_and_tempo.h"
#include "trackview/chord_entries.h"
#include "trackview/note_edit.h"
#include "trackview/note_order.h"
#include "trackview/track_commands.h"
#include "trackview/track_undo_ring.h"
#include "trackview/wave_view_layout.h"

namespace cx {

namespace {

constexpr int kRecalculatingRhythmText = 10661;
// A whole-track re-analysis after its bars or staves changed.
constexpr std::uint32_t kWholeTrackEditFlags = 0x401;
// The progress window waits this many clock ticks (half a second).
constexpr std::int64_t kProgressDelayTicks = 49;

std::u16string nameOf(const TrackRecord& t) {
    // The search stops at the buffer's length, so a name without a terminator does not run past
    // it.
    return std::u16string(t.instrumentName, std::find(t.instrumentName, t.instrumentName + kInstrumentNameLength, u'\0'));
}

int transpositionOf(const std::u16string& name) {
    CatalogueInstrument found;
    findInstrumentDefinition(name, -1, &found);
    return found.transposition;
}

float songLengthOf(const TrackRecord& t) { return static_cast<float>(t.blockCount * t.blockDuration); }

// Makes a track current for the moment (its window emptied, the one left
// emptied too); returns the track that was current.
std::uint32_t switchTo(std::uint32_t track) {
    TrackDocumentState& d = trackDocument();
    const std::uint32_t previous = d.currentTrack;
    if (track == previous) return previous;
    freeTrackBlockWindow(false);
    d.currentTrack = track;
    resetTrackView(track);
    return previous;
}

// The current track analysed again over its whole length after a change of
// its bars, staves or instrument: unless the note order did it already.
void reanalyseWholeTrack(std::uint32_t track, const TimeSignatureRecord& signature) {
    if (sortTrackNotes(true, static_cast<int>(track), true, 0, false)) return;
    getBarContainer().rebuild({trackRecord(track), signature});
    recalculateRhythmForEdit({0.0f, songLengthOf(trackRecord(track)), kWholeTrackEditFlags},
        {trackRecord(track), signature});
}

// The buffer is cleared first, so a shorter name leaves no rest of the old one; at most
// kInstrumentNameLength - 1 characters are copied, which keeps the terminator.
void copyName(TrackRecord& t, const std::u16string& name) {
    std::fill(std::begin(t.instrumentName), std::end(t.instrumentName), u'\0');
    std::copy_n(name.begin(), std::min<std::size_t>(name.size(), kInstrumentNameLength - 1), t.instrumentName);
}

}  // namespace

// A negative fromBar copies everything including the start of the first bar; otherwise the
// barlines before that index stay as they are. A source without barlines, or no following track
// with notes, leaves the document untouched.
void propagateBarlines(std::uint32_t source, int fromBar) {
    TrackDocumentState& d = trackDocument();
    if (source >= d.trackCount) return;
    // The source track's barlines.
    const TrackRecord& src = trackRecord(source);
    const std::uint32_t sourceBars = std::min(src.barCount, kMaxBarlines);
    if (sourceBars == 0) return;
    const auto follows = [&](std::uint32_t j) {
        const TrackRecord& t = trackRecord(j);
        return j != source && (t.flags & kTrackFollowsReferenceBars) && t.noteCount > 0;
    };
    bool any = false;
    for (std::uint32_t j = 0; j < d.trackCount; ++j) any = any || follows(j);
    if (!any) return;
    // The song takes the source's tempo.
    TimeSignatureRecord& signature = d.timing.timeSignature;
    // Set before the loop because each rebuild and recalculation below reads the tempo from this
    // signature.
    signature.tempo = tempoBpmOfTrack(d, source);
    const std::int64_t began = getTimeCs();
    showWaitCursor();
    // Remembered because the loop changes the current track; it need not be the source.
    const std::uint32_t first = d.currentTrack;
    bool progressShown = false;
    // Each following track takes the source's barlines.
    for (std::uint32_t j = 0; j < d.trackCount; ++j) {
        if (!follows(j)) continue;
        switchTo(j);
        TrackRecord& t = trackRecord(j);
        if (fromBar < 0) {
            t.firstBarTime = src.firstBarTime;
            t.laidFirstBarTime = src.laidFirstBarTime;
        }
        // A fromBar at or past the source's last index copies nothing, yet the trimming and the
        // rhythm pass below still run.
        for (auto k = static_cast<std::uint32_t>(std::max(0, fromBar)); k < sourceBars; ++k) {
            t.barEndTimes[k] = src.barEndTimes[k];
            t.barFitValues[k] = 0.0;
        }
        // A track with more barlines than the source keeps its count for now; the extra ones are
        // judged next.
        t.barCount = std::max(t.barCount, sourceBars);
        // Its barlines after the source's last are dropped.
        const float lastEnd = src.barEndTimes[sourceBars - 1];
        std::uint32_t k = sourceBars;
        while (k < t.barCount) {
            // Drops an extra line that lies before the source's last barline plus the tail
            // allowance and keeps later ones. After a removal k stays, because the next line has
            // slid into its place.
            if (t.barEndTimes[k] < lastEnd + kPropagationTailSeconds) {
                std::copy(t.barEndTimes + k + 1, t.barEndTimes + t.barCount, t.barEndTimes + k);
                std::copy(t.barFitValues + k + 1, t.barFitValues + t.barCount, t.barFitValues + k);
                --t.barCount;
            } else {
                ++k;
            }
        }
        // Its notes are sorted and its rhythm recalculated from the changed bar.
        if (!sortTrackNotes(true, static_cast<int>(j), true, 0, false)) {
            getBarContainer().rebuild({t, signature});
            // The new rhythm starts at the barline with index fromBar, or at the beginning of the
            // track when there is no such index.
            const float from = fromBar >= 0 && static_cast<std::uint32_t>(fromBar) < t.barCount ? t.barEndTimes[fromBar] : 0.0f;
            recalculateRhythmForEdit({from, songLengthOf(t), kWholeTrackEditFlags}, {t, signature});
        }
        // Progress shows when the work takes long.
        if (!progressShown && getTimeCs() - began > kProgressDelayTicks && (j + 1) * 2 <= d.trackCount) {
            // The window opens only while at most half of the tracks are done, so it does not
            // appear for the last few.
            uiBridge().showProgress(loadResString(kRecalculatingRhythmText), "");
            progressShown = true;
        }
        if (progressShown) uiBridge().updateProgress(static_cast<int>(100 * (j + 1) / d.trackCount));
    }
    // The first track becomes current again and progress closes.
    switchTo(first);
    // The container was last built for another track, so it is built again for the one that
    // returns.
    getBarContainer().rebuild({trackRecord(first), signature});
    if (progressShown) uiBridge().closeProgress();
    showArrowCursor();
}

// Unlike propagateBarlines, this gives each following track exactly the source's number of bars,
// includes tracks without notes, shows no progress and leaves the tempo alone. Without reanalyse
// only the bars are rebuilt and the notes keep their rhythm.
void followDraggedBarlines(int fromBar, bool reanalyse) {
    TrackDocumentState& d = trackDocument();
    // Kept in a local because switchTo changes the current track inside the loop; the skip test
    // and the final switch back need the original.
    const std::uint32_t source = d.currentTrack;
    if (source >= d.trackCount) return;
    const TrackRecord& src = trackRecord(source);
    const std::uint32_t bars = std::min(src.barCount, kMaxBarlines);
    for (std::uint32_t j = 0; j < d.trackCount; ++j) {
        if (j == source || !(trackRecord(j).flags & kTrackFollowsReferenceBars)) continue;
        TrackRecord& t = trackRecord(j);
        if (fromBar < 0) {
            t.firstBarTime = src.firstBarTime;
            t.laidFirstBarTime = src.laidFirstBarTime;
        }
        for (auto k = static_cast<std::uint32_t>(std::max(0, fromBar)); k < bars; ++k)
            t.barEndTimes[k] = src.barEndTimes[k];
        // Also shortens: lines beyond the source's last fall outside the count.
        t.barCount = bars;
        t.flags |= kTrackBarsMovedByHand;
        // Its bars and rhythm, with the track current for the moment.
        switchTo(j);
        getBarContainer().rebuild({t, d.timing.timeSignature});
        if (reanalyse) {
            const float from = fromBar >= 0 && static_cast<std::uint32_t>(fromBar) < bars ? src.barEndTimes[fromBar]
                                                                                         : 0.0f;
            recalculateRhythmForEdit({from, songLengthOf(t), kWholeTrackEditFlags}, {t, d.timing.timeSignature});
        }
    }
    switchTo(source);
    getBarContainer().rebuild({trackRecord(source), d.timing.timeSignature});
}

// Turns a time into the bar index that propagateBarlines expects. With barlines at 2, 4 and 6 s,
// 4.0 gives 1, 4.5 gives 2, and 7 gives 3, past the last line; zero or less gives -1, the whole
// track.
void propagateBarlinesFromTime(std::uint32_t track, double seconds) {
    if (track >= trackDocument().trackCount) return;
    int bar = -1;
    if (seconds > 0.0) {
        const TrackRecord& t = trackRecord(track);
        const std::uint32_t n = std::min(t.barCount, kMaxBarlines);
        bar = static_cast<int>(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            if (t.barEndTimes[i] >= seconds) {
                bar = static_cast<int>(i);
                break;
            }
        }
    }
    propagateBarlines(track, bar);
}

// The return value is that of the rhythm recalculation. False therefore also comes back when the
// metre was set without one: when it was the same already, or the current track has no notes.
bool changeTimeSignature(int numerator, int denominator, bool symbolFlag) {
    // The change is one undo step.
    saveUndoStep({}, false);
    // The document's time signature is set.
    TrackDocumentState& d = trackDocument();
    DocumentTiming& timing = d.timing;
    const bool changed =
        timing.timeSignature.numerator != numerator || timing.timeSignature.denominator != denominator;
    // The played tempo of every track, read from its bars in the metre they
    // were laid in: each track's bars of the new metre keep its own.
    std::vector<int> playedTempi;
    if (changed && d.trackCount > 0) {
        // Both tempo readings must come before setTimeSignature, since they interpret the existing
        // bars in the old metre.
        timing.timeSignature.tempo = songTempoBpm();
        playedTempi = playedTempoOfEachTrack();
    }
    setTimeSignature(numerator, denominator);
    timing.timeSignatureType = symbolFlag ? 1 : 0;
    // A changed time signature recalculates the rhythm.
    bool result = false;
    // When this is skipped, the new metre and the symbol type are still in place and the undo step
    // is still closed.
    if (changed && d.trackCount > 0 && currentTrackRecord().noteCount > 0 && !editorInBackEndMode())
        result = recalculateRhythm(true, true, playedTempi);
    // The undo step is complete.
    markUndoStepDone();
    return result;
}

// An empty optional leaves name and key alone and can be used just to analyse the track again.
// True means that the call went through, even when no analysis was asked for; false means no
// tracks or an unchanged name.
bool setTrackInstrument(const std::optional<std::u16string>& name, bool reanalyse) {
    TrackDocumentState& d = trackDocument();
    if (d.trackCount == 0) return false;
    TrackRecord& t = currentTrackRecord();
    // The same name changes nothing.
    if (name && *name == nameOf(t)) return false;
    if (name) {
        // The written key follows the instrument's transposition.
        if (d.keySignatureSet) {
            // The written key goes to concert pitch by the old instrument's transposition and back
            // by the new one's. This has to happen before copyName, since nameOf(t) must still
            // give the old instrument.
            const int concert = transposeKeySignature(t.keySignature, -transpositionOf(nameOf(t)), true);
            t.keySignature = static_cast<std::int8_t>(transposeKeySignature(concert, -transpositionOf(*name), false));
        }
        // The track takes the name.
        copyName(t, *name);
    }
    // The track is analysed again when asked.
    if (reanalyse && t.noteCount > 0) {
        showWaitCursor();
        reanalyseWholeTrack(d.currentTrack, d.timing.timeSignature);
        showArrowCursor();
    }
    // The instrument names are measured again.
    measureInstrumentNames();
    return true;
}

void applyInstrumentChange(const std::u16string& name) {
    TrackDocumentState& d = trackDocument();
    for (std::uint32_t i = 0; i < d.trackCount; ++i) {
        if (!d.trackSelected[i]) continue;
        // The current track goes through setTrackInstrument so that its key follows too, with no
        // analysis there because the code below does it for each selected track that has notes.
        if (i == d.currentTrack) setTrackInstrument(name, false);
        else copyName(trackRecord(i), name);
        if (trackRecord(i).noteCount == 0) continue;
        showWaitCursor();
        if (!sortTrackNotes(true, static_cast<int>(i), true, 0, false)) {
            const std::uint32_t previous = switchTo(i);
            getBarContainer().rebuild({trackRecord(i), d.timing.timeSignature});
            recalculateRhythmForEdit({0.0f, songLengthOf(trackRecord(i)), kWholeTrackEditFlags},
                {trackRecord(i), d.timing.timeSignature});
            // Switching back within each round keeps d.currentTrack the same for the comparison
            // above in the next round.
            switchTo(previous);
            getBarContainer().rebuild({trackRecord(previous), d.timing.timeSignature});
        }
        showArrowCursor();
    }
    measureInstrumentNames();
}

// Shifts the chord entries one by one. An entry whose new pitch would leave the editable range
// keeps its old pitch while the rest of its chord moves.
void transposeTrackPitches(std::uint32_t track, int semitones) {
    TrackDocumentState& d = trackDocument();
    if (track >= d.trackCount) return;
    const std::uint32_t first = switchTo(track);
    TrackRecord& t = trackRecord(track);
    const float lowest = static_cast<float>(frequencyToNearestPitch(static_cast<float>(minEditFrequency), 440.0f));
    const float highest = static_cast<float>(frequencyToNearestPitch(static_cast<float>(maxEditFrequency), 440.0f));
    // A progress bar over the track's notes.
    const std::uint32_t notes = t.noteCount;
    if (notes > 0) {
        uiBridge().showProgress(loadResString(kAdjustingPitchText), "");
        uiBridge().updateProgress(0);
    }
    for (std::uint32_t n = 0; n < t.noteCount; ++n) {
        NoteRecord& note = t.notes[n];
        // The edited span runs to the next note's start.
        const double spanStart = note.soundStart;
        // The last note has no successor, so its span ends with its own sound.
        const double spanEnd = n + 1 < t.noteCount ? t.notes[n + 1].soundStart : note.soundEnd;
        for (int e = 0; e < std::min<int>(note.chordEntryCount, kMaxChordEntries); ++e) {
            ChordEntry& entry = note.chordEntries[e];
            // Entries without a positive frequency have no pitch, and the logarithms below would
            // not be defined for them.
            if (!(entry.frequency > 0.0f)) continue;
            const float p = frequencyToPitch(entry.frequency, 440.0f) + static_cast<float>(semitones);
            if (p < lowest || p > highest) continue;
            EditRegionBackup& kept = editRegionBackup();
            // The note is copied and its region backed up before shiftEntryPitch runs, so the
            // backup holds the note as it was before this entry changed.
            kept.note = note;
            kept.noteValid = true;
            const float old = entry.frequency;
            // The fraction is kept: 60.3 raised by 2 becomes 62.3, and only the stored pitch
            // number is rounded, to 62.
            entry.frequency = fractionalPitchToFrequency(p, 440.0f);
            entry.pitch = static_cast<std::uint8_t>(frequencyToNearestPitch(entry.frequency, 440.0f));
            backupNoteRegion(t, n, spanStart, spanEnd);
            // The shift is passed as a difference of natural logarithms: an octave up is ln 2,
            // about 0.693.
            shiftEntryPitch(t, n, e, spanStart, spanEnd, std::log(entry.frequency) - std::log(old));
            if (!entry.envelope) flushNoteRegion(t, spanStart, spanEnd);
        }
        // Widened to 64 bits so that the multiplication by 100 cannot overflow with very many
        // notes.
        uiBridge().updateProgress(static_cast<int>(std::uint64_t{n + 1} * 100 / notes));
    }
    if (notes > 0) uiBridge().closeProgress();
    if (first != track) selectTrack(first, false);
}

void applyTrackKey(int mode, std::uint32_t track, int step, bool negate) {
    // The scale step is first turned into semitones for the mode, so the whole track moves by one
    // fixed interval.
    transposeTrackPitches(track, semitonesForScaleStep(negate, step, mode));
}

}  // namespace cx
