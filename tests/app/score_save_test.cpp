// Save As of the score window writes each file type the dialog offers
// through the program's own writers.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "app/common/string_table.h"
#include "app/frame_services.h"
#include "app/score_export_commands.h"
#include "app/track_document_setup.h"
#include "score/score_document.h"
#include "tests/app/frame_fixture.h"
#include "tests/exchange/score_file_fixtures.h"

namespace cx::test {
namespace {

std::string fileStart(const std::filesystem::path& path, std::size_t count) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(count, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

std::string wholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ScoreSaveAsTest : public FrameTest {};

TEST_F(ScoreSaveAsTest, EveryScoreFileTypeIsWrittenByItsWriter) {
    MainFrame& f = makeFrame();
    installTrackDocumentServices(f);
    loadLargerScore();
    TempDir dir;

    struct Case {
        int filterIndex;
        const char* name;  // chosen without extension: the type's is added
        const char* extension;
    };
    const Case cases[] = {{1, "current", ".opt"}, {4, "score", ".mid"}, {5, "score", ".xml"}, {6, "score", ".nif"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filterIndex);
        setFileDialogRunner([&](const FileDialogRequest& request) -> std::optional<FileDialogAnswer> {
            EXPECT_TRUE(request.save);
            return FileDialogAnswer{{(dir.path() / c.name).string()}, c.filterIndex};
        });
        EXPECT_EQ(commandMap().run({40011, 0, DocumentKind::Score}), std::optional<bool>(true));
        const auto written = dir.path() / (std::string(c.name) + c.extension);
        ASSERT_TRUE(std::filesystem::exists(written));
        switch (c.filterIndex) {
            case 4: EXPECT_EQ(fileStart(written, 4), "MThd"); break;
            case 5: EXPECT_NE(wholeFile(written).find("<score-partwise"), std::string::npos); break;
            case 6: EXPECT_EQ(fileStart(written, 4), "RIFX"); break;  // big-endian chunks
            default: EXPECT_GT(std::filesystem::file_size(written), 16u); break;
        }
    }
    EXPECT_TRUE(bridge.texts().empty());
}

TEST_F(ScoreSaveAsTest, ExportsFromTheTracksWaitUntilTheOpenScoreIsClosed) {
    MainFrame& f = makeFrame();
    installTrackDocumentServices(f);
    loadLargerScore();
    TempDir dir;
    const auto path = dir.path() / "tracks.xml";
    const std::string closeFirst = loadResString(11507);

    // A score with pages is open: refused, nothing written.
    EXPECT_FALSE(frameServices().createScoreAndExportMusicXml(path.string()));
    EXPECT_FALSE(frameServices().createScoreAndExportNiff(path.string()));
    EXPECT_FALSE(std::filesystem::exists(path));
    const std::vector<std::string> refused = bridge.texts();
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0], closeFirst);
    EXPECT_EQ(refused[1], closeFirst);

    // Once it is closed the export goes on to create the score.
    resetScoreDocument();
    bool created = false;
    scoreExportServices().createScoreFromTracks = [&] {
        created = true;
        return false;
    };
    EXPECT_FALSE(frameServices().createScoreAndExportMusicXml(path.string()));
    EXPECT_TRUE(created);
    EXPECT_EQ(bridge.texts().size(), 2u);
}

}  // namespace
}  // namespace cx::test
