#include "tests/trackdoc/import/import_fixtures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "common/app_state.h"
#include "platform/cdrom.h"
#include "trackdoc/import_range.h"
#include "trackdoc/mp3_import.h"

namespace fs = std::filesystem;

namespace cx::test {

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<std::uint8_t> readFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeFileBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

namespace {
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    // The top byte is widened to unsigned before the shift, because 128 or more shifted by 24 does
    // not fit an int. Callers check that four bytes are there.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
int le16(const std::vector<std::uint8_t>& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
}  // namespace

// Walks the chunks up to the first data chunk. The result is empty if the RIFF or WAVE mark is
// missing, no data chunk is found, or no usable format chunk came before it. The RIFF size is kept
// as stored, so tests can compare it with the file length.
std::optional<WaveFile> readWave(const fs::path& path) {
    const auto b = readFileBytes(path);
    if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF" ||
        std::string(b.begin() + 8, b.begin() + 12) != "WAVE")
        return std::nullopt;
    WaveFile w;
    w.fileSize = b.size();
    w.riffSize = le32(b, 4);
    bool haveFormat = false;
    std::size_t at = 12;
    while (at + 8 <= b.size()) {
        const std::string id(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4);
        const std::uint32_t size = le32(b, at + 4);
        const std::size_t body = at + 8;
        if (id == "fmt " && size >= 16 && body + 16 <= b.size()) {
            w.formatChunkSize = size;
            w.formatTag = le16(b, body);
            w.channels = le16(b, body + 2);
            w.rate = static_cast<int>(le32(b, body + 4));
            w.byteRate = static_cast<int>(le32(b, body + 8));
            w.blockAlign = le16(b, body + 12);
            w.bits = le16(b, body + 14);
            haveFormat = true;
        } else if (id == "data") {
            // Some writers leave the size open; take what the file holds.
            const std::size_t end = std::min<std::size_t>(b.size(), body + size);
            w.dataOffset = body;
            w.data.assign(b.begin() + static_cast<long>(body), b.begin() + static_cast<long>(end));
            return haveFormat ? std::optional<WaveFile>(w) : std::nullopt;
        }
        // Chunks start on even offsets: one of 5 bytes at offset 36 is followed by the next at 36
        // + 8 + 5 + 1 = 50.
        at = body + size + (size & 1);
    }
    return std::nullopt;
}

// Equal seeds give equal bytes. The arithmetic wraps at 32 bits, and the top byte is used because
// the low bits of such a generator repeat after short periods.
std::vector<std::uint8_t> patternBytes(std::size_t count, std::uint32_t seed) {
    std::vector<std::uint8_t> out(count);
    std::uint32_t x = seed * 2654435761u + 12345u;
    for (auto& byte : out) {
        x = x * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(x >> 24);
    }
    return out;
}

fs::path writeBinCue(const fs::path& folder, const std::string& name, const std::vector<std::vector<std::uint8_t>>& tracks) {
    std::vector<std::uint8_t> bin;
    std::string cue = "FILE \"" + name + ".bin\" BINARY\n";
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        // Earlier tracks were padded to whole sectors, so this division is exact and gives the
        // track's first sector.
        const std::size_t sector = bin.size() / kCdRawSectorBytes;
        char index[64];
        // Index times are minutes, seconds and sectors at 75 a second, 4500 a minute: sector 150
        // is 00:02:00.
        std::snprintf(index, sizeof index, "    INDEX 01 %02zu:%02zu:%02zu\n", sector / 4500, sector / 75 % 60,
                      sector % 75);
        char track[64];
        std::snprintf(track, sizeof track, "  TRACK %02zu AUDIO\n", t + 1);
        cue += track;
        cue += index;
        bin.insert(bin.end(), tracks[t].begin(), tracks[t].end());
        // Rounds up to a whole sector with zeros: 881000 bytes become 375 sectors, 882000 bytes.
        bin.resize((bin.size() + kCdRawSectorBytes - 1) / kCdRawSectorBytes * kCdRawSectorBytes, 0);
    }
    writeFileBytes(folder / (name + ".bin"), bin);
    const fs::path cuePath = folder / (name + ".cue");
    // The temporary stream is closed at the end of this statement, so the cue file is complete on
    // return.
    std::ofstream(cuePath) << cue;
    return cuePath;
}

// Returns the raw status of std::system; on POSIX that is a wait status, not the plain exit code.
int runCommand(const std::string& command) { return std::system(command.c_str()); }

// The range and MP3 states outlast a single test, so they are reset here and again in the
// destructor.
ImportSandbox::ImportSandbox() {
    appState().makerAppDataFolder = dir_.path() / "Quillmark";
    resetImportRangeState();
    resetMp3ImportState();
}

ImportSandbox::~ImportSandbox() {
    appState().makerAppDataFolder.clear();
    resetImportRangeState();
    resetMp3ImportState();
}

fs::path ImportSandbox::tdir() const { return dir_.path() / "Quillmark" / "Quillmark Shared" / "TDir"; }

// The duration is noted and the hook run before a refusal, so tests see both even then. A negative
// chosenStart leaves the range alone, while 0 is a real choice.
bool RecordingWaveInput::prepareTrack() {
    ++prepareCalls;
    offeredDuration = importRangeState().songDuration;
    if (duringPreparation) duringPreparation();
    if (refuse) return false;
    if (chosenStart >= 0) importRangeState().importRangeStart = chosenStart;
    return true;
}

}  // namespace cx::test
