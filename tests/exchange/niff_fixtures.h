// Scores for the NIFF export tests: staves built record by record into the
// document, the program's folders in a temporary home, and an export that
// is read back with the structure checker.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/app_state.h"
#include "common/data_folders.h"
#include "exchange/niff_export.h"
#include "score/instrument_catalogue.h"
#include "score/score_document.h"
#include "score/score_model.h"
#include "tests/exchange/niff_checker.h"
#include "tests/exchange/staff_reader_fixtures.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"

namespace cx::test {

struct StaffSpec {
    StreamBytes stream;
    std::u16string name;
    int lines = 5;
    bool tablature = false;
    bool small = false;
};

// Staff 0 (the page texts) and the music staves into the document; A4 pages,
// staves 4000 wide and 30 high.
inline void loadNiffScore(const StreamBytes& staff0, const std::vector<StaffSpec>& staves) {
    ScoreModel& m = scoreModel();
    m.clear();
    m.scoreFileVersion = 5;
    m.staffStreams.assign(0, staff0);
    m.staves.staffNames[0] = u"Base";
    m.staves.staffTabTypes[0] = 0;
    for (std::size_t i = 0; i < staves.size(); ++i) {
        const int s = static_cast<int>(i) + 1;
        m.staffStreams.assign(s, staves[i].stream);
        m.staves.staffNames[static_cast<std::size_t>(s)] = staves[i].name;
        m.staves.staffTabTypes[static_cast<std::size_t>(s)] = staves[i].lines;
        m.staves.staffTabFlags[static_cast<std::size_t>(s)] = staves[i].tablature ? 1 : 0;
        m.staves.staffAttrB[static_cast<std::size_t>(s)] = staves[i].small ? 1 : 0;
    }
    m.staffCount = static_cast<int>(staves.size()) + 1;
    m.scorePageWidth = m.gPageWidth = 2100;
    m.scorePageHeight = m.gPageHeight = 2970;
    m.gStaffHeight = 30;
    m.gStaffWidth = 4000;
    buildPageStartTable(m);
    m.currentPage = 1;
}

// An absolute text (title 5, composer 6, page number 20) at x, y.
inline StreamBytes pageText(int subtype, int x, int y, const std::u16string& text) {
    return textRecord(subtype,
                      {static_cast<std::uint8_t>(x & 0xFF), static_cast<std::uint8_t>(x >> 8),
                       static_cast<std::uint8_t>(y & 0xFF), static_cast<std::uint8_t>(y >> 8)},
                      text);
}

// The place of a staff's part of a system on the page.
inline StreamBytes placement(int x, int y) { return pageText(16, x, y, u""); }

// A lyric line under the note before it; y in steps of 5 units.
inline StreamBytes lyric(int ySteps, const std::u16string& text) {
    return textRecord(1, {0x00, static_cast<std::uint8_t>(ySteps)}, text);
}

class NiffExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetAppState();
        appState().dataFolder = dataDir();
        appState().makerAppDataFolder = home.path() / "Quillmark";
        std::filesystem::create_directories(sharedFolder());
        resetScoreDocumentState();
        resetInstrumentCatalogue();
        ASSERT_TRUE(loadInstrumentNameTexts());
        resetNiffExportState();
    }
    void TearDown() override {
        scoreModel().clear();
        resetScoreDocumentState();
        resetInstrumentCatalogue();
        resetNiffExportState();
        resetAppState();
    }
    std::filesystem::path file(const std::string& name) const { return home / name; }
    // Exports to a file and reads it back; the checker must accept it.
    NiffCheck exportChecked(const std::string& name = "score.nif") {
        EXPECT_TRUE(exportNiff(scoreModel(), file(name))) << texts();
        NiffCheck check = checkNiffFile(file(name));
        EXPECT_TRUE(check.ok()) << check.report();
        return check;
    }
    std::string texts() const {
        std::string all;
        for (const std::string& t : bridge.texts()) all += t + "\n";
        return all;
    }

    TempDir home;
    RecordingUiBridge bridge;
};

}  // namespace cx::test
