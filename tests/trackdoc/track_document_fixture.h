// A clean track document whose shared folder lies in a temporary folder, with
// every message box recorded.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/app_state.h"
#include "common/data_folders.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "trackdoc/document_services.h"
#include "trackdoc/ft_block_files.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wav_file_object.h"

namespace cx::test {

// A file that cannot be opened gives an empty vector, the same as an empty file.
inline std::vector<unsigned char> readBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces the content of an existing file; its folder must already exist.
inline void writeBytes(const std::filesystem::path& p, const std::vector<unsigned char>& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Reads a little-endian number, so the bytes 01 02 00 00 give 513. The caller makes sure that at +
// 3 lies inside the vector. The top byte is widened to unsigned first, because shifting 0x80 or
// more by 24 would not fit a signed int.
inline std::uint32_t u32At(const std::vector<unsigned char>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

class TrackDocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetAll();
        appState().makerAppDataFolder = dir.path();
        appState().dataFolder = dir.path() / "data";
        // The shared folder is asked for only once the application paths point into the temporary
        // directory, so it is created there.
        std::filesystem::create_directories(sharedFolder());
        std::filesystem::create_directories(appState().dataFolder);
    }
    void TearDown() override {
        // The state is reset while the folder paths are still set; they are cleared last, so no
        // later test inherits a path to a removed directory.
        resetAll();
        appState().makerAppDataFolder.clear();
        appState().dataFolder.clear();
    }
    static void resetAll() {
        resetTrackDocument();
        resetFTFileState();
        resetInputFeedState();
        resetTrackDocumentServices();
        resetInputAssistantState();
        trackWaveFileObject().reset();
    }
    std::filesystem::path shared(const std::string& name) const { return sharedFolder() / name; }
    void touch(const std::string& name, const std::string& content = "x") const {
        std::ofstream(shared(name), std::ios::binary) << content;
    }
    // A missing file reads as an empty string, so tests of absence use exists() instead.
    std::string contentOf(const std::string& name) const {
        std::ifstream in(shared(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(shared(name)); }

    TempDir dir;
    RecordingUiBridge ui;
};

}  // namespace cx::test
