// Helpers of the MP3 and CD import tests: wave reading, generated PCM and
// BIN/CUE images, a per-test shared folder and an input that records the waves handed to it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "trackdoc/imported_wave_input.h"

namespace cx::test {

std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path);
void writeFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

struct WaveFile {
    int formatTag = 0;
    int channels = 0;
    int rate = 0;
    int byteRate = 0;
    int blockAlign = 0;
    int bits = 0;
    std::uint32_t formatChunkSize = 0;
    std::uint32_t riffSize = 0;
    std::size_t dataOffset = 0;  // where the samples begin in the file
    std::uint64_t fileSize = 0;
    std::vector<std::uint8_t> data;
};
// Walks the RIFF chunks; nothing when the file is no readable wave.
std::optional<WaveFile> readWave(const std::filesystem::path& path);

// Bytes that differ from sector to sector and sample to sample, so that any
// shift, swap or repeat shows.
std::vector<std::uint8_t> patternBytes(std::size_t count, std::uint32_t seed);

// A BIN/CUE image of audio tracks (each padded to whole sectors); returns the
// path of the .cue.
std::filesystem::path writeBinCue(const std::filesystem::path& folder, const std::string& name,
                                  const std::vector<std::vector<std::uint8_t>>& tracks);

// Runs a shell command; its exit status.
int runCommand(const std::string& command);

// Points the shared folder into a temporary folder and restores the import
// state afterwards.
class ImportSandbox {
public:
    ImportSandbox();
    ~ImportSandbox();
    const std::filesystem::path& path() const { return dir_.path(); }
    std::filesystem::path tdir() const;

private:
    TempDir dir_;
};

// An input that records what the importers hand it. The preparation may
// refuse or choose a start time as the new-track flow does.
class RecordingWaveInput : public ImportedWaveInput {
public:
    bool prepareTrack() override;
    void openWave(const std::filesystem::path& wave) override { opened.push_back(wave); }
    // Runs during the preparation (a disc taken out while the track is made).
    std::function<void()> duringPreparation;
    bool refuse = false;
    float chosenStart = -1.0f;
    int prepareCalls = 0;
    float offeredDuration = -1.0f;
    std::vector<std::filesystem::path> opened;
};

}  // namespace cx::test
