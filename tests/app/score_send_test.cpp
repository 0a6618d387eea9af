// Send to, run on the program's own composition against partner programs
// that stand in for the real ones: one serving in this process, one started
// from its "ApplicationPath" setting. The user's folder holds spaces,
// quotation marks, an apostrophe, parentheses and letters outside ASCII, so
// the transfer file's path carries all of them.
#include <gtest/gtest.h>

#include <QWidget>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/render_under_test.h"
#include "render/render_state.h"
#include "Unicode/Utils/text_codec.h"
#include "common/app_state.h"
#include "common/data_folders.h"
#include "app/service_composition.h"
#include "exchange/score_file.h"
#include "exchange/score_sending.h"
#include "app/score_send_threads.h"
#include "dde/dde_server.h"
#include "platform/registry.h"
#include "score/instrument_catalogue.h"
#include "score/score_document.h"
#include "score/score_model.h"
#include "tests/app/frame_fixture.h"
#include "tests/exchange/score_file_fixtures.h"
#include "tests/dde/dde_test_helpers.h"
#include "tests/support/generated_score.h"

namespace cx::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The path of an open request: everything between its fixed ends.
std::optional<std::u16string> requestedPath(const std::u16string& text) {
    // The shortest text with both ends is ten characters: seven for the start and three for the
    // end. `[open("/a.opt")]` has sixteen, so the six from position 7 are the path.
    const std::u16string_view start = u"[open(\"", end = u"\")]";
    // The length is tested first because `text.size() - end.size()` would wrap on a shorter text
    // and make compare throw. It also turns away `[open(")]`, nine characters in which both ends
    // match but share one quotation mark. Quotation marks inside the path are not looked at, so a
    // path that holds them comes back whole.
    if (text.size() < start.size() + end.size() || text.compare(0, start.size(), start) != 0 ||
        text.compare(text.size() - end.size(), end.size(), end) != 0)
        return std::nullopt;
    return text.substr(start.size(), text.size() - start.size() - end.size());
}

// A file that does not exist yet gives an empty list, so a log can be polled before the partner
// has written to it.
std::vector<std::string> lines(const fs::path& file) {
    std::vector<std::string> result;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// Each test composes the services anew around its own frame, sends by command id and then judges
// three things: the outcomes the sending threads noted, the message boxes shown, and the transfer
// file read back.
class ScoreSendTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        userFolder = home.path() / "Zo\u00eb \"Q\" M\u00fcller's \u697d\u8b5c (send)";
        appState().dataFolder = dataDir();
        appState().makerAppDataFolder = userFolder / "Quillmark";
        createUserFolders();
        resetScoreDocumentState();
        resetInstrumentCatalogue();
        // A failed ASSERT in SetUp keeps the test body from running, but TearDown still runs, so
        // it has to cope with a half-made set-up.
        ASSERT_TRUE(loadInstrumentNameTexts());
        composeProgramServices(makeFrame(), renderUnderTest());
        // The outcomes are kept outside the fixture, and the tests compare the whole list with a
        // single expected entry. One left by an earlier test would break that comparison.
        scoreSendThreads().clearOutcomes();
    }
    void TearDown() override {
        // The threads are stopped before anything else, so that no send is still under way while
        // the outcomes, the score and the folder setting are being reset.
        scoreSendThreads().stopAll();
        scoreSendThreads().clearOutcomes();
        resetGeneratedScoreState();
        resetScoreDocumentState();
        resetInstrumentCatalogue();
        appState().makerAppDataFolder.clear();
        FrameTest::TearDown();
    }

    // A score window is active and the command arrives as from its menu.
    void sendFromScoreWindow(int id) {
        loadMinimalScore();
        // The snapshot is taken before the command, so it holds the score as the user had it.
        // expectTheScoreAt compares the transfer file with it.
        before = modelSnapshot();
        frame->addDocumentWindow(new QWidget, DocumentKind::Score);
        // ASSERT in a helper leaves only the helper, not the test that called it.
        ASSERT_TRUE(frame->isCommandEnabled(id, DocumentKind::Score));
        frame->sendCommand(id);
    }

    // The transfer file the partner was asked to open: there, complete, and
    // the same score when the score reader opens it.
    void expectTheScoreAt(const std::u16string& request) {
        const auto path = requestedPath(request);
        ASSERT_TRUE(path) << utf16ToUtf8(request);
        const fs::path file(utf16ToUtf8(*path));
        EXPECT_EQ(file, transferFilePath());
        EXPECT_NE(file.string().find("Zo\u00eb \"Q\" M\u00fcller's \u697d\u8b5c (send)"), std::string::npos);
        // The folder is searched for names with a dot in front of "Transfer.opt", so that nothing
        // but the finished file is left beside it.
        for (const auto& entry : fs::directory_iterator(file.parent_path()))
            EXPECT_EQ(entry.path().filename().string().find(".Transfer.opt"), std::string::npos);
        // The model still holds the score that was sent. Without emptying it, the comparison below
        // could pass on that one instead of on what the reader took from the file.
        scoreModel().clear();
        ASSERT_TRUE(readScoreFile(file, false, false));
        // The page in view is set by hand, so that the byte comparison does not hang on which page
        // the reader leaves current.
        scoreModel().currentPage = 1;
        EXPECT_EQ(modelSnapshot(), before);
    }

    fs::path userFolder;
    // Filled by sendFromScoreWindow and read by expectTheScoreAt, so a test that uses the second
    // must have called the first.
    Bytes before;
};

TEST_F(ScoreSendTest, APartnerThatServesReceivesTheTransferFilesPathIntact) {
    std::vector<std::pair<std::string, std::u16string>> received;
    DdeServer::Handlers handlers;
    handlers.connect = [](const std::string& topic) { return topic == "System"; };
    // The handler writes to a local by reference. That local is declared before the server, so it
    // is destroyed after it and outlives every call.
    handlers.execute = [&](const std::string& topic, const std::u16string& text) {
        received.emplace_back(topic, text);
        return DdeResult::Ack;
    };
    DdeServer partner(handlers);
    ASSERT_EQ(partner.registerService("Engravia"), DdeStatus::Ok);

    sendFromScoreWindow(42068);
    // The partner serves from this process, so its requests are served here before waitAll blocks
    // on the sending thread. The other way round, the thread would be waiting for an answer that
    // this one is not giving.
    ASSERT_TRUE(serveUntil([&] { return !received.empty(); }));
    ASSERT_TRUE(scoreSendThreads().waitAll(10s));
    EXPECT_EQ(scoreSendThreads().outcomes(), std::vector<SendOutcome>{SendOutcome::Delivered});
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].first, "System");
    expectTheScoreAt(received[0].second);
    EXPECT_TRUE(bridge.boxes().empty());
}

TEST_F(ScoreSendTest, WithNoPartnerRunningTheInstalledProgramIsStartedAndAskedUntilItAnswers) {
    const fs::path programs = home.path() / "Programs \"E\" \u00e9dition (6)";
    fs::create_directories(programs);
    fs::copy_file(CX_FAKE_PARTNER_PATH, programs / "engravia.exe");
    installEdition("Engravia 6");
    RegistryKey key;
    ASSERT_EQ(RegistryKey::root(RegistryScope::Machine)
                  .openSubKey("SOFTWARE\\Engravia Software\\Engravia 6\\ApplicationPath", RegistryAccess::ReadWrite,
                              key),
              kRegistryOk);
    // The setting holds the folder, not the executable, so the program has to add the file name
    // itself. The folder's own name has quotation marks and an accented letter, which the start
    // must carry through.
    ASSERT_EQ(key.writeString("", programs.string()), kRegistryOk);
    key.close();
    const fs::path log = home.path() / "partner.log";
    ScopedEnv env;
    // The started partner inherits this process's environment, so the variable must be set before
    // the send that starts it.
    env.set("CX_FAKE_PARTNER_LOG", log.string());

    sendFromScoreWindow(42068);
    // The partner registers only some time after its start: the thread asks
    // again and again until it answers.
    ASSERT_TRUE(scoreSendThreads().waitAll(60s));
    EXPECT_EQ(scoreSendThreads().outcomes(), std::vector<SendOutcome>{SendOutcome::Delivered});
    // A delivered outcome does not mean that the other process has already written its log, so the
    // last line is awaited too. `rfind(x, 0) == 0` means "starts with x".
    ASSERT_TRUE(serveUntil([&] {
        const auto l = lines(log);
        return !l.empty() && l.back().rfind("execute ", 0) == 0;
    }));
    const std::vector<std::string> noted = lines(log);
    // One start, one registration and one request: a second start or a request delivered twice
    // would add a line and fail here.
    ASSERT_EQ(noted.size(), 3u);
    EXPECT_EQ(noted[0].rfind("start ", 0), 0u);  // started with no arguments
    EXPECT_EQ(noted[1], "registered Engravia ok");
    const std::string prefix = "execute System ";
    ASSERT_EQ(noted[2].rfind(prefix, 0), 0u);
    // The prefix is fifteen characters long. What follows it is the request as UTF-8, turned back
    // into the UTF-16 form that the in-process partner receives.
    expectTheScoreAt(utf8ToUtf16(noted[2].substr(prefix.size())));
    EXPECT_TRUE(bridge.boxes().empty());
}

TEST_F(ScoreSendTest, WithNoPartnerAndNoProgramToStartTheUserIsToldAndTheFileIsWhole) {
    // The setting names a folder whose guitar program is no executable.
    const fs::path programs = home.path() / "Fretlab folder";
    fs::create_directories(programs);
    // The stream is a temporary, closed at the end of the statement, so the file is complete on
    // disk before the program tries to start it.
    std::ofstream(programs / "Fretlab.exe") << "not a program\n";
    RegistryKey key;
    ASSERT_EQ(RegistryKey::root(RegistryScope::Machine)
                  .openSubKey("SOFTWARE\\Engravia Software\\Fretlab\\ApplicationPath", RegistryAccess::ReadWrite, key),
              kRegistryOk);
    ASSERT_EQ(key.writeString("", programs.string()), kRegistryOk);
    key.close();

    sendFromScoreWindow(42069);
    ASSERT_TRUE(scoreSendThreads().waitAll(10s));
    EXPECT_EQ(scoreSendThreads().outcomes(), std::vector<SendOutcome>{SendOutcome::ProgramRefused});
    EXPECT_EQ(bridge.texts(), std::vector<std::string>{"Cannot find Fretlab installed on your system."});
    // No partner received a request here, so the text is built from the transfer path and put
    // through the same checks. The file must be whole even though nobody opened it.
    expectTheScoreAt(openCommandText(transferFilePath()));
}

TEST_F(ScoreSendTest, FromTheWaveViewTheScoreIsCreatedFromTheTracksThenSent) {
    std::vector<std::u16string> received;
    DdeServer::Handlers handlers;
    handlers.connect = [](const std::string& topic) { return topic == "System"; };
    handlers.execute = [&](const std::string&, const std::u16string& text) {
        received.push_back(text);
        return DdeResult::Ack;
    };
    DdeServer partner(handlers);
    ASSERT_EQ(partner.registerService("Fretlab"), DdeStatus::Ok);
    resetGeneratedScoreState();
    prepareGeneratedTrack(userFolder / "Quillmark");
    playGeneratedNotes(kGeneratedMelody);
    // The notes only get their rhythm here, and the score is created from the tracks after that.
    // The step must come before the command, and -1 is the result expected of it.
    ASSERT_EQ(recalculateRhythmFrom(0.0f, kRhythmFresh | kRhythmReset, {currentTrackRecord(), documentTiming().timeSignature}), -1);

    frame->addDocumentWindow(new QWidget, DocumentKind::Wave);
    ASSERT_TRUE(frame->isCommandEnabled(42069, DocumentKind::Wave));
    frame->sendCommand(42069);
    ASSERT_TRUE(serveUntil([&] { return !received.empty(); }));
    ASSERT_TRUE(scoreSendThreads().waitAll(10s));
    EXPECT_EQ(scoreSendThreads().outcomes(), std::vector<SendOutcome>{SendOutcome::Delivered});
    // The created score was only for the send: the document is empty again.
    EXPECT_EQ(scoreModel().pageCount, 0);
    ASSERT_EQ(received.size(), 1u);
    const auto path = requestedPath(received[0]);
    ASSERT_TRUE(path);
    // The model was just seen to be empty, so the page and the staff name checked below can only
    // come from the file.
    ASSERT_TRUE(readScoreFile(fs::path(utf16ToUtf8(*path)), false, false));
    EXPECT_GE(scoreModel().pageCount, 1);
    EXPECT_EQ(scoreModel().staves.staffNames[1], u"Piano");
    EXPECT_TRUE(bridge.boxes().empty());
}

TEST_F(ScoreSendTest, AProgramThatIsNotInstalledGetsNothingFromItsKeysEither) {
    // Only the guitar program is installed.
    ASSERT_EQ(RegistryKey::root(RegistryScope::Machine).deleteSubKeyTree("SOFTWARE\\Engravia Software\\Engravia 6"),
              kRegistryOk);
    // SetUp already composed a frame while the key was still there. The installed programs are
    // therefore reset, and the frame and its services made again, before the menus are looked at.
    resetInstalledPrograms();
    makeFrame();
    composeProgramServices(*frame, renderUnderTest());
    // With a score loaded, the lack of a score cannot be the reason why nothing is sent.
    loadMinimalScore();
    for (DocumentKind kind : {DocumentKind::Score, DocumentKind::Wave}) {
        frame->addDocumentWindow(new QWidget, kind);
        EXPECT_EQ(frame->findCommandAction(frame->currentMenuBar(), 42068), nullptr);
        EXPECT_NE(frame->findCommandAction(frame->currentMenuBar(), 42069), nullptr);
        // Ctrl+D goes to the command by its id, as every key does.
        EXPECT_FALSE(frame->sendCommand(42068));
    }
    EXPECT_EQ(scoreSendThreads().running(), 0);
    EXPECT_TRUE(scoreSendThreads().outcomes().empty());
    EXPECT_FALSE(fs::exists(transferFilePath()));
    EXPECT_TRUE(bridge.boxes().empty());
}

// Both commands are given with a score window active but no score loaded. The check is that no
// thread is started, no transfer file is written and no message is shown.
TEST_F(ScoreSendTest, WithoutAScoreNothingIsSent) {
    frame->addDocumentWindow(new QWidget, DocumentKind::Score);
    frame->sendCommand(42068);
    frame->sendCommand(42069);
    EXPECT_EQ(scoreSendThreads().running(), 0);
    EXPECT_TRUE(scoreSendThreads().outcomes().empty());
    EXPECT_FALSE(fs::exists(transferFilePath()));
    EXPECT_TRUE(bridge.boxes().empty());
}

}  // namespace
}  // namespace cx::test
