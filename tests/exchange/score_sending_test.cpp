// The send commands' side of handing a score to the partner programs, run
// against a scripted link: what is written, what is said to the partner,
// when the program is looked up and started, and what the user is told.
#include "exchange/score_sending.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <fstream>

#include "common/app_state.h"
#include "common/data_folders.h"
#include "common/installed_programs.h"
#include "common/string_table.h"
#include "Unicode/Utils/text_codec.h"
#include "exchange/score_file.h"
#include "platform/registry.h"
#include "score/instrument_catalogue.h"
#include "score/score_document.h"
#include "score/score_model.h"
#include "tests/exchange/score_file_fixtures.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Connect = PartnerLink::Connect;

// Answers connects from a script (then with `otherwise`) and records all calls.
struct ScriptedLink : PartnerLink {
    std::deque<Connect> answers;
    Connect otherwise = Connect::NoAnswer;
    int connects = 0;
    std::vector<std::pair<std::string, std::string>> conversations;
    std::vector<std::u16string> executes;
    int disconnects = 0;
    std::vector<fs::path> starts;
    std::string startError;

    Connect connect(const std::string& service, const std::string& topic) override {
        ++connects;
        conversations.emplace_back(service, topic);
        if (answers.empty()) return otherwise;
        const Connect c = answers.front();
        answers.pop_front();
        return c;
    }
    bool execute(const std::u16string& text) override {
        executes.push_back(text);
        return true;
    }
    void disconnect() override { ++disconnects; }
    std::string startProgram(const fs::path& executable) override {
        starts.push_back(executable);
        return startError;
    }
};

// The path between the fixed opening and closing of an open request.
std::u16string requestedPath(const std::u16string& text) {
    const std::u16string_view start = u"[open(\"", end = u"\")]";
    if (text.size() < start.size() + end.size() || text.compare(0, start.size(), start) != 0 ||
        text.compare(text.size() - end.size(), end.size(), end) != 0)
        return u"<not an open request>";
    return text.substr(start.size(), text.size() - start.size() - end.size());
}

class ScoreSending : public ::testing::Test {
protected:
    void SetUp() override {
        resetAppState();
        resetInstalledPrograms();
        appState().dataFolder = test::dataDir();
        appState().makerAppDataFolder = home.path() / "Quillmark";
        fs::create_directories(sharedFolder());
        resetScoreDocumentState();
        resetInstrumentCatalogue();
        ASSERT_TRUE(loadInstrumentNameTexts());
        scoreFilePartners() = {};
        retry.wait = [this](std::chrono::milliseconds d) {
            waits.push_back(d);
            return !stopAfterWait;
        };
    }
    void TearDown() override {
        resetScoreDocumentState();
        resetInstrumentCatalogue();
        resetInstalledPrograms();
        resetAppState();
    }

    // An edition whose ApplicationPath names the folder (none: no value).
    void install(const std::string& edition, const std::optional<std::string>& folder) {
        RegistryKey key;
        ASSERT_EQ(RegistryKey::root(RegistryScope::Machine)
                      .createSubKey("SOFTWARE\\Engravia Software\\" + edition + "\\ApplicationPath",
                                    RegistryAccess::ReadWrite, key),
                  kRegistryOk);
        if (folder) {
            ASSERT_EQ(key.writeString("", *folder), kRegistryOk);
        }
    }
    // An executable file in a folder of its own below the temporary home.
    fs::path program(const std::string& folder, const std::string& name) {
        const fs::path dir = home.path() / folder;
        fs::create_directories(dir);
        std::ofstream(dir / name) << "#!/bin/sh\n";
        fs::permissions(dir / name, fs::perms::owner_all);
        return dir / name;
    }
    SendOutcome run(const SendPartner& partner, bool demo = false) {
        return runPartnerSend(partner, demo, transferFilePath(), link, retry);
    }

    test::TempHome home;
    test::RecordingUiBridge ui;
    ScriptedLink link;
    SendRetry retry;
    std::vector<std::chrono::milliseconds> waits;
    bool stopAfterWait = false;
};

TEST_F(ScoreSending, TheOpenRequestCarriesThePathAsItIsBetweenItsFixedEnds) {
    const struct {
        const char* path;
        std::u16string text;
    } cases[] = {
        {"/home/u/.local/share/Quillmark/Quillmark Shared/Transfer.opt",
         u"[open(\"/home/u/.local/share/Quillmark/Quillmark Shared/Transfer.opt\")]"},
        {"/home/Zo\u00eb \"Q\" M\u00fcller/\u697d\u8b5c/Transfer.opt",
         u"[open(\"/home/Zo\u00eb \"Q\" M\u00fcller/\u697d\u8b5c/Transfer.opt\")]"},
        // What would end the path for a reader that stops at the first
        // closing quotation mark, and printf conversions, stay as they are.
        {"/tmp/a\")]b/100%s %d/[print(\"x\")]/Transfer.opt",
         u"[open(\"/tmp/a\")]b/100%s %d/[print(\"x\")]/Transfer.opt\")]"},
        {"/tmp/\U0001D11E clef/Transfer.opt", u"[open(\"/tmp/\U0001D11E clef/Transfer.opt\")]"},
    };
    for (const auto& c : cases) {
        const std::u16string text = openCommandText(c.path);
        EXPECT_EQ(text, c.text) << c.path;
        EXPECT_EQ(requestedPath(text), utf8ToUtf16(c.path)) << c.path;
    }
    EXPECT_EQ(transferFilePath(), home.path() / "Quillmark" / "Quillmark Shared" / "Transfer.opt");
}

TEST_F(ScoreSending, APathThatIsNotUtf8ReachesThePartnerByteForByte) {
    // A folder named in Latin-1: its byte is no UTF-8, and a replacement
    // character would name a file that does not exist.
    const fs::path path("/home/Zo\xEB M\xFCller/Quillmark Shared/Transfer.opt");
    const std::u16string text = openCommandText(path);
    EXPECT_EQ(text.find(u'\uFFFD'), std::u16string::npos);
    EXPECT_EQ(utf16ToPathBytes(requestedPath(text)), path.native());
}

TEST_F(ScoreSending, ARunningPartnerGetsTheRequestAtOnceAndIsNeverLookedUp) {
    for (const SendPartner* partner : {&engraviaPartner(), &fretlabPartner()}) {
        link = ScriptedLink{};
        link.answers = {Connect::Connected};
        EXPECT_EQ(run(*partner), SendOutcome::Delivered);
        ASSERT_EQ(link.conversations.size(), 1u);
        EXPECT_EQ(link.conversations[0], std::make_pair(std::string(partner->service), std::string("System")));
        ASSERT_EQ(link.executes.size(), 1u);
        EXPECT_EQ(requestedPath(link.executes[0]), utf8ToUtf16(transferFilePath().string()));
        EXPECT_EQ(link.disconnects, 1);
        EXPECT_TRUE(link.starts.empty());
    }
    EXPECT_EQ(engraviaPartner().service, std::string("Engravia"));
    EXPECT_EQ(fretlabPartner().service, std::string("Fretlab"));
    // Nothing installed, nothing said: the store was not asked.
    EXPECT_TRUE(ui.boxes().empty());
}

TEST_F(ScoreSending, TheEditionKeysOfTheDemoFlagAreTriedInOrder) {
    struct Case {
        const SendPartner* partner;
        bool demo;
        std::vector<std::string> installed;
        const char* wins;  // edition whose folder is used; null: not installed
    };
    const SendPartner* e = &engraviaPartner();
    const SendPartner* f = &fretlabPartner();
    const Case cases[] = {
        {e, true, {"Engravia 7", "Engravia 3 Demo", "Engravia Demo"}, "Engravia 3 Demo"},
        {e, true, {"Engravia Demo", "Engravia 7"}, "Engravia Demo"},
        {e, true, {"Engravia 7", "Engravia 6"}, nullptr},
        {e, false, {"Engravia 7 Demo", "Engravia", "Engravia 2"}, "Engravia 2"},
        {e, false, {"Engravia 7", "Engravia 6"}, "Engravia 7"},
        {e, false, {"Engravia 7 Demo"}, nullptr},
        {f, true, {"Fretlab", "Fretlab Demo"}, "Fretlab Demo"},
        {f, false, {"Fretlab", "Fretlab Demo"}, "Fretlab"},
        {f, false, {"Fretlab Demo", "Engravia 7"}, nullptr},
    };
    for (const Case& c : cases) {
        test::TempHome fresh;
        for (const auto& edition : c.installed) install(edition, "/opt/" + edition);
        const PartnerProgramLookup found = lookUpPartnerProgram(*c.partner, c.demo);
        if (!c.wins) {
            EXPECT_EQ(found.result, PartnerProgramLookup::Result::NotInstalled);
            continue;
        }
        EXPECT_EQ(found.result, PartnerProgramLookup::Result::Found);
        EXPECT_EQ(found.executable, fs::path("/opt") / c.wins / c.partner->executableName);
    }
    // An edition without its folder, or with an empty one, is not installed.
    install("Engravia 6", std::nullopt);
    EXPECT_EQ(lookUpPartnerProgram(*e, false).result, PartnerProgramLookup::Result::NotInstalled);
    install("Engravia 6", "");
    EXPECT_EQ(lookUpPartnerProgram(*e, false).result, PartnerProgramLookup::Result::NotInstalled);
    // The executable names are fixed, whatever the installed file is called.
    install("Engravia 6", "/opt/E");
    EXPECT_EQ(lookUpPartnerProgram(*e, false).executable, "/opt/E/engravia.exe");
    install("Fretlab", "/opt/F");
    EXPECT_EQ(lookUpPartnerProgram(*f, false).executable, "/opt/F/Fretlab.exe");
}

TEST_F(ScoreSending, APartnerNeitherRunningNorFoundIsReportedOnce) {
    const struct {
        const SendPartner* partner;
        std::vector<std::string> installed;
        bool demo;
        const char* text;
    } cases[] = {
        {&engraviaPartner(), {}, false, "Cannot find Engravia installed on your system."},
        {&engraviaPartner(), {"Engravia 7"}, true, "Cannot find Engravia installed on your system."},
        {&fretlabPartner(), {"Engravia 7"}, false, "Cannot find Fretlab installed on your system."},
    };
    for (const auto& c : cases) {
        test::TempHome fresh;
        for (const auto& edition : c.installed) install(edition, "/opt/x");
        link = ScriptedLink{};
        ui.clear();
        EXPECT_EQ(run(*c.partner, c.demo), SendOutcome::NotInstalled);
        EXPECT_EQ(link.connects, 1);
        EXPECT_TRUE(link.starts.empty());
        EXPECT_TRUE(link.executes.empty());
        ASSERT_EQ(ui.boxes().size(), 1u);
        EXPECT_EQ(ui.boxes()[0].kind, MessageKind::Information);
        EXPECT_EQ(ui.boxes()[0].text, c.text);
    }
}

TEST_F(ScoreSending, TheFoundProgramIsStartedAndAskedAgainUntilItAnswers) {
    const fs::path exe = program("Engravia 6", "engravia.exe");
    install("Engravia 6", exe.parent_path().string());
    link.answers = {Connect::NoAnswer, Connect::NoAnswer, Connect::NoAnswer, Connect::NoAnswer, Connect::Connected};
    EXPECT_EQ(run(engraviaPartner()), SendOutcome::Delivered);
    EXPECT_EQ(link.starts, std::vector<fs::path>{exe});
    EXPECT_EQ(link.connects, 5);
    // The first retry comes straight after the start, each later one at
    // least 100 ms after the attempt before it failed.
    EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>(3, 100ms));
    ASSERT_EQ(link.executes.size(), 1u);
    EXPECT_EQ(requestedPath(link.executes[0]), utf8ToUtf16(transferFilePath().string()));
    EXPECT_EQ(link.disconnects, 1);
    EXPECT_TRUE(ui.boxes().empty());
}

TEST_F(ScoreSending, AStartedProgramThatNeverAnswersIsGivenUpSilentlyAfter1200Attempts) {
    const fs::path exe = program("Fretlab", "Fretlab.exe");
    install("Fretlab", exe.parent_path().string());
    EXPECT_EQ(run(fretlabPartner()), SendOutcome::NoAnswer);
    EXPECT_EQ(link.starts.size(), 1u);
    EXPECT_EQ(link.connects, 1 + 1200);
    EXPECT_EQ(waits.size(), 1199u);
    for (auto w : waits) EXPECT_GE(w, 100ms);
    EXPECT_TRUE(link.executes.empty());
    EXPECT_TRUE(ui.boxes().empty());

    // Asked to stop (the program ends), the thread ends at its next wait.
    link = ScriptedLink{};
    waits.clear();
    stopAfterWait = true;
    EXPECT_EQ(run(fretlabPartner()), SendOutcome::Stopped);
    EXPECT_EQ(link.connects, 2);
    EXPECT_EQ(waits.size(), 1u);
}

TEST_F(ScoreSending, OnlyAnExecutableFileNamedByAnAbsolutePathIsStarted) {
    // A folder name full of what a shell would read is just a name.
    const fs::path odd = program("a;b $(touch x) `y` 'q' \"z\" |&", "engravia.exe");
    const fs::path plain = program("plain", "engravia.exe");
    fs::create_directories(home.path() / "dir" / "engravia.exe");
    const fs::path unmarked = program("unmarked", "engravia.exe");
    fs::permissions(unmarked, fs::perms::owner_read | fs::perms::owner_write);
    const struct {
        std::string folder;
        std::string startError;
        bool started;
    } cases[] = {
        {odd.parent_path().string(), "", true},
        {(home.path() / "missing").string(), "", false},
        {(home.path() / "dir").string(), "", false},
        {unmarked.parent_path().string(), "", false},
        {"plain", "", false},  // relative: it would depend on the current folder
        {plain.parent_path().string(), "cannot be started", true},
    };
    for (const auto& c : cases) {
        install("Engravia", c.folder);
        link = ScriptedLink{};
        link.startError = c.startError;
        link.answers = {Connect::NoAnswer, Connect::Connected};
        ui.clear();
        const SendOutcome outcome = run(engraviaPartner());
        EXPECT_EQ(link.starts.size(), c.started ? 1u : 0u) << c.folder;
        if (c.started && c.startError.empty()) {
            EXPECT_EQ(outcome, SendOutcome::Delivered);
            EXPECT_EQ(link.starts[0], fs::path(c.folder) / "engravia.exe");
            EXPECT_TRUE(ui.boxes().empty());
            continue;
        }
        EXPECT_EQ(outcome, SendOutcome::ProgramRefused) << c.folder;
        EXPECT_EQ(link.connects, 1) << c.folder;
        EXPECT_EQ(ui.texts(), std::vector<std::string>{"Cannot find Engravia installed on your system."}) << c.folder;
    }
    EXPECT_FALSE(fs::exists(home.path() / "x"));
}

TEST_F(ScoreSending, FailuresOfTheConversationLayerAndTheStoreAreReported) {
    // The layer cannot be used: said at once, nothing looked up.
    for (auto [answer, text] : {std::pair{Connect::Unusable, 10169}, std::pair{Connect::BadName, 10171}}) {
        link = ScriptedLink{};
        link.answers = {answer};
        ui.clear();
        EXPECT_EQ(run(engraviaPartner()), SendOutcome::LayerUnusable);
        EXPECT_TRUE(link.starts.empty());
        EXPECT_EQ(ui.texts(), std::vector<std::string>{loadResString(text)});
    }
    EXPECT_EQ(loadResString(10169), "Cannot send to external application - DDEML initialization error.");

    // A store that cannot be read at all (no folder to keep it in) is an
    // error with the store's code.
    test::ScopedEnv env;
    env.unset("XDG_CONFIG_HOME");
    env.unset("HOME");
    link = ScriptedLink{};
    ui.clear();
    EXPECT_EQ(run(engraviaPartner()), SendOutcome::StoreUnreadable);
    ASSERT_EQ(ui.boxes().size(), 1u);
    EXPECT_EQ(ui.boxes()[0].kind, MessageKind::Error);
    EXPECT_EQ(ui.boxes()[0].text, "Can't open registry - Err 3");
    EXPECT_TRUE(link.starts.empty());
}

// The command itself: the transfer file and the thread.
class SendCommand : public ScoreSending {
protected:
    void TearDown() override {
        for (const auto& [path, demo] : started) releaseTransferFile(path);  // as the threads do
        ScoreSending::TearDown();
    }
    bool send(const SendPartner& partner) {
        return sendScoreToPartner(partner, [this](const fs::path& path, bool demo) { started.push_back({path, demo}); });
    }
    // The transfer file and any temporary file made for it.
    std::vector<std::string> sharedFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(sharedFolder())) {
            const std::string name = entry.path().filename();
            if (name.find("Transfer") != std::string::npos) names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::pair<fs::path, bool>> started;
};

TEST_F(SendCommand, WithoutPagesNothingIsWrittenOrStarted) {
    ASSERT_EQ(scoreModel().pageCount, 0);
    EXPECT_FALSE(send(engraviaPartner()));
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(sharedFiles().empty());
    EXPECT_TRUE(ui.boxes().empty());
}

TEST_F(SendCommand, TheTransferFileReplacesTheLastOneAndReadsBackAsTheScore) {
    const struct {
        const SendPartner* partner;
        std::string edition;
        bool demo;
        const char* magic;
    } cases[] = {
        {&engraviaPartner(), "Engravia 6", false, "Vavorive"},
        {&engraviaPartner(), "Engravia 4 Demo", true, "Backup"},
        {&fretlabPartner(), "Fretlab Demo", true, "Backup"},
        {&fretlabPartner(), "Fretlab", false, "Vavorive"},
    };
    for (const auto& c : cases) {
        test::TempHome fresh;
        resetInstalledPrograms();
        resetScoreDocumentState();
        install(c.edition, "/opt/p");
        test::loadLargerScore();
        setScoreSaved(false);
        const test::Bytes before = test::modelSnapshot();
        test::writeFile(transferFilePath(), test::Bytes(5000, 0xEE));  // an earlier send's file
        started.clear();
        ASSERT_TRUE(send(*c.partner));
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0].first, transferFilePath());
        EXPECT_EQ(started[0].second, c.demo) << c.edition;
        // Only the finished file is there: no temporary file is left beside it.
        EXPECT_EQ(sharedFiles(), std::vector<std::string>{"Transfer.opt"});
        const test::Bytes written = test::readFile(transferFilePath());
        EXPECT_EQ(std::string(written.begin(), written.begin() + std::string(c.magic).size()), c.magic);
        // A send leaves the document's saved state and path alone.
        EXPECT_FALSE(isScoreSaved());
        EXPECT_TRUE(scoreDocument().scoreDocumentPath.empty());
        // The score reader takes it back as the same score.
        scoreModel().clear();
        ASSERT_TRUE(readScoreFile(transferFilePath(), c.demo, c.demo)) << c.edition;
        scoreModel().currentPage = 1;
        EXPECT_EQ(test::modelSnapshot(), before) << c.edition;
        releaseTransferFile(started[0].first);  // the send's thread has ended
    }
}

// A send while an earlier one still waits for its partner writes a file of
// its own: the earlier partner still opens the score it was sent. Once a
// send has ended its file is written again.
TEST_F(SendCommand, ASendWhileAnEarlierOneWaitsWritesAFileOfItsOwn) {
    install("Engravia 6", "/opt/p");
    install("Fretlab", "/opt/p");
    test::loadMinimalScore();
    ASSERT_TRUE(send(engraviaPartner()));
    const test::Bytes first = test::readFile(transferFilePath());
    ASSERT_TRUE(send(fretlabPartner()));
    ASSERT_TRUE(send(engraviaPartner()));
    ASSERT_EQ(started.size(), 3u);
    EXPECT_EQ(started[0].first, transferFilePath());
    EXPECT_EQ(started[1].first, sharedFolder() / "Transfer 2.opt");
    EXPECT_EQ(started[2].first, sharedFolder() / "Transfer 3.opt");
    EXPECT_EQ(test::readFile(transferFilePath()), first);
    releaseTransferFile(started[1].first);
    ASSERT_TRUE(send(engraviaPartner()));
    EXPECT_EQ(started[3].first, sharedFolder() / "Transfer 2.opt");
    for (const auto& [path, demo] : started) releaseTransferFile(path);
    ASSERT_TRUE(send(engraviaPartner()));
    EXPECT_EQ(started[4].first, transferFilePath());
    releaseTransferFile(started[4].first);
}

// The program folder is read as at most 129 UTF-16 units: a longer setting
// cannot be read, and the partner counts as not installed.
TEST_F(ScoreSending, AProgramFolderLongerThanTheSettingHoldsIsNotRead) {
    const std::string longest = "/" + std::string(128, 'a');
    install("Engravia 6", longest);
    EXPECT_EQ(lookUpPartnerProgram(engraviaPartner(), false).executable, fs::path(longest) / "engravia.exe");
    install("Engravia 6", longest + "b");
    EXPECT_EQ(lookUpPartnerProgram(engraviaPartner(), false).result, PartnerProgramLookup::Result::NotInstalled);
}

TEST_F(SendCommand, AWriteThatFailsStartsNothingAndLeavesNothingHalfWritten) {
    test::loadMinimalScore();
    // The finished file cannot be put in place: a folder of that name holds
    // something. The whole score was written to the temporary file first.
    fs::create_directories(transferFilePath() / "kept");
    EXPECT_FALSE(send(engraviaPartner()));
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(sharedFiles(), std::vector<std::string>{"Transfer.opt"});
    EXPECT_TRUE(fs::is_directory(transferFilePath() / "kept"));
    EXPECT_EQ(ui.texts(), std::vector<std::string>{loadResString(10232)});

    // No shared folder at all: nothing can be made.
    ui.clear();
    fs::remove_all(sharedFolder());
    EXPECT_FALSE(send(fretlabPartner()));
    EXPECT_TRUE(started.empty());
    EXPECT_FALSE(fs::exists(sharedFolder()));
    ASSERT_EQ(ui.boxes().size(), 1u);
    EXPECT_EQ(ui.boxes()[0].kind, MessageKind::Error);
    EXPECT_EQ(ui.boxes()[0].text, loadResString(10229) + transferFilePath().string());
}

}  // namespace
}  // namespace cx
