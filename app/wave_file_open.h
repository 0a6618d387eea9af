// The wave road: File > Open of a wave file, and the waves that the MP3 and
// CD importers decode, become the input of a new track.
//
//   openWaveDocument   an empty file is refused before a track is made;
//                      the new track is prepared (its flow may ask
//                      questions); then openPreparedWave;
//   openPreparedWave   the file is checked (format, 16-bit copy, length:
//                      nothing shown), a refusal is shown, the analysis
//                      is set up with the track and the format, and the
//                      feed starts with its plan; the wave-feed thread
//                      then reads the file and the engine fills the track
//                      with notes.
//
// The steps are an interface a test can replace; ProgramWaveOpenSteps runs
// the program's own.
#pragma once

#include <cstdint>
#include <filesystem>

#include "trackdoc/imported_wave_input.h"
#include "trackdoc/wave_open.h"

namespace cx {

class WaveOpenSteps {
public:
    virtual ~WaveOpenSteps() = default;
    // A new track for the input; false when refused (the user was told).
    virtual bool prepareTrack() = 0;
    // The previous input forgotten; the path to open.
    virtual std::filesystem::path resetInput(const std::filesystem::path& given) = 0;
    virtual WaveFileCheck checkFile(const std::filesystem::path& path) = 0;
    // Shows the refusal and takes away the track made for the file.
    virtual void refuse(int message, bool notOpened) = 0;
    // 0, a refusal's message, or -1 (see setUpWaveAnalysis).
    virtual int setUpAnalysis(std::uint32_t track, const WaveFormat& format) = 0;
    virtual bool startFeed(WaveFeedPlan plan) = 0;
};

class ProgramWaveOpenSteps : public WaveOpenSteps {
public:
    bool prepareTrack() override;
    std::filesystem::path resetInput(const std::filesystem::path& given) override;
    WaveFileCheck checkFile(const std::filesystem::path& path) override;
    void refuse(int message, bool notOpened) override;
    int setUpAnalysis(std::uint32_t track, const WaveFormat& format) override;
    bool startFeed(WaveFeedPlan plan) override;
};

// File > Open of a wave: true when the feed started.
bool openWaveDocument(const std::filesystem::path& path, WaveOpenSteps& steps);
bool openWaveDocument(const std::filesystem::path& path);

// The new track for a file being opened (a wave, or the wave an importer
// decodes): its pages ask as for opening a file, not for a recording.
bool prepareTrackForOpenedFile(WaveOpenSteps& steps);

// The wave into the track that prepareTrack made (the current track).
bool openPreparedWave(const std::filesystem::path& path, WaveOpenSteps& steps);

// The importers' waves through the same steps.
class ProgramImportedWaveInput : public ImportedWaveInput {
public:
    explicit ProgramImportedWaveInput(WaveOpenSteps& steps) : steps_(steps) {}
    // The importers open files from the open queue.
    bool prepareTrack() override { return prepareTrackForOpenedFile(steps_); }
    void openWave(const std::filesystem::path& wave) override { openPreparedWave(wave, steps_); }

private:
    WaveOpenSteps& steps_;
};

}  // namespace cx
