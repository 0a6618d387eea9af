/*
 * Writes each input to one fixed file, opens it as a track document in two steps, scan and then
 * readTracks, and checks the global track document that results. prepareMidiFileFuzzing has to run
 * first, since it sets the application folders and the path of that file. The document outlives a
 * run, so it is closed before the tracks of the next accepted input are read.
 */
#include "fuzz/midi_file_fuzz_entry.h"

#include <cstdio>
#include <cstdlib>

#include "common/app_state.h"
#include "common/data_folders.h"
#include "fuzz/fuzz_streams.h"
#include "trackdoc/midi_file_reader.h"
#include "trackdoc/track_store.h"

namespace cx {

namespace {

using fuzzing::check;

constexpr double kBlockDuration = 1024.0 / 44100.0;

// Empty until prepareMidiFileFuzzing sets it; until then fopen fails and a run returns without
// testing anything.
std::filesystem::path& fuzzFile() {
    static std::filesystem::path path;
    return path;
}

// The reader's tracks without audio files, on the fuzzing block grid.
class FuzzTrackSteps : public MidiTrackSteps {
public:
    void createTrack(std::uint32_t position) override {
        const std::uint32_t before = trackDocument().trackCount;
        CXAddTrack(position, false, false);
        // The track count tells whether CXAddTrack added a track. If it did not, the record at
        // this position is left alone, as it may be another track's or none at all.
        if (trackDocument().trackCount == before + 1) trackRecord(position).blockDuration = kBlockDuration;
    }
};

void checkDocument(const MidiReadResult& result) {
    const bool read = result.read();
    const TrackDocumentState& d = trackDocument();
    check(d.trackCount <= kMaxTracks);
    check(d.trackCount == 0 || d.currentTrack < d.trackCount);
    check(!read || result.tracksMade == d.trackCount);
    const TimeSignatureRecord& s = result.timeSignature;
    check(s.tempo > 0 && s.numerator > 0 && s.denominator > 0);
    for (std::uint32_t i = 0; i < d.trackCount; ++i) {
        const TrackRecord& t = d.trackTable[i];
        check(t.barCount >= 1 && t.barCount <= kMaxBarlines);
        // A track without notes passes only when the reading as a whole failed.
        check(t.noteCount <= t.noteCapacity && (t.noteCount > 0 || !read));
        check(t.instrumentName[kInstrumentNameLength - 1] == u'\0');
        // On the fuzzing grid 100 blocks last 100 * 1024 / 44100, about 2.32 seconds, so a note
        // may end no later than about 3.32.
        const double length = t.blockCount * t.blockDuration;
        for (std::uint32_t n = 0; n < t.noteCount; ++n) {
            const NoteRecord& note = t.notes[n];
            check(note.chordEntryCount == 1 && note.chordEntries[0].pitch < 128);
            check(note.start >= 0.0f && note.start <= note.end && note.end <= length + 1.0);
        }
        for (std::uint32_t b = 1; b < t.barCount; ++b) check(t.barEndTimes[b] >= t.barEndTimes[b - 1]);
    }
}

}  // namespace

void prepareMidiFileFuzzing(const std::filesystem::path& folder) {
    AppCoreState& app = appState();
    app.makerAppDataFolder = folder;
    app.dataFolder = folder / "data";
    std::error_code ec;
    std::filesystem::create_directories(sharedFolder(), ec);
    std::filesystem::create_directories(app.dataFolder, ec);
    fuzzFile() = folder / "fuzz.mid";
}

int fuzzMidiFileReader(const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(fuzzFile().c_str(), "wb");
    if (!f) return 0;
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
    // As the program opens a file: the open document is closed between the
    // reading that accepts the file and the reading of its tracks.
    StandardMidiFileReader reader;
    FuzzTrackSteps steps;
    MidiReadResult result = reader.scan(fuzzFile());
    if (result.read()) {
        // If the close fails, a default result replaces the scan's and readTracks is not called.
        result = closeTrackDocument(true, false) ? reader.readTracks(steps) : MidiReadResult{};
        // The opening road selects the first track once the tracks are read.
        trackDocument().currentTrack = 0;
    }
    checkDocument(result);
    return 0;
}

}  // namespace cx
