// Save As of the score window writes each file type the dialog offers
// through the program's own writers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/render_under_test.h"
#include "render/render_state.h"
#include "common/app_settings.h"
#include "common/string_table.h"
#include "app/open_queue.h"
#include "app/score_export_commands.h"
#include "app/service_composition.h"
#include "app/track_document_setup.h"
#include "exchange/score_file.h"
#include "platform/disk_space.h"
#include "rhythm/rhythm_engine.h"
#include "rhythm/rhythm_flags.h"
#include "rhythm/rhythm_reanalysis.h"
#include "score/page_store.h"
#include "score/score_document.h"
#include "score/score_model.h"
#include "tests/app/frame_fixture.h"
#include "tests/exchange/score_file_fixtures.h"
#include "tests/support/generated_score.h"
#include "trackdoc/project_document.h"
#include "trackdoc/track_store.h"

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

// Save As starts where the document lives; a document without a folder of
// its own starts where the last save went, not in the compositions folder.
TEST_F(ScoreSaveAsTest, SaveAsStartsInTheDocumentsOwnFolderOrWhereTheLastSaveWent) {
    MainFrame& f = makeFrame();
    installTrackDocumentServices(f);
    TempDir dir;
    const auto compositions = dir.path() / "Compositions", songs = dir.path() / "songs",
               takes = dir.path() / "takes";
    for (const auto& folder : {compositions, songs, takes}) std::filesystem::create_directories(folder);
    appSettings().saveDirectory = compositions.string();
    loadLargerScore();

    std::string startedIn;
    std::filesystem::path chosen;
    int type = 1;
    setFileDialogRunner([&](const FileDialogRequest& request) -> std::optional<FileDialogAnswer> {
        startedIn = request.folder;
        if (chosen.empty()) return std::nullopt;
        return FileDialogAnswer{{chosen.string()}, type};
    });
    const auto saveAs = [&](DocumentKind kind, const std::filesystem::path& to, int index) {
        chosen = to;
        type = index;
        commandMap().run({40011, 0, kind});
        return startedIn;
    };
    // A new score: the compositions folder; saved into songs.
    EXPECT_EQ(saveAs(DocumentKind::Score, songs / "song.opt", 1), compositions.string());
    ASSERT_EQ(scoreDocument().scoreDocumentPath, songs / "song.opt");
    // Its export starts beside it.
    EXPECT_EQ(saveAs(DocumentKind::Score, songs / "song.xml", 5), songs.string());
    // A recording opened from takes: Save As starts in takes.
    trackDocumentFile().documentPath = takes / "take.wav";
    EXPECT_EQ(saveAs(DocumentKind::Wave, {}, 1), takes.string());
    // A document without a folder of its own: where the last save went.
    trackDocumentFile().documentPath.clear();
    EXPECT_EQ(saveAs(DocumentKind::Wave, {}, 1), songs.string());
}

// The type chosen and the name typed agree in the file written: a name with
// another type's extension is written as that type, a name with none or
// with an unknown one gets the chosen type's.
TEST_F(ScoreSaveAsTest, TheFileWrittenIsOfTheTypeItsExtensionNames) {
    MainFrame& f = makeFrame();
    installTrackDocumentServices(f);
    loadLargerScore();
    TempDir dir;
    const struct {
        const char* typed;
        int type;
        const char* written;
        const char* start;  // the first bytes of the file written
    } cases[] = {
        {"typed.mid", 5, "typed.mid", "MThd"},
        {"typed.opt", 5, "typed.opt", "Vavorive"},
        {"typed.xml", 1, "typed.xml", "<?xml"},
        {"typed.nif", 4, "typed.nif", "RIFX"},
        {"typed.take", 4, "typed.take.mid", "MThd"},
        {"untyped", 6, "untyped.nif", "RIFX"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        setFileDialogRunner([&](const FileDialogRequest&) -> std::optional<FileDialogAnswer> {
            return FileDialogAnswer{{(dir.path() / c.typed).string()}, c.type};
        });
        EXPECT_EQ(commandMap().run({40011, 0, DocumentKind::Score}), std::optional<bool>(true));
        EXPECT_EQ(fileStart(dir.path() / c.written, std::strlen(c.start)), c.start);
        if (std::string(c.typed) != c.written) EXPECT_FALSE(std::filesystem::exists(dir.path() / c.typed));
    }
    EXPECT_TRUE(bridge.texts().empty());

    // A name that took an extension replaces a file of that name only when
    // the user agrees.
    bridge.queueAnswers({kAnswerNo, kAnswerYes});
    setFileDialogRunner([&](const FileDialogRequest&) -> std::optional<FileDialogAnswer> {
        return FileDialogAnswer{{(dir.path() / "typed").string()}, 4};
    });
    std::ofstream(dir.path() / "typed.mid", std::ios::trunc) << "kept";
    EXPECT_NE(commandMap().run({40011, 0, DocumentKind::Score}), std::optional<bool>(true));
    EXPECT_EQ(wholeFile(dir.path() / "typed.mid"), "kept");
    EXPECT_EQ(commandMap().run({40011, 0, DocumentKind::Score}), std::optional<bool>(true));
    EXPECT_EQ(fileStart(dir.path() / "typed.mid", 4), "MThd");
    ASSERT_EQ(bridge.texts().size(), 2u);
    EXPECT_EQ(bridge.texts()[0], "typed.mid already exists.\nDo you want to replace it?");
}

// Save writes the score file in the version of the last Save As of a score
// file, also after an export; opening a score file starts again from the
// current version and the score file's type.
TEST_F(ScoreSaveAsTest, SaveKeepsTheVersionChosenForTheScoreFileUntilAScoreFileIsOpened) {
    MainFrame& f = makeFrame();
    installTrackDocumentServices(f);
    frameServices().scoreDocumentName = [] { return scoreDocument().scoreDocumentPath.string(); };
    loadLargerScore();
    TempDir dir;
    const auto opt = dir.path() / "older.opt";
    const auto saveAs = [&](const std::filesystem::path& path, int type) {
        setFileDialogRunner([=](const FileDialogRequest&) -> std::optional<FileDialogAnswer> {
            return FileDialogAnswer{{path.string()}, type};
        });
        return commandMap().run({40011, 0, DocumentKind::Score}) == std::optional<bool>(true);
    };
    const auto versionOf = [](const std::filesystem::path& path) { return static_cast<int>(fileStart(path, 31).back()); };
    ASSERT_TRUE(saveAs(opt, 2));
    EXPECT_EQ(versionOf(opt), 4);
    ASSERT_TRUE(saveAs(dir.path() / "older.xml", 5));
    setScoreSaved(false);
    ASSERT_EQ(commandMap().run({42002, 0, DocumentKind::Score}), std::optional<bool>(true));
    EXPECT_EQ(versionOf(opt), 4);
    EXPECT_TRUE(isScoreSaved());

    ASSERT_TRUE(readScoreFile(opt, false, false));
    EXPECT_EQ(appSettings().saveFilter, 1);
    setScoreSaved(false);
    ASSERT_EQ(commandMap().run({42002, 0, DocumentKind::Score}), std::optional<bool>(true));
    EXPECT_EQ(versionOf(opt), 5);
}

// A save into a folder that takes no new file gives one message, and it
// names the folder: no second box blames the file type.
TEST_F(ScoreSaveAsTest, ASaveIntoAReadOnlyFolderSaysSoOnce) {
    MainFrame& f = makeFrame();
    installTrackDocumentServices(f);
    appState().makerAppDataFolder = home.dataHome() / "Quillmark";
    std::filesystem::create_directories(appState().makerAppDataFolder / "Quillmark Shared");
    TempDir dir;
    // The superuser writes into any ordinary folder; the kernel's own folder
    // of devices takes no new file from anyone.
    std::filesystem::path readOnly = dir.path() / "read-only";
    if (::geteuid() == 0) {
        readOnly = "/sys";
    } else {
        std::filesystem::create_directories(readOnly);
        std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    }
    const std::string named = "The folder " + readOnly.string() + " cannot be written.";
    const struct {
        DocumentKind window;
        int type;
        const char* name;
    } cases[] = {
        {DocumentKind::Score, 1, "song.opt"}, {DocumentKind::Score, 4, "song.mid"},
        {DocumentKind::Score, 5, "song.xml"}, {DocumentKind::Score, 6, "song.nif"},
        {DocumentKind::Score, 7, "song.wav"}, {DocumentKind::Wave, 1, "take.qcx"},
    };
    // A folder on a disc with room: the kernel's reports none.
    setFreeSpaceQuery([](const std::filesystem::path&) { return std::optional<std::uint64_t>(1ull << 33); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        loadLargerScore();
        bridge.clear();
        setFileDialogRunner([&](const FileDialogRequest&) -> std::optional<FileDialogAnswer> {
            return FileDialogAnswer{{(readOnly / c.name).string()}, c.type};
        });
        EXPECT_NE(commandMap().run({40011, 0, c.window}), std::optional<bool>(true));
        EXPECT_FALSE(std::filesystem::exists(readOnly / c.name));
        const std::vector<std::string> texts = bridge.texts();
        ASSERT_EQ(texts.size(), 1u) << (texts.empty() ? std::string() : texts.back());
        EXPECT_EQ(texts[0].rfind(named, 0), 0u) << texts[0];
    }
    if (readOnly != "/sys") std::filesystem::permissions(readOnly, std::filesystem::perms::owner_all);
    setFreeSpaceQuery(nullptr);
    appState().makerAppDataFolder.clear();
}

TEST_F(ScoreSaveAsTest, ExportsFromTheTracksWaitUntilTheOpenScoreIsClosed) {
    MainFrame& f = makeFrame();
    installTrackDocumentServices(f);
    loadLargerScore();
    TempDir dir;
    const auto path = dir.path() / "tracks.xml";
    const std::string closeFirst = loadResString(11507);

    // A score with pages is open: refused, nothing written.
    EXPECT_FALSE(createScoreAndExportMusicXml(path.string()));
    EXPECT_FALSE(createScoreAndExportNiff(path.string()));
    EXPECT_FALSE(std::filesystem::exists(path));
    const std::vector<std::string> refused = bridge.texts();
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0], closeFirst);
    EXPECT_EQ(refused[1], closeFirst);

    // Once it is closed the export creates the score from the tracks, writes
    // it and empties the score again.
    resetScoreDocument();
    test::prepareGeneratedTrack(dir.path());
    test::playGeneratedNotes(test::kGeneratedMelody);
    ASSERT_EQ(recalculateRhythmFrom(0.0f, kRhythmFresh | kRhythmReset, {currentTrackRecord(), trackDocument().timing.timeSignature}), -1);
    EXPECT_TRUE(createScoreAndExportMusicXml(path.string()));
    EXPECT_EQ(bridge.texts().size(), 2u);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(scoreModel().pageCount, 0);
    test::resetGeneratedScoreState();
}

// "Save first?" before another score replaces an unsaved one: Yes runs the
// frame's Save of the score (here Save As, the score having no name yet) and
// the action goes on once the score is saved; a cancelled save keeps the
// score and refuses the action; No goes on without saving.
class SaveFirstTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        appState().makerAppDataFolder = home.dataHome() / "Quillmark";
        composeProgramServices(makeFrame(), renderUnderTest());
    }
    void TearDown() override {
        resetGeneratedScoreState();
        appState().makerAppDataFolder.clear();
        FrameTest::TearDown();
    }

    // The unsaved score: the larger one, four staves.
    static void unsavedLargerScore() {
        loadLargerScore();
        scoreModel().currentPage = 1;
        setScoreSaved(false);
    }

    // The save dialog answers with this path, or is cancelled when it is empty.
    void saveDialogAnswers(const std::filesystem::path& path) {
        setFileDialogRunner([path](const FileDialogRequest& request) -> std::optional<FileDialogAnswer> {
            EXPECT_TRUE(request.save);
            if (path.empty()) return std::nullopt;
            return FileDialogAnswer{{path.string()}, 1};
        });
    }

    // The staff count of a score file as the program reads it back.
    static int staffCountOfFile(const std::filesystem::path& path) {
        resetScoreDocument();
        setScoreSaved(true);
        if (!readScoreFile(path, true, false)) return -1;
        return scoreModel().staffCount;
    }

    TempDir dir;
};

struct SaveFirstCase {
    const char* what;
    int answer;
    bool dialogSaves;
    bool written;   // the old score was saved
    bool replaced;  // the action went on
};

const SaveFirstCase kSaveFirstCases[] = {
    {"yes, saved", kAnswerYes, true, true, true},
    {"yes, save cancelled", kAnswerYes, false, false, false},
    {"no", kAnswerNo, true, false, true},
};

TEST_F(SaveFirstTest, OpeningAScoreOverAnUnsavedOne) {
    const auto other = dir.path() / "other.opt";
    loadMinimalScore();
    ASSERT_TRUE(writeScoreFile(other, true, kSendNone, false, false, 0));
    for (const SaveFirstCase& c : kSaveFirstCases) {
        SCOPED_TRACE(c.what);
        const auto saved = dir.path() / (std::string("saved, ") + c.what + ".opt");
        unsavedLargerScore();
        bridge.clear();
        bridge.queueAnswers({c.answer});
        saveDialogAnswers(c.dialogSaves ? saved : std::filesystem::path());

        queueDocument(other.string());
        drainOpenQueue(renderUnderTest());

        ASSERT_EQ(bridge.boxes().size(), 1u);
        EXPECT_EQ(bridge.boxes()[0].text, loadResString(10476));
        EXPECT_EQ(scoreModel().staffCount, c.replaced ? 2 : 4);
        EXPECT_EQ(isScoreSaved(), c.replaced);
        EXPECT_EQ(std::filesystem::exists(saved), c.written);
        if (c.written) {
            EXPECT_EQ(staffCountOfFile(saved), 4);
        }
    }
}

TEST_F(SaveFirstTest, CreateScoreOverAnUnsavedOne) {
    // A transcribed one-track melody with its bars and note values.
    TrackRecord& t = trackRecord(0);
    std::memset(static_cast<void*>(&t), 0, sizeof(TrackRecord));
    trackDocument().trackCount = 1;
    trackDocument().currentTrack = 0;
    t.staffCount = 1;
    t.blockDuration = kGeneratedBlockDuration;
    t.tempFileNumber = kNoTempFiles;
    playGeneratedNotes(kGeneratedMelody);
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        t.notes[i].start = t.notes[i].soundStart;
        t.notes[i].end = t.notes[i].soundEnd;
    }
    ASSERT_EQ(recalculateRhythmFrom(0.0f, kRhythmFresh | kRhythmReset, {currentTrackRecord(), documentTiming().timeSignature}), -1);

    for (const SaveFirstCase& c : kSaveFirstCases) {
        SCOPED_TRACE(c.what);
        const auto saved = dir.path() / (std::string("created over, ") + c.what + ".opt");
        unsavedLargerScore();
        bridge.clear();
        bridge.queueAnswers({c.answer});
        saveDialogAnswers(c.dialogSaves ? saved : std::filesystem::path());

        EXPECT_EQ(frame->sendCommand(42118), c.replaced);

        ASSERT_FALSE(bridge.boxes().empty());
        EXPECT_EQ(bridge.boxes()[0].text, loadResString(10476));
        // The created score has the base staff and the track's staff.
        EXPECT_EQ(scoreModel().staffCount, c.replaced ? 2 : 4);
        EXPECT_EQ(std::filesystem::exists(saved), c.written);
        if (c.written) {
            EXPECT_EQ(staffCountOfFile(saved), 4);
        }
    }
}

}  // namespace
}  // namespace cx::test
