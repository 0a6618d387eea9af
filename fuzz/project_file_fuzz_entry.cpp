#include "fuzz/project_file_fuzz_entry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/app_state.h"
#include "common/data_folders.h"
#include "engine/analysis/ft_analysis_setup.h"
#include "engine/analysis/ft_analysis_state.h"
#include "engine/analysis/recognition_settings.h"
#include "fuzz/fuzz_streams.h"
#include "platform/disk_space.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/project_document.h"
#include "trackdoc/project_file.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wave_open.h"

namespace cx {

namespace {

using fuzzing::check;

struct Paths {
    std::filesystem::path input;
    std::filesystem::path rewritten;
};

Paths& paths() {
    static Paths p;
    return p;
}

bool powerOfTwoBlock(std::uint32_t n) { return n == 0 || (n >= 2 && n <= 32768 && (n & (n - 1)) == 0); }

// The shape of the document: enough to tell a second reading from the first.
std::vector<std::uint32_t> shape() {
    const TrackDocumentState& d = trackDocument();
    std::vector<std::uint32_t> s = {d.trackCount};
    for (std::uint32_t i = 0; i < d.trackCount; ++i) {
        const TrackRecord& t = d.trackTable[i];
        s.insert(s.end(), {t.noteCount, t.barCount, t.blockCount, t.blockSize, t.waveFormat.samplesPerSec,
                           t.floatListCount});
        for (std::uint32_t n = 0; n < t.noteCount; ++n) s.push_back(t.notes[n].chordEntryCount);
    }
    return s;
}

void checkDocument() {
    const TrackDocumentState& d = trackDocument();
    check(d.trackCount <= kMaxTracks);
    check(d.trackCount == 0 || d.currentTrack < d.trackCount);
    const TimeSignatureRecord& ts = d.timing.timeSignature;
    check(ts.tempo > 0 && ts.numerator > 0 && ts.denominator > 0);
    for (std::uint32_t i = 0; i < d.trackCount; ++i) {
        const TrackRecord& t = d.trackTable[i];
        check(t.noteCount <= t.noteCapacity && (t.notes != nullptr) == (t.noteCapacity > 0));
        for (std::uint32_t n = 0; n < t.noteCount; ++n) {
            const NoteRecord& note = t.notes[n];
            check(note.chordEntryCount <= kMaxChordEntries);
            check(note.noteValueCount >= -1 && note.noteValueCount <= kMaxNoteValues);
            check(note.extraNoteValueCount >= -1 && note.extraNoteValueCount <= kMaxExtraNoteValues);
        }
        check(t.barCount <= kMaxBarlines);
        check(t.instrumentName[kInstrumentNameLength - 1] == u'\0');
        check(std::isfinite(t.blockDuration) && t.blockDuration >= 0.0 && t.blockDuration <= 10.0);
        check(powerOfTwoBlock(t.blockSize) && powerOfTwoBlock(t.analysisBlockSize));
        check(t.waveFormat.samplesPerSec <= kMaxInputSampleRate && t.waveFormat.channels <= kMaxInputChannels);
        for (float f : {t.binBaseFrequency, t.binStep, t.minFrequency, t.maxFrequency})
            check(std::isfinite(f) && f >= 0.0f && f <= kMaxInputSampleRate / 2.0f);
        check((t.floatLists != nullptr) == (t.floatListCount > 0));
        for (std::uint32_t l = 0; l < t.floatListCount; ++l)
            check((t.floatLists[l].values != nullptr) == (t.floatLists[l].count > 0));
    }
}

bool startsWith(const std::uint8_t* data, std::size_t size, const char* text) {
    const std::size_t n = std::strlen(text);
    return size > n && std::memcmp(data, text, n) == 0;
}

// Sets up the frequency-table analysis for every track of the document, as
// the next input does, in one of the engines: the work buffers stay within
// what the track's block size and levels ask for (or none is kept).
void checkAnalysisSetUp(bool monophonic) {
    TrackDocumentState& d = trackDocument();
    const std::uint32_t current = d.currentTrack;
    // The set-up depends on the track's wave format and whether it has
    // blocks yet: tracks alike in these are set up once.
    std::vector<std::array<std::uint32_t, 3>> seen;
    for (std::uint32_t i = 0; i < d.trackCount; ++i) {
        const TrackRecord& track = d.trackTable[i];
        const std::array<std::uint32_t, 3> kind = {track.waveFormat.samplesPerSec, track.waveFormat.bitsPerSample,
                                                   track.blockCount == 0 ? 0u : 1u};
        if (std::find(seen.begin(), seen.end(), kind) != seen.end()) continue;
        seen.push_back(kind);
        d.currentTrack = i;
        audioInputOptions().monophonicRecognition = monophonic;
        initialiseFTAnalysis();
        const FTAnalysisState& a = ftAnalysisState();
        if (a.levelSpectra.empty()) continue;
        check(a.levelCount >= 1 && a.levelCount <= kMaxResolutionLevels);
        check(a.levelSpan == 1 << (a.levelCount - 1));
        check(a.fineBinCount == track.blockSize * std::uint32_t(a.levelSpan));
        check(a.levelSpectra.size() == std::size_t(a.levelSpan) * a.levelCount * track.blockSize);
        check(a.combinedSpectrum.size() == std::size_t(a.fineBinCount) * a.windowBlocks);
        check(a.logAmplitudes.size() == std::size_t(a.windowBlocks) * a.logBinCount);
        check(std::isfinite(track.binStep) && std::isfinite(track.binBaseFrequency));
        freeFTAnalysisBuffers();
    }
    audioInputOptions().monophonicRecognition = false;
    resetRecognitionSettings();
    d.currentTrack = current;
}

void writeFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    check(f != nullptr);
    if (size > 0) check(std::fwrite(data, 1, size, f) == size);
    check(std::fclose(f) == 0);
}

}  // namespace

void prepareProjectFileFuzzing(const std::filesystem::path& folder) {
    AppCoreState& app = appState();
    app.makerAppDataFolder = folder;
    app.dataFolder = folder / "data";
    std::error_code ec;
    std::filesystem::create_directories(sharedFolder(), ec);
    std::filesystem::create_directories(app.dataFolder, ec);
    paths() = {folder / "fuzz.qcx", folder / "again.qcx"};
    setFreeSpaceQuery([](const std::filesystem::path&) { return std::optional<std::uint64_t>(1ull << 40); });
}

int fuzzProjectFileReader(const std::uint8_t* data, std::size_t size) {
    const Paths& p = paths();
    writeFile(p.input, data, size);
    const bool backup = startsWith(data, size, kProjectBackupMagic);

    // As a project (or a crash backup), then as an undo snapshot. The
    // session's temporary files are kept from one input to the next: the
    // folder is the fuzzer's own, and looking for every one of them on each
    // reading would cost more than the reading.
    for (const bool undo : {false, true}) {
        resetTrackDocument();
        resetDocumentTiming();
        resetProjectDocument();
        check(loadProjectFile(p.input, backup, true, undo));
        if (!lastProjectLoadSucceeded()) {
            check(trackDocument().trackCount == 0);
            continue;
        }
        checkDocument();
        if (undo) continue;
        // What was read writes back and reads again as the same document.
        const std::vector<std::uint32_t> first = shape();
        check(writeProjectFile(p.rewritten, true, backup, false));
        resetTrackDocument();
        check(loadProjectFile(p.rewritten, backup, true, false) && lastProjectLoadSucceeded());
        checkDocument();
        check(shape() == first);
        // The engine by the input's length: both are reached, each input
        // pays for one set-up.
        checkAnalysisSetUp((size & 1) != 0);
    }
    resetTrackDocument();
    return 0;
}

}  // namespace cx
