/*
 * Loads stored peak lists into the current track in two stages. The file is first read into a
 * temporary owner and checked; then the wave it names is opened, and the arrays pass to whichever
 * track is current afterwards. The steps outside the file go through replaceable hooks, which
 * installBlockFileLoading connects to the wave analysis here, to the recognition settings and to
 * the rerun of recognition. That analysis switches note recognition off for its duration through a
 * scoped object, and waits for the feed to end before the stored blocks replace the track's
 * window.
 */
#include "engine/block_file_loader.h"

#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <string>

#include "app/common/file_helpers.h"
#include "app/common/message_boxes.h"
#include "app/common/string_table.h"
#include "Unicode/Utils/text_codec.h"
#include "engine/ft_analysis_state.h"
#include "platform/ui_bridge.h"
#include "engine/recognition_settings.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/track_audio_module.h"
#include "trackdoc/wave_feed.h"
#include "trackdoc/wave_open.h"
#include "trackdoc/track_store.h"

namespace cx {

namespace {

constexpr int kNoMemoryMessage = 10401;
constexpr int kNotLoadedMessage = 10235;  // "File was not loaded properly"
constexpr std::size_t kMaxPathCharacters = 260;
constexpr std::size_t kTrackFieldBytes = 88;

// Empty until installed and again after a reset; loadFTBlockFile returns at once while the prepare
// step is missing.
FTBlockFileHooks hooks;

std::uint32_t u32(const unsigned char* p) {
    // The top byte is widened to unsigned before its shift, because a byte of 128 or more shifted
    // by 24 does not fit a signed 32-bit int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
float f32(const unsigned char* p) {
    const std::uint32_t v = u32(p);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}
double f64(const unsigned char* p) {
    const std::uint64_t v = u32(p) | (static_cast<std::uint64_t>(u32(p + 4)) << 32);
    double d;
    std::memcpy(&d, &v, 8);
    return d;
}

// The wave path: UTF-16 up to its zero, which must come within 261 units.
bool readWavePath(std::FILE* f, std::u16string& path) {
    path.clear();
    // The bound is inclusive so that a path of 260 characters still has one read left for its
    // terminating zero.
    for (std::size_t i = 0; i <= kMaxPathCharacters; ++i) {
        unsigned char b[2];
        if (fileRead(f, b, 2) != 0) return false;
        const auto c = static_cast<char16_t>(b[0] | (b[1] << 8));
        if (c == 0) return true;
        path.push_back(c);
    }
    return false;
}

// A failed position query, or a size below the position, counts as 0 bytes left, so the checks
// built on it refuse any non-empty list.
std::uint64_t remaining(std::FILE* f) {
    const std::int64_t here = fileTell(f), size = fileSize(f);
    return here < 0 || size < here ? 0 : static_cast<std::uint64_t>(size - here);
}

// What the file holds after the wave path, read and checked before any track
// changes.
struct BlockFileContents {
    std::int32_t levelSpan = 0;
    std::uint32_t endBlock = 0;
    double blockDuration = 0.0;
    std::uint32_t blockSize = 0;
    std::uint32_t blockCount = 0;
    float binBaseFrequency = 0, binStep = 0, minFrequency = 0, maxFrequency = 0;
    std::uint32_t analysisBlockSize = 0;
    std::uint32_t lowAmplitudeRemoval = 0;
    WaveFormat waveFormat{};
    PeakFrame* data = nullptr;
    PeakFrame* orig = nullptr;
    DetectedFrame* detected = nullptr;

    BlockFileContents() = default;
    BlockFileContents(const BlockFileContents&) = delete;
    BlockFileContents& operator=(const BlockFileContents&) = delete;
    // Runs correctly at each stage, since free accepts null: before the allocation, after a partly
    // failed one, and after the arrays were handed to a track. Copying is deleted because two
    // owners would free the same arrays.
    ~BlockFileContents() {
        std::free(data);
        std::free(orig);
        std::free(detected);
    }
};

enum class ReadResult { Ok, Malformed, NoMemory };

bool readPeakLists(std::FILE* f, PeakFrame* frames, std::uint32_t blocks) {
    for (std::uint32_t b = 0; b < blocks; ++b) {
        std::uint32_t n = 0;
        unsigned char head[4];
        if (fileRead(f, head, 4) != 0) return false;
        n = u32(head);
        // Checked before any entry is stored, since n indexes a fixed-size list. The count is
        // unsigned, so a stored -1 reads as 4294967295 and is held against both limits, and the
        // 64-bit product cannot wrap.
        if (n > kMaxPeakEntries || 12ull * n > remaining(f)) return false;
        unsigned char entry[12];
        for (std::uint32_t i = 0; i < n; ++i) {
            if (fileRead(f, entry, 12) != 0) return false;
            PeakEntry& e = frames[b].entries[i];
            e.frequency = f32(entry);
            e.logFrequency = f32(entry + 4);
            e.amplitude = entry[8];
            e.savedAmplitude = entry[9];
            e.thresholdClass = entry[10];
            e.peakFlags = entry[11];
        }
        frames[b].nEntries = static_cast<std::int32_t>(n);
    }
    return true;
}

// Entries take 12 bytes as in the peak lists, but only the first 9 are used; the last 3 are read
// to reach the next entry and dropped.
bool readDetectedLists(std::FILE* f, DetectedFrame* frames, std::uint32_t blocks) {
    for (std::uint32_t b = 0; b < blocks; ++b) {
        unsigned char head[4];
        if (fileRead(f, head, 4) != 0) return false;
        const std::uint32_t n = u32(head);
        if (n > kMaxDetectedEntries || 12ull * n > remaining(f)) return false;
        unsigned char entry[12];
        for (std::uint32_t i = 0; i < n; ++i) {
            if (fileRead(f, entry, 12) != 0) return false;
            DetectedEntry& e = frames[b].entries[i];
            e.frequency = f32(entry);
            e.value = f32(entry + 4);
            e.mark = entry[8];
        }
        frames[b].nEntries = static_cast<std::int32_t>(n);
    }
    return true;
}

ReadResult readContents(std::FILE* f, BlockFileContents& c) {
    unsigned char head[4 + kTrackFieldBytes];
    if (fileRead(f, head, sizeof head) != 0) return ReadResult::Malformed;
    c.levelSpan = static_cast<std::int32_t>(u32(head));
    const unsigned char* r = head + 4;
    // Offsets from here on count from the start of the 88 track bytes, after the 4 bytes of
    // levelSpan.
    const std::uint32_t firstBlock = u32(r + 12);
    c.endBlock = u32(r + 16);
    c.blockDuration = f64(r + 24);
    c.blockSize = u32(r + 32);
    c.blockCount = u32(r + 36);
    c.binBaseFrequency = f32(r + 40);
    c.binStep = f32(r + 44);
    c.minFrequency = f32(r + 48);
    c.maxFrequency = f32(r + 52);
    c.analysisBlockSize = u32(r + 56);
    c.lowAmplitudeRemoval = u32(r + 60);
    c.waveFormat = decodeWaveFormat(r + 64, kWaveFormatBytes);

    // The records are placed at their block index minus the first block, so
    // only a file starting at block 0 fits the arrays; each block needs at
    // least its three counts.
    if (firstBlock != 0 || c.endBlock > c.blockCount || 12ull * c.blockCount > remaining(f))
        return ReadResult::Malformed;
    // No blocks is a valid file: the three pointers stay null and the track gets an empty window.
    if (c.blockCount == 0) return ReadResult::Ok;
    // Zeroed memory matters because the readers fill only the first n entries of each frame.
    // Whatever fails later, the arrays are freed with their owner.
    c.data = static_cast<PeakFrame*>(std::calloc(c.blockCount, sizeof(PeakFrame)));
    c.orig = static_cast<PeakFrame*>(std::calloc(c.blockCount, sizeof(PeakFrame)));
    c.detected = static_cast<DetectedFrame*>(std::calloc(c.blockCount, sizeof(DetectedFrame)));
    if (!c.data || !c.orig || !c.detected) return ReadResult::NoMemory;
    // The three sets lie one after another in the file, so this order is part of the format, and
    // the first failure stops the reading.
    if (!readPeakLists(f, c.data, c.blockCount) || !readPeakLists(f, c.orig, c.blockCount) ||
        !readDetectedLists(f, c.detected, c.blockCount))
        return ReadResult::Malformed;
    return ReadResult::Ok;
}

}  // namespace

FTBlockFileHooks& ftBlockFileHooks() { return hooks; }
void resetFTBlockFileHooks() { hooks = FTBlockFileHooks{}; }

void loadFTBlockFile(const std::filesystem::path& path) {
    if (!hooks.prepareNewInputTrack || !hooks.prepareNewInputTrack(1)) return;
    std::FILE* f = fileOpen(path, kFileRead, true);
    if (!f) return;
    std::u16string wavePath;
    BlockFileContents contents;
    ReadResult result = readWavePath(f, wavePath) ? readContents(f, contents) : ReadResult::Malformed;
    if (result != ReadResult::Ok) {
        std::fclose(f);
        if (result == ReadResult::NoMemory) showInfoMessage(kNoMemoryMessage);
        else showErrorText(loadResString(kNotLoadedMessage));
        return;
    }
    // Asked once, so that the handling of a refused wave and the final rerun act on the same
    // answer.
    const bool learning = hooks.instrumentLearning && hooks.instrumentLearning();
    // The installed step returns true only after the wave feed has ended, so the feed's own blocks
    // are finished before the stored ones replace them.
    const bool opened = hooks.openWaveFile && hooks.openWaveFile(std::filesystem::path(utf16ToUtf8(wavePath)));
    // A refused wave takes away the track prepared for it: the blocks being
    // learned need a new one, not the track that is current again.
    if (!opened && (!learning || !hooks.prepareNewInputTrack(1))) {
        std::fclose(f);
        return;
    }

    ftAnalysisState().levelSpan = contents.levelSpan;
    TrackRecord& t = currentTrackRecord();
    // Must come before the pointers are overwritten, or the window the track still holds would be
    // lost.
    freeBlockWindow(t);
    t.windowData = contents.data;
    t.windowOrig = contents.orig;
    t.windowDetected = contents.detected;
    // The track owns the arrays from here; left set, these pointers would make the destructor free
    // them on return.
    contents.data = contents.orig = nullptr;
    contents.detected = nullptr;
    t.windowCapacity = contents.blockCount;
    t.windowFirstBlock = 0;
    // readContents has checked that this does not exceed blockCount, which is also the capacity,
    // so the window stays inside the arrays.
    t.windowEndBlock = contents.endBlock;
    t.blockDuration = contents.blockDuration;
    t.blockSize = contents.blockSize;
    t.blockCount = contents.blockCount;
    t.binBaseFrequency = contents.binBaseFrequency;
    t.binStep = contents.binStep;
    t.minFrequency = contents.minFrequency;
    t.maxFrequency = contents.maxFrequency;
    t.analysisBlockSize = contents.analysisBlockSize;
    t.lowAmplitudeRemoval = contents.lowAmplitudeRemoval;
    t.waveFormat = contents.waveFormat;

    // Skipped while learning, where the blocks themselves are wanted; otherwise the notes are now
    // recognised from the stored blocks.
    if (!learning && hooks.rerunRecognition) hooks.rerunRecognition();
    std::fclose(f);
}

namespace {

// While it lives, input is analysed by the frequency-table engine and no
// notes are recognised in it: the blocks are what is wanted, and the notes
// found in them would take their peaks away.
class BlocksOnlyInput {
public:
    // The old values are saved in the initialiser list, before the body overwrites them.
    BlocksOnlyInput()
        : feed_(waveFeedServices()),
          recognise_(feed_.recogniseNotes),
          segment_(feed_.segmentNotesByOnsets),
          monophonic_(audioInputOptions().monophonicRecognition) {
        audioInputOptions().monophonicRecognition = true;
        feed_.recogniseNotes = nullptr;
        feed_.segmentNotesByOnsets = nullptr;
    }
    // Restores the saved values on each return path. Objects may nest, as an inner one puts back
    // the nulls the outer one had set.
    ~BlocksOnlyInput() {
        feed_.recogniseNotes = recognise_;
        feed_.segmentNotesByOnsets = segment_;
        audioInputOptions().monophonicRecognition = monophonic_;
    }
    BlocksOnlyInput(const BlocksOnlyInput&) = delete;
    BlocksOnlyInput& operator=(const BlocksOnlyInput&) = delete;

private:
    // Must stay declared before the two saved functions: members are initialised in declaration
    // order, and those read through this reference.
    WaveFeedServices& feed_;
    decltype(WaveFeedServices::recogniseNotes) recognise_;
    decltype(WaveFeedServices::segmentNotesByOnsets) segment_;
    bool monophonic_;
};

}  // namespace

// The settings are changed only during this call; analyseWaveBlocks makes its own guard, so
// nothing carries over between the two.
bool prepareBlocksTrack(bool newTrack) {
    const BlocksOnlyInput input;
    return prepareNewInputTrack(newTrack);
}

bool analyseWaveBlocks(const std::filesystem::path& path) {
    const BlocksOnlyInput input;
    if (!openWaveFile(path)) return false;
    // The end of the feed is finished on the user-interface thread: when
    // this is that thread, it runs what the feed waits for.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::hours(1);
    // Waits in slices of 20 ms so that pending calls run in between; one long wait on the
    // user-interface thread would block the very calls the feed needs to finish. The steady clock
    // keeps the one-hour limit independent of changes to the system time.
    while (!waitForWaveFeedEnd(std::chrono::milliseconds(20))) {
        if (std::chrono::steady_clock::now() >= giveUp) return false;
        uiBridge().runPendingCalls();
    }
    return true;
}

void installBlockFileLoading() {
    hooks.prepareNewInputTrack = [](std::uint8_t newTrack) { return prepareBlocksTrack(newTrack != 0); };
    hooks.openWaveFile = &analyseWaveBlocks;
    // Reads the setting at each call, so a change made after installation counts.
    hooks.instrumentLearning = [] { return recognitionSettings().instrumentLearning; };
    hooks.rerunRecognition = [] {
        // Cleared before the rerun, so that code running in it finds learning switched off.
        recognitionSettings().instrumentLearning = false;
        rerunRecognition();
    };
}

}  // namespace cx
