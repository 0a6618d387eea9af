#include "engine/engine_document_services.h"

#include "common/file_helpers.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

#include "engine/analysis/ft_analysis_setup.h"
#include "engine/analysis/ft_analysis_state.h"
#include "engine/analysis/ft_data_lifecycle.h"
#include "engine/analysis/block_file_loader.h"
#include "engine/analysis/block_spectrum.h"
#include "engine/analysis/chunk_sample_buffer.h"
#include "engine/instruments/default_instrument_definition.h"
#include "engine/groups/group_pipeline.h"
#include "engine/groups/group_records.h"
#include "engine/groups/group_store.h"
#include "engine/groups/harmonic_group.h"
#include "engine/analysis/hires_frames.h"
#include "engine/instruments/instrument_definitions_file.h"
#include "engine/instruments/instrument_recognition.h"
#include "engine/groups/live_recognition.h"
#include "engine/notes/note_decay_trim.h"
#include "engine/notes/note_recognition.h"
#include "engine/notes/note_segmentation.h"
#include "engine/notes/note_segmentation_state.h"
#include "engine/percussion/percussion_band_spectrum.h"
#include "engine/percussion/percussion_events.h"
#include "engine/notes/recognition_hooks.h"
#include "engine/instruments/training_database.h"
#include "trackdoc/document_services.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/project_document.h"
#include "trackdoc/track_audio_module.h"
#include "trackdoc/time_editing.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wave_feed.h"

namespace cx {

struct TrackRecord;

void installEngineDocumentServices() {
    TrackDocumentServices& s = trackDocumentServices();
    s.deleteHarmonicGroup = &deleteHarmonicGroup;
    s.deleteTrackFTData = &deleteTrackFTData;
    s.initialiseFTAnalysis = &initialiseFTAnalysis;
    s.freeFTAnalysisBuffers = &freeFTAnalysisBuffers;
    s.analysisGrid = [] {
        const FTAnalysisState& a = ftAnalysisState();
        AnalysisGrid grid;
        grid.fineBinCount = a.fineBinCount;
        grid.upperAnalysisFrequency = a.upperAnalysisFrequency;
        if (a.fineBinCount > 0) {
            grid.combinedSpectrum = a.combinedSpectrum.data();
            grid.combinedSpectrumRows = static_cast<std::uint32_t>(a.combinedSpectrum.size() / a.fineBinCount);
        }
        return grid;
    };

    // The frequency-table analysis of the wave-feed thread's chunks.
    WaveFeedServices& feed = waveFeedServices();
    feed.setChunkSamples = [](const ChunkSamples& chunk) {
        ChunkSampleBuffer& buffer = chunkSampleBuffer();
        buffer.samples16 = chunk.samples16;
        buffer.samples8 = chunk.samples8;
        buffer.length = chunk.length;
        buffer.chunkStartSample = chunk.chunkStartSample;
    };
    feed.createFTBlocks = &createFTBlocks;
    feed.computeHiresFrames = &computeHiresFrames;
    feed.discardHiresFramesBefore = &discardHiresFramesBefore;
    feed.hiresFirstSample = [] { return hiresFrameBuffer().firstSample; };
    feed.setHiresFirstSample = [](std::uint32_t sample) { hiresFrameBuffer().firstSample = sample; };
    feed.resetHiresFrames = [](bool freeStorage) {
        resetHiresFrameBuffer(freeStorage);
        chunkSampleBuffer() = ChunkSampleBuffer{};
    };
    feed.recogniseNotes = &recogniseNotesFromFTBlocks;
    feed.segmentNotesByOnsets = [](TrackRecord& track, std::uint32_t first, std::uint32_t last) {
        const NoteRecognitionHooks& hooks = noteRecognitionHooks();
        if (hooks.segmentNotesByOnsets) hooks.segmentNotesByOnsets(track, first, last);
    };
    s.freeOnsetSegmentationBuffers = &resetNoteSegmentationState;
    // The buffers of the current wave: the feed's working samples and the
    // high-resolution frames made from them.
    s.freeCurrentWaveBuffers = [] {
        waveFeedState().buffer = WorkingWaveBuffer{};
        chunkSampleBuffer() = ChunkSampleBuffer{};
        resetHiresFrameBuffer(true);
    };
    installNoteSegmentationHooks();
    feed.analysisWindowBytes = &analysisWindowBytes;

    // The harmonic-group engine.
    s.freeSongGroups = &freeSongGroups;
    feed.prepareGroupSliceAnalysis = [](TrackRecord& track) {
        return prepareGroupSliceAnalysis(track, static_cast<std::int32_t>(track.blockCount));
    };
    feed.startGroupSliceAnalysis = &startGroupSliceAnalysis;
    feed.groupSliceWorkerBusy = &groupSliceWorkerBusy;
    feed.freeGroupSliceAnalysis = &freeGroupSliceAnalysis;
    feed.resetGroupMaxima = [] {
        groupPipelineState().peakMagnitude = 0.0;
        groupPipelineState().peakGroupLevelSeen = 0.0;
    };
    feed.runLiveRecognitionStep = [](bool final, bool initialise) { runLiveRecognitionStep(final, initialise); };
    feed.analysisLeadInBytes = &analysisLeadInBytes;

    // Until the definitions file is read, the built-in definition; the audio
    // start-up reads the file and the shutdown frees the definitions.
    installDefaultInstrumentDefinitions();
    TrackAudioModuleServices& module = trackAudioModuleServices();
    // The audio module's start: no block window, analysis buffers, current
    // wave or onset segmentation left from before.
    module.clearEngineState = [] {
        freeBlockWindow(currentTrackRecord());
        freeFTAnalysisBuffers();
        trackDocumentServices().freeCurrentWaveBuffers();
        projectViewState().currentWaveWords = {};
        resetNoteSegmentationState();
    };
    module.loadInstrumentDefinitions = [] { loadInstrumentDefinitions(); };
    module.freeInstrumentDefinitions = &freeInstrumentDefinitions;
    // The training database: read at start-up, saved and freed at shutdown;
    // instrument recognition in the group pipeline.
    installTrainingDatabaseHooks();
    installInstrumentRecognition();
    // Block files (".ftb") become tracks, or are learned from.
    installBlockFileLoading();
    module.loadTrainingDatabase = [] { loadTrainingDatabase(); };
    module.saveAndFreeTrainingDatabase = [] {
        // An empty database that the user never saved is not written, so that
        // the shipped samples stay in use.
        if (!trainingGroups().empty() || fileExists(trainingDatabasePath())) saveTrainingDatabase();
        freeTrainingDatabase();
    };

    // Group and percussion records of the project file.
    ProjectFileServices& project = projectFileServices();
    project.writeHarmonicGroup = [](std::FILE* f, const HarmonicGroup* group) {
        return writeHarmonicGroup(f, group, false, false);
    };
    project.readHarmonicGroup = [](std::FILE* f, int version, std::int32_t id, HarmonicGroup*& group) {
        group = nullptr;
        auto* read = new (std::nothrow) HarmonicGroup;
        if (!read) return false;
        if (!readHarmonicGroup(f, *read, version, false, false)) {
            deleteHarmonicGroup(read);
            return false;
        }
        if (read->startFrame == -1) {
            deleteHarmonicGroup(read);
            return true;
        }
        read->groupId = id;
        group = read;
        return true;
    };
    project.writePercussionEvent = [](std::FILE* f, std::uint32_t track, std::uint32_t index) {
        const TrackRecord& t = trackRecord(track);
        return t.percussionEvents && index < t.percussionEventCount &&
               writePercussionEvent(f, &t.percussionEvents[index]);
    };
    project.readPercussionEvent = [](std::FILE* f, std::uint32_t track, std::uint32_t index, int version) {
        TrackRecord& t = trackRecord(track);
        return t.percussionEvents && index < kMaxPercussionEvents &&
               readPercussionEvent(f, t.percussionEvents[index], version);
    };
    s.allocatePercussionEvents = [](bool clear, std::uint32_t track) {
        return allocatePercussionEvents(clear, static_cast<std::int32_t>(track));
    };
    s.freePercussionEvents = [](std::int32_t track) {
        if (track >= 0) {
            freePercussionEvents(track);
            return;
        }
        for (std::uint32_t i = 0; i < trackDocument().trackCount; ++i) freePercussionEvents(static_cast<std::int32_t>(i));
    };

    // Percussion and note-end trimming in the group pipeline.
    GroupPipelineHooks& hooks = groupPipelineHooks();
    hooks.extractPercussionEvents = [](TrackRecord& track, std::int32_t first, std::int32_t end) {
        extractPercussionEvents(track, first, end);
    };
    hooks.matchPercussionToNotes = &matchPercussionToNotes;
    hooks.bandEnergySums = [](const TrackRecord& track, BandSpectrumFrame& bands, const SliceFrame& slices,
                              const double* magnitudes, const double* thresholds) {
        // The fill runs on one thread at a time per track, but the worker
        // thread and the wave-feed thread may each run it: one work row each.
        thread_local std::vector<double> work;
        const BandSumGrid grid = bandSumGrid(track);
        if (work.size() < static_cast<std::size_t>(grid.endBin)) work.resize(static_cast<std::size_t>(grid.endBin));
        bandEnergySums(slices, magnitudes, work, bands, thresholds, grid);
    };
    hooks.trimNoteEndsByDecay = &trimNoteEndsByDecay;

    // Time editing: the clipboard's notes own copies of their groups, a
    // pitch offset moves a group's fundamental, and blank time grows the
    // track's blocks.
    TimeEditServices& edit = timeEditServices();
    edit.duplicateHarmonicGroup = [](const HarmonicGroup* group) -> HarmonicGroup* {
        if (!group) return nullptr;
        auto* copy = new (std::nothrow) HarmonicGroup;
        if (!copy) return nullptr;
        if (!duplicateHarmonicGroup(*group, *copy)) {
            delete copy;
            return nullptr;
        }
        return copy;
    };
    edit.shiftEnvelopePitch = [](HarmonicGroup* group, double ratio) {
        if (group) shiftGroupFundamental(*group, ratio);
    };
    // The memory holds at most its window of blocks: a longer stretch is
    // added a window at a time, so that the track still grows by every block
    // and the window keeps the last ones. Before the analysis has been set up
    // there is no window, and only the block count grows.
    edit.growFTMemory = [](std::uint32_t a, std::uint32_t n) {
        const std::uint32_t window = ftAnalysisState().ftWindowBlocks;
        TrackRecord& track = currentTrackRecord();
        if (audioInputOptions().monophonicRecognition && window == 0) {
            track.blockCount += n;
            return true;
        }
        for (std::uint32_t done = 0; done < n;) {
            const std::uint32_t k = window > 0 ? std::min(window, n - done) : n - done;
            if (!CXAllocateAndInitialiseFTMemory(track, a + done, k, true)) return false;
            done += k;
        }
        return true;
    };
}

}  // namespace cx
