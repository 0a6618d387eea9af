// The destination wave file of a score render: a RIFF "WAVE" form with its
// "fmt " chunk, and a "data" chunk into which the capture effect appends the
// samples through the file's multimedia handle.
//
// The file is written under a temporary name in the destination's folder
// and renamed over the destination only when it was closed without error,
// so a failed render leaves an earlier file untouched. The new file keeps the
// mode of the one it replaces, and a link stays a link. A destination that
// exists but may not be written is refused as protected.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "common/safe_save.h"
#include "platform/com_dmo.h"
#include "platform/mmio/multimedia_file.h"

namespace cx::M2W {

class WaveFile {
public:
    // Opens the file; throws M2WError (the multimedia error as its code and
    // the reason as its texts) when it cannot.
    explicit WaveFile(const std::filesystem::path& path);
    // Closes and removes a file that was not closed by Close.
    ~WaveFile();
    WaveFile(const WaveFile&) = delete;
    WaveFile& operator=(const WaveFile&) = delete;

    // Writes the headers; the file then stands at offset 46, in the data
    // chunk. Without an open file nothing happens.
    void SetChunkInfo(const WaveFormatEx& format);
    // Fixes the chunk sizes, closes the file and puts it in place. Throws
    // M2WError when any write (the effect's included), the close or the
    // rename failed; the destination is then as it was.
    bool Close();

    HMMIO handle() const { return handle_; }
    const std::filesystem::path& temporaryPath() const { return temporary_; }

private:
    void discard();

    HMMIO handle_ = 0;
    std::filesystem::path path_;
    std::unique_ptr<SafeSave> save_;
    std::filesystem::path temporary_;
    WaveFormatEx waveFormat_;
    MMCKINFO riffChunk_;
    MMCKINFO formatChunk_;
    MMCKINFO dataChunk_;
    MMRESULT lastResult_ = 0;
    std::string errorText_;
};

}  // namespace cx::M2W
