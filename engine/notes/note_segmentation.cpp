#include "engine/notes/note_segmentation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/notes/block_fundamentals.h"
#include "engine/analysis/block_time_base.h"
#include "engine/analysis/hires_frames.h"
#include "engine/analysis/mains_hum_detector.h"
#include "engine/analysis/note_frequency_table.h"
#include "engine/notes/note_segmentation_state.h"
#include "engine/notes/onset_note_splitting.h"
#include "engine/notes/pitch_track_passes.h"
#include "engine/notes/recognition_hooks.h"
#include "engine/analysis/recognition_settings.h"
#include "engine/notes/syllable_onsets.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wave_feed.h"

namespace cx {

namespace {

// The working frames of [from, end) become copies of their source frames.
void restoreSourceFrames(const TrackRecord& t, std::uint32_t from, std::uint32_t end) {
    for (std::uint32_t b = from; b < end; ++b) {
        const PeakFrame* source = sourceFrame(t, b);
        PeakFrame* working = workingFrame(b);
        if (source && working) std::memcpy(working, source, sizeof(PeakFrame));
    }
}

// The pitch range the notes of the last 5 s lie in: mean -+ one standard
// deviation of the blocks' pitches; 0..127 when no block has a peak.
void pitchRange(const TrackRecord& t, std::uint32_t firstBlock, std::uint32_t end, double& low, double& high) {
    const std::int64_t back = std::int64_t{firstBlock} - blocksIn(5.0f);
    const std::int64_t from =
        std::max({std::int64_t{t.windowFirstBlock}, std::int64_t{waveFeedState().inputFirstBlock}, back});
    double sum = 0.0;
    double squares = 0.0;
    std::uint32_t n = 0;
    for (std::int64_t b = from; b < end; ++b) {
        const auto block = static_cast<std::uint32_t>(b);
        if (!blockHasPeak(block)) continue;
        const double p = frequencyToPitchDouble(blockPitchFrequency(block), 440.0);
        sum += p;
        squares += p * p;
        ++n;
    }
    if (n == 0) {
        low = 0.0;
        high = 127.0;
        return;
    }
    const double mean = sum / n;
    const double sigma = std::sqrt(std::max(0.0, squares / n - mean * mean));
    low = mean - sigma;
    high = mean + sigma;
}

// Grows every work buffer of a call at once, before any frame changes, so
// that a call that runs out of memory stops with the frames untouched.
bool reserveWorkBuffers(const TrackRecord& track, std::uint32_t blocks) {
    NoteSegmentationState& st = noteSegmentationState();
    try {
        const std::uint32_t frames = hiresFrameBuffer().frameCount;
        if (st.onsetFunctions.loudness.size() < frames) {
            st.onsetFunctions.loudness.resize(frames);
            st.onsetFunctions.balance.resize(frames);
        }
        reserveOnsetLists(track, frames);
        if (st.windows.size() < blocks) st.windows.resize(blocks);
        if (st.keptPitchTrack.size() < blocks) st.keptPitchTrack.resize(blocks);
        st.halfCycles.reserve(kMaxVibratoHalfCycles);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void cleanPitchTrack(const TrackRecord& t, std::uint32_t start, std::uint32_t end, bool updateWidths) {
    if (recognitionSettings().removeLowAmplitudeNotes) removeLowAmplitudeNotes(t, start, end);
    retuneSegments(t, start, end);
    snapSegmentsToSemitones(t, start, end, updateWidths);
}

}  // namespace

std::uint32_t segmentNotesByOnsets(TrackRecord& t, std::uint32_t firstBlock, std::uint32_t fillFromBlock) {
    NoteSegmentationState& st = noteSegmentationState();
    const RecognitionSettings& options = recognitionSettings();

    // The blocks to segment lie within the window.
    firstBlock = std::max(firstBlock, t.windowFirstBlock);
    fillFromBlock = std::max(fillFromBlock, t.windowFirstBlock);
    const std::uint32_t end = windowLimitBlock();
    if (firstBlock >= end || !t.windowOrig || !t.windowDetected) return blockToSampleIndex(t.blockCount, 0);
    if (!reserveWorkBuffers(t, end - firstBlock)) return t.blockCount;
    initNoteFrequencyTable();
    if (options.appendSssSounds || options.findSyllablesOption) computeOnsetFunctions(t);

    // 2.-4.
    restoreSourceFrames(t, firstBlock, end);
    detectMainsHum(t, firstBlock, end);
    selectBlockFundamentals(t, firstBlock, end, 0.0, 0.0);
    double low = 0.0;
    double high = 127.0;
    pitchRange(t, firstBlock, end, low, high);
    restoreSourceFrames(t, firstBlock, end);
    selectBlockFundamentals(t, firstBlock, end, low, high);

    // 5.-8.
    if (options.appendSssSounds) appendSibilants(t, firstBlock, end);
    repairOctaveJumps(t, firstBlock, end);
    writeDetectedPitches(t, fillFromBlock, end);
    if (options.flattenVibrato) flattenVibrato(t, firstBlock, end);
    if (options.flattenGlissando) flattenGlissando(t, firstBlock, end);

    // The pitch track is kept before it is cleaned.
    std::vector<float>& kept = st.keptPitchTrack;
    for (std::uint32_t b = firstBlock; b < end; ++b) kept[b - firstBlock] = blockPitchFrequency(b);

    // The pitch track is cleaned.
    cleanPitchTrack(t, firstBlock, end, false);

    // Without syllables the onset lists are done with.
    if (!options.findSyllablesOption) {
        freeOnsetLists();
        return t.blockCount;
    }
    detectSyllableOnsets(t);
    st.tailStart = std::max({t.windowFirstBlock, firstBlock, t.blockCount > blocksIn(2.0f) ? t.blockCount - blocksIn(2.0f) : 0u});
    for (std::uint32_t b = st.tailStart; b < end; ++b) {
        if (PeakFrame* source = sourceFrame(t, b)) source->flags &= static_cast<std::uint8_t>(~kBlockOnset);
    }
    for (const OnsetEvent& onset : st.onsets) {
        const std::uint32_t b = onsetSplitBlock(t, onset, -1);
        if (b == 0) continue;
        if (PeakFrame* working = workingFrame(b)) working->flags |= kBlockOnset;
        if (b >= st.tailStart) {
            if (PeakFrame* source = sourceFrame(t, b)) source->flags |= kBlockOnset;
        }
    }
    for (std::uint32_t b = firstBlock; b < end; ++b) {
        PeakFrame* frame = workingFrame(b);
        const float f = kept[b - firstBlock];
        frame->nEntries = f != 0.0f ? 1 : 0;
        if (f != 0.0f) frame->entries[0].frequency = f;
    }
    cleanPitchTrack(t, firstBlock, end, true);
    return t.blockCount;
}

void installNoteSegmentationHooks() {
    NoteRecognitionHooks& hooks = noteRecognitionHooks();
    hooks.segmentNotesByOnsets = [](TrackRecord& track, std::uint32_t firstBlock, std::uint32_t fillFromBlock) {
        segmentNotesByOnsets(track, firstBlock, fillFromBlock);
    };
    // The note-pitch analysis the frequency estimate of a note runs over its
    // one-peak blocks: a vibrato segment takes its centre (mark
    // kBlockVibratoFlattened), and the blocks of a glide into the note are
    // marked kBlockGlideFlattened (kBlockLongGlide too for a long glide), which
    // keeps them out of the estimate.
    hooks.flattenNotePitchSegments = &flattenNotePitchSegments;
    hooks.markUnsteadyBlocks = &flattenGlissando;
    hooks.refineShortNotes = &removeShortQuietNotes;
    hooks.findSyllables = &splitNotesAtOnsets;
}

}  // namespace cx
