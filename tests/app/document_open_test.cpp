// Opening documents: the open queue's order and dispatch, the program's
// conversation server as other programs and the launcher reach it, and the
// crash backup offered after the program was killed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <thread>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/render_under_test.h"
#include "common/app_settings.h"
#include "common/app_state.h"
#include "common/data_folders.h"
#include "common/ui_state.h"
#include "common/string_table.h"
#include "Unicode/Utils/text_codec.h"
#include "app/dde_service.h"
#include "app/document_dispatch.h"
#include "app/dropped_files.h"
#include "app/file_dialogs.h"
#include "app/main_frame.h"
#include "app/open_queue.h"
#include "app/program.h"
#include "app/qt_ui_bridge.h"
#include "exchange/score_file.h"
#include "pageimage/page_image_files.h"
#include "pageimage/scanned_page_state.h"
#include "dde/dde_conversation.h"
#include "dde/dde_socket_folder.h"
#include "platform/disk_space.h"
#include "score/score_document.h"
#include "tests/exchange/score_file_fixtures.h"
#include "tests/dde/dde_test_helpers.h"
#include "tests/support/pdf_objects.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "trackdoc/crash_backup.h"
#include "trackdoc/document_openers.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/project_document.h"
#include "trackdoc/project_file.h"
#include "trackdoc/track_store.h"
#include "trackdoc/vst_session.h"
#include "trackdoc/vst_session_services.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::callWhileServing;
using test::serveUntil;

// With CX_BIN_DIR unset the path is empty, and a program name joined to it stays a bare name,
// which QProcess looks up on the PATH.
fs::path binDir() {
    const char* dir = std::getenv("CX_BIN_DIR");
    return dir ? fs::path(dir) : fs::path();
}

TEST(DdeOpenRequest, OnlyWellFormedRequestsCarryAPath) {
    // The request puts seven characters before the path and three after it. A path of 246
    // characters therefore makes a request of 256, which is refused, while the last case, one
    // character shorter, makes 255 and passes.
    const std::u16string longPath(246, u'x');
    const struct {
        std::u16string text;
        std::optional<std::u16string> path;
    } cases[] = {
        {u"[open(\"/a/b.wav\")]", u"/a/b.wav"},
        {u"[OPEN(\"/a/b.wav\")]", u"/a/b.wav"},
        {u"[open(\"x\")]", u"x"},
        {u"[open(\"\")]", std::nullopt},          // no path
        {u"[open(\"\"", std::nullopt},            // eight characters
        {u"[open(/a/b.wav)]", std::nullopt},      // no quotation marks
        {u"[open(\"/a/b.wav\"", std::nullopt},    // cut before its end
        {u"[open(\"" + longPath + u"\")]", std::nullopt},  // would not fit the request
        {u"[open(\"" + longPath.substr(1) + u"\")]", longPath.substr(1)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ddeOpenRequestPath(c.text), c.path) << std::string(c.text.begin(), c.text.end());
    }
}

TEST(DdeOpenRequest, OnlyPlainFilesAreQueuedAndTheRestIsRefusedWithAMessage) {
    // The request is answered on the user-interface thread: a pipe must be
    // refused before anything opens it (its open would wait for a writer).
    test::TempDir dir;
    const fs::path plain = dir / "take.mid";
    std::ofstream(plain) << "MThd";
    const fs::path pipe = dir / "x.wav";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    fs::create_directory(dir / "folder.wav");
    test::RecordingUiBridge ui;
    // The open queue belongs to the whole process. It is emptied before the requests so that the
    // count at the end is theirs alone, and again afterwards for the tests that follow.
    clearOpenQueue();
    // The service gets a null main frame: these requests are answered with no window at all, and
    // what they do shows only in the queue and in the recorded boxes.
    ProgramDdeService service(renderUnderTest(), [] { return static_cast<MainFrame*>(nullptr); });
    const struct {
        fs::path path;
        DdeResult result;
    } cases[] = {
        {pipe, DdeResult::NotProcessed},
        {dir / "folder.wav", DdeResult::NotProcessed},
        {dir / "missing.wav", DdeResult::NotProcessed},
        {"/dev/zero", DdeResult::NotProcessed},
        {plain, DdeResult::Ack},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        // The boxes of the case before are dropped, so that the count below holds for this request
        // alone.
        ui.clear();
        EXPECT_EQ(service.execute("System", u"[open(\"" + c.path.u16string() + u"\")]"), c.result);
        if (c.result == DdeResult::Ack) {
            EXPECT_TRUE(ui.boxes().empty());
        } else {
            // ASSERT, since the next line reads the first box and must not run when there is none.
            // The message has to name the refused path, so the user can tell which request it
            // belongs to.
            ASSERT_EQ(ui.boxes().size(), 1u);
            EXPECT_NE(ui.boxes()[0].text.find(c.path.string()), std::string::npos);
        }
    }
    // Of the five requests only the last leaves an entry. Nothing drains the queue here, so the
    // entry can still be looked at.
    ASSERT_EQ(openQueueCount(), 1);
    EXPECT_EQ(openQueueEntries()[0].path, plain);
    clearOpenQueue();
}

TEST(DdeOpenRequest, AFileWhoseNameIsNotUtf8IsQueuedByItsOwnName) {
    // The path travels with its stray bytes escaped (as another program of
    // ours sends it) and is opened under its own bytes.
    test::TempDir dir;
    // In UTF-8 the byte EB begins a sequence of three, and the full stop after it cannot continue
    // one, so this name is not valid UTF-8. The full stop also ends the hex escape, being no hex
    // digit.
    const fs::path file = dir / "Zo\xEB.mid";
    std::ofstream(file) << "MThd";
    test::RecordingUiBridge ui;
    clearOpenQueue();
    ProgramDdeService service(renderUnderTest(), [] { return static_cast<MainFrame*>(nullptr); });
    // The native bytes go through pathBytesToUtf16 here, where the other tests use u16string():
    // that one expects a name in valid UTF-8.
    EXPECT_EQ(service.execute("System", u"[open(\"" + pathBytesToUtf16(file.native()) + u"\")]"), DdeResult::Ack);
    EXPECT_TRUE(ui.boxes().empty());
    ASSERT_EQ(openQueueCount(), 1);
    EXPECT_EQ(openQueueEntries()[0].path, file);
    clearOpenQueue();
}

class OpenQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        clearOpenQueue();
        resetInputAssistantState();
        // The reader put in place of the real one only notes the file name, so the MIDI files of
        // these tests need not exist and opened shows the order in which the queue hands them
        // over. It captures the fixture, which is why TearDown must remove it before the fixture
        // goes.
        installMidiFileReader([this](const fs::path& p) {
            opened.push_back(p.filename().string());
            return 1;
        });
    }
    void TearDown() override {
        installMidiFileReader(nullptr);
        clearOpenQueue();
    }
    std::vector<std::string> opened;
    test::RecordingUiBridge ui;
    test::TempDir dir;
};

TEST_F(OpenQueueTest, DocumentsOpenSortedWithoutCaseEachByItsKind) {
    for (const char* name : {"b.mid", "A.mid", "a.mid", "c.MID", "notes.txt"}) queueDocument(dir / name);
    // A path without extension opens by its noted extension.
    queueDocument(dir / "0-from-a-peer", ".mid");
    drainOpenQueue(renderUnderTest());
    // A.mid and a.mid are equal when case is ignored and keep the order in which they were queued.
    // notes.txt is of no kind the program opens: it leaves the queue without reaching the reader
    // and, as the next lines check, without a message.
    EXPECT_EQ(opened, (std::vector<std::string>{"0-from-a-peer", "A.mid", "a.mid", "b.mid", "c.MID"}));
    EXPECT_EQ(openQueueCount(), 0);
    EXPECT_TRUE(ui.boxes().empty());

    // A wave takes the wave road, which refuses an empty file before a
    // track is made for it.
    std::ofstream(dir / "take.WAV").close();
    const std::uint32_t tracksBefore = trackDocument().trackCount;
    queueDocument(dir / "take.WAV");
    drainOpenQueue(renderUnderTest());
    // The whole list of texts is compared, so this also checks that the empty wave gives one
    // message and no second one.
    EXPECT_EQ(ui.texts(), std::vector<std::string>{"The file " + (dir / "take.WAV").string() +
                                                   " is empty: it holds no audio to transcribe."});
    EXPECT_EQ(trackDocument().trackCount, tracksBefore);
    EXPECT_EQ(documentKindOfExtension(".QCX"), kKindProject);
    EXPECT_EQ(documentKindOfExtension(".trd"), kKindProject);
    // Zero stands for an extension of no known kind. The match is on the whole extension: .wave is
    // not taken for .wav because it begins alike.
    EXPECT_EQ(documentKindOfExtension(".wave"), 0);
}

// Every file name pattern of the MIME types the desktop entry claims (from
// the desktop's shared MIME database and the program's own types) is one
// the program opens, by the open queue and by a drop.
TEST(DocumentDispatch, EveryFileOfTheClaimedTypesOpens) {
    // A file that cannot be opened reads as an empty string, and the skip below relies on that to
    // notice a machine without the database.
    const auto read = [](const fs::path& path) {
        std::ifstream in(path);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    std::string database = read("/usr/share/mime/packages/freedesktop.org.xml");
    if (database.empty()) GTEST_SKIP() << "no shared MIME database";
    database += read(test::sourceDir() / "packaging/cantorixon-mime.xml");
    const std::string entry = read(test::sourceDir() / "packaging/cantorixon.desktop");
    // The newline in the search text ties the key to the start of a line. The searched text is ten
    // characters long, so the value begins at at + 10; the search for its end starts at at + 1 to
    // step over the newline just found.
    const std::size_t at = entry.find("\nMimeType=");
    ASSERT_NE(at, std::string::npos);
    std::string types = entry.substr(at + 10, entry.find('\n', at + 1) - at - 10);
    int patterns = 0;
    // Each type is the text up to its semicolon, and the search goes on one character after it.
    // The loop ends when no semicolon is left, so a type counts only if one closes it.
    for (std::size_t from = 0, semi; (semi = types.find(';', from)) != std::string::npos; from = semi + 1) {
        const std::string type = types.substr(from, semi - from);
        // The type's own entry, or the entry that names it as an alias.
        std::size_t start = database.find("<mime-type type=\"" + type + "\"");
        // An alias has no patterns of its own. It stands inside the element of the type it belongs
        // to, so searching backwards from it finds the start of that element, whose patterns are
        // then read.
        if (start == std::string::npos) {
            const std::size_t alias = database.find("<alias type=\"" + type + "\"/>");
            ASSERT_NE(alias, std::string::npos) << type;
            start = database.rfind("<mime-type type=", alias);
        }
        const std::string body = database.substr(start, database.find("</mime-type>", start) - start);
        // The searched text is 16 characters long and ends with the star, so begin lies just after
        // it: the pattern *.mid gives the extension .mid. Moving g on by one keeps the next search
        // from finding the same pattern again.
        for (std::size_t g = 0; (g = body.find("<glob pattern=\"*", g)) != std::string::npos; ++g) {
            const std::size_t begin = g + 16;
            const std::string extension = body.substr(begin, body.find('"', begin) - begin);
            ++patterns;
            EXPECT_NE(documentKindOfExtension(extension), 0) << type << " " << extension;
            clearOpenQueue();
            // The queue is emptied before each drop. The dropped path names no real file, so the
            // drop has to be accepted by its extension.
            EXPECT_EQ(queueDroppedFiles({fs::path("/dropped/file" + extension)}), 1) << type << " " << extension;
        }
    }
    clearOpenQueue();
    // A lower bound on the patterns seen: if the lookups above found nothing, the loop would check
    // nothing and the test would pass without meaning.
    EXPECT_GE(patterns, 7);
}

// The program, run in this process on the offscreen platform.
class ProgramDocumentsTest : public ::testing::Test {
protected:
    // These states outlive a Program, so each test begins by clearing them. The settings are among
    // them because a test below looks at the front of the recent files.
    void SetUp() override {
        resetAppState();
        resetAppSettings();
        resetInputAssistantState();
        resetScoreDocumentState();
        setFreeSpaceQuery([](const fs::path&) { return std::optional<std::uint64_t>(1ull << 36); });
    }
    void TearDown() override {
        setFreeSpaceQuery(nullptr);
        resetScoreDocumentState();
        resetAppState();
    }

    // A score file written by the score writer.
    fs::path writeScore(const std::string& name) {
        const fs::path path = docs.path() / name;
        // The score is built in the process's own score document, the one the program under test
        // uses too. After writing it is reset, so that a score found open later can only have come
        // from the file.
        test::loadMinimalScore();
        // EXPECT and not ASSERT, which can only be used in a function that returns nothing.
        EXPECT_TRUE(writeScoreFile(path, true, kSendNone, false, false, 0));
        resetScoreDocument();
        resetScoreDocumentState();
        return path;
    }

    // Puts the fixture's own bridge into the hooks, whatever the caller had set. Tests that need
    // another bridge therefore build their Program themselves. running points at a local object
    // and is valid only from here until run() returns; the hooks use it to reach the main frame
    // and the service.
    int run(ProgramHooks hooks) {
        hooks.bridge = &bridge;
        hooks.render = &renderUnderTest();
        Program program(hooks);
        running = &program;
        const int code = program.run("");
        running = nullptr;
        return code;
    }

    test::TempHome home;
    test::TempDir docs;
    test::RecordingUiBridge bridge;
    Program* running = nullptr;
};

std::vector<std::uint8_t> hostilePoke() {
    // A session packet whose audio path runs to the end of its field and
    // whose byte count lies past the data.
    std::vector<std::uint8_t> d(68 + 100, 'A');
    // The name is laid down as UTF-16 with the low byte first. The loop runs one step past its 19
    // characters to write the ending zero, so the name fills bytes 0 to 39; bytes 40 to 63 keep
    // their filling of A.
    const std::u16string name = u"VstAudioDataWritten";
    for (std::size_t i = 0; i <= name.size(); ++i) {
        d[2 * i] = i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0;
        d[2 * i + 1] = 0;
    }
    d[64] = 1;
    return d;
}

TEST_F(ProgramDocumentsTest, OtherProgramsAndTheLauncherHandOverDocumentsAndCommands) {
    const fs::path first = writeScore("first.opt");
    const fs::path second = writeScore("second.opt");

    // Each field starts with a value the checks at the end do not accept, so a step that was never
    // reached fails the test instead of passing by default.
    struct Seen {
        DdeStatus lowerCase = DdeStatus::Ok, system = DdeStatus::SystemError, activate = DdeStatus::SystemError;
        DdeReply poke = DdeReply::Ack, open = DdeReply::Failed, unknown = DdeReply::Ack;
    } seen;
    fs::path openedByRequest, openedByLauncher;
    bool launcherExited = false, closedByLauncher = false;

    ProgramHooks hooks;
    hooks.loopStarted = [&] {
        // Questions about saving are answered with No, so none of them holds up the change from
        // one score to the next or the closing at the end.
        running->mainFrame()->setSaveQuestion([](const std::string&, const std::string&) { return SaveAnswer::No; });
        // A conversation's calls wait for replies that the program gives on this very thread. The
        // client's steps are therefore run through callWhileServing, which keeps the program
        // answering; made directly from here they would wait for themselves.
        seen = callWhileServing([&] {
            Seen s;
            DdeConversation c;
            // The topic is matched with its case: system is refused here, and System is accepted
            // further down by the same conversation object, which a refusal does not spoil.
            s.lowerCase = c.connect(kProgramDdeService, "system", 60s);
            s.activate = c.connect(kProgramDdeService, "Activate", 60s);
            s.unknown = c.execute(u"Explode", 60s);
            s.system = c.connect(kProgramDdeService, "System", 60s);
            // The malformed packet and the open request go through one conversation, so the
            // request after it also shows that refusing the packet leaves the conversation usable.
            s.poke = c.poke("data", hostilePoke(), 60s);
            s.open = c.execute(u"[open(\"" + first.u16string() + u"\")]", 60s);
            return s;
        });
        // The request is answered before its document opens.
        serveUntil([&] { return scoreDocument().scoreDocumentPath == first; }, 60s);
        openedByRequest = scoreDocument().scoreDocumentPath;

        QProcess spawner;
        spawner.start(QString::fromStdString((binDir() / "cantorixon-spawner").string()),
                      {QString::fromStdString(second.string())});
        // The launcher talks to the program running in this process, so its end is awaited while
        // events are served. A plain wait for it to finish would block the thread that has to
        // answer it. Only a start, a normal end and exit code 0 together count as success.
        launcherExited = spawner.waitForStarted(60000) &&
                         serveUntil([&] { return spawner.state() == QProcess::NotRunning; }, 60s) &&
                         spawner.exitCode() == 0;
        serveUntil([&] { return scoreDocument().scoreDocumentPath == second; }, 60s);
        openedByLauncher = scoreDocument().scoreDocumentPath;

        spawner.start(QString::fromStdString((binDir() / "cantorixon-spawner").string()), {"ImmediateExit"});
        spawner.waitForStarted(60000);
        // The launcher's command should raise the quit flag. If that does not happen in a minute
        // the test raises it itself, so that run() returns and the failure is reported rather than
        // the test hanging.
        closedByLauncher = serveUntil([] { return appState().quitFlag.load(); }, 60s);
        if (!closedByLauncher) setQuitFlag(0);
        serveUntil([&] { return spawner.state() == QProcess::NotRunning; }, 60s);
    };
    run(hooks);

    EXPECT_EQ(seen.lowerCase, DdeStatus::Refused);
    EXPECT_EQ(seen.activate, DdeStatus::Ok);
    EXPECT_EQ(seen.unknown, DdeReply::NotProcessed);
    EXPECT_EQ(seen.system, DdeStatus::Ok);
    EXPECT_EQ(seen.poke, DdeReply::NotProcessed);
    // Nothing of the refused packet may have been counted as written audio.
    EXPECT_EQ(vstSessionState().vstBytesWritten.load(), 0u);
    EXPECT_EQ(seen.open, DdeReply::Ack);
    EXPECT_EQ(openedByRequest, first);
    EXPECT_TRUE(launcherExited);
    EXPECT_EQ(openedByLauncher, second);
    EXPECT_TRUE(closedByLauncher);
    EXPECT_EQ(appSettings().recentFiles.front(), second.string());
}

// Message boxes that are modal as on a display: each runs an event loop of
// its own until it is dismissed a moment later.
class ModalBoxBridge : public test::RecordingUiBridge {
public:
    // depth is the number of boxes open at this moment and deepest the highest it has been. A box
    // opened from within the event loop of another would bring deepest to 2.
    int depth = 0, deepest = 0;
    int messageBox(MessageKind kind, const std::string& caption, const std::string& text) override {
        ++depth;
        deepest = std::max(deepest, depth);
        const int answer = RecordingUiBridge::messageBox(kind, caption, text);
        QEventLoop box;
        // The timer is set before the loop is entered and fires inside it. While the loop runs,
        // waiting requests can be handled too, which is what gives a second box the chance to open
        // on top of the first.
        QTimer::singleShot(0, &box, &QEventLoop::quit);
        box.exec();
        --depth;
        return answer;
    }
};

TEST_F(ProgramDocumentsTest, AFloodOfRefusedOpensGetsItsMessagesOneAtATimeAndTheProgramAnswers) {
    const fs::path score = writeScore("after.opt");
    ModalBoxBridge boxes;
    constexpr int kRequests = 400;
    std::atomic<int> refused{0};
    DdeReply after = DdeReply::Failed;
    ProgramHooks hooks;
    hooks.bridge = &boxes;
    hooks.loopStarted = [&] {
        callWhileServing([&] {
            std::vector<std::thread> senders;
            for (int t = 0; t < 4; ++t) {
                // The sender's number t is captured by value because the loop goes on changing it.
                // The rest is captured by reference and stays alive, as the senders are joined
                // before this scope ends. Each of the four sends 100 requests under names of its
                // own, from take0.wav to take3099.wav.
                senders.emplace_back([&, t] {
                    for (int i = 0; i < kRequests / 4; ++i) {
                        DdeConversation c;
                        const std::string missing = "/no/such/take" + std::to_string(t * 1000 + i) + ".wav";
                        if (c.connect(kProgramDdeService, "System", 60s) == DdeStatus::Ok &&
                            c.execute(u"[open(\"" + fs::path(missing).u16string() + u"\")]", 60s) == DdeReply::NotProcessed)
                            ++refused;
                    }
                });
            }
            for (auto& t : senders) t.join();
            return 0;
        });
        // A new conversation after the flood: the program must still accept a connection and a
        // document that it can open.
        after = callWhileServing([&] {
            DdeConversation c;
            if (c.connect(kProgramDdeService, "System", 60s) != DdeStatus::Ok) return DdeReply::Failed;
            return c.execute(u"[open(\"" + score.u16string() + u"\")]", 60s);
        });
        serveUntil([&] { return scoreDocument().scoreDocumentPath == score; }, 60s);
        setQuitFlag(0);
    };
    hooks.render = &renderUnderTest();
    // Built here and not by the fixture's run(), which would replace the modal boxes with its own
    // bridge.
    Program program(hooks);
    running = &program;
    program.run("");
    running = nullptr;

    EXPECT_EQ(refused, kRequests);
    EXPECT_EQ(boxes.deepest, 1);
    // One box for each refused request: none is dropped or merged with another, though never more
    // than one is open at a time.
    EXPECT_EQ(boxes.boxes().size(), static_cast<std::size_t>(kRequests));
    EXPECT_EQ(after, DdeReply::Ack);
    EXPECT_EQ(scoreDocument().scoreDocumentPath, score);
}

// File > Open of a page picture: a BMP opens as the scanned page, a PNG (a
// kind no opener reads) is named in a message and changes nothing.
TEST_F(ProgramDocumentsTest, OpenNamesAChosenFileOfAKindItCannotRead) {
    QImage page(200, 280, QImage::Format_RGB32);
    page.fill(Qt::white);
    const fs::path bmp = docs.path() / "page.bmp", png = docs.path() / "page.png";
    ASSERT_TRUE(page.save(QString::fromStdString(bmp.string()), "BMP"));
    ASSERT_TRUE(page.save(QString::fromStdString(png.string()), "PNG"));
    struct Case {
        std::vector<std::string> chosen;
        bool pageOpens;
        std::size_t messages;
    };
    // The third choice holds both files, with the unreadable one first: it gets its message, and
    // the page after it must open all the same.
    const Case cases[] = {{{png.string()}, false, 1}, {{bmp.string()}, true, 0}, {{png.string(), bmp.string()}, true, 1}};
    std::vector<std::pair<bool, std::vector<std::string>>> seen;
    ProgramHooks hooks;
    hooks.loopStarted = [&] {
        for (const Case& c : cases) {
            // Page and boxes are cleared for each case; otherwise the page opened by the second
            // would count for the third.
            resetScannedPagesState();
            bridge.clear();
            // The dialog is replaced by a function that answers with the case's files at once. It
            // refers to the case of this loop turn and is therefore removed after the loop.
            setFileDialogRunner([&](const FileDialogRequest&) {
                return std::optional<FileDialogAnswer>(FileDialogAnswer{c.chosen, 1});
            });
            running->mainFrame()->sendCommand(40017);
            std::vector<std::string> texts;
            for (const auto& box : bridge.boxes()) texts.push_back(box.text);
            // Results are only gathered while the program runs and are compared after it has
            // ended, once the number of results is known to match the cases.
            seen.emplace_back(!scannedPagesState().imageDocumentPath.empty(), texts);
        }
        setFileDialogRunner(nullptr);
        setQuitFlag(0);
    };
    run(hooks);
    ASSERT_EQ(seen.size(), std::size(cases));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].first, cases[i].pageOpens);
        ASSERT_EQ(seen[i].second.size(), cases[i].messages);
        if (cases[i].messages)
            EXPECT_EQ(seen[i].second[0], "Quillmark Cantorixon cannot open page.png: it does not read this kind of file.");
    }
}

// A progress window that lets the program's events through while it
// shows, as the program's own does.
class ServingProgressBridge : public test::RecordingUiBridge {
public:
    // Each progress report lets waiting events have their turn, so a request from another program
    // can be answered between two reports of a drawing that is still going on.
    void updateProgress(int percent) override {
        RecordingUiBridge::updateProgress(percent);
        processEventsWithoutInput();
    }
};

// Escape as the test sets it, from any thread.
class EscapeKey : public UiStateProvider {
public:
    // Atomic, since the client's side sets it while the program reads it during the drawing.
    std::atomic<bool> down{false};
    bool isKeyDown(int key) override { return key == kKeyEscape && down; }
    bool isEscapePressed() override { return down; }
    void setCursor(CursorShape) override {}
    void beep() override {}
    void setStatusBarText(const std::string&) override {}
};

// A one-page PDF whose picture has a billion rows, its height kept in an
// object stream (where no check before the drawing reads it): the drawing
// reads row after row until it is stopped.
std::string pdfOfEndlessPicture() {
    // A row is eight pixels of one byte, so these 64 bytes fill only eight rows of a picture said
    // to have 1073741824. The content line stretches the picture over the whole page of 612 by
    // 792. The height is object 6, the one that follows the five listed below.
    const std::string pixels(64, '\x80');
    const std::string content = "q 612 0 0 792 0 0 cm /P Do Q";
    return test::pdfOfObjectsWithObjectStream(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /P 5 0 R >> >> "
            "/Contents 4 0 R >>",
            "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
            "<< /Type /XObject /Subtype /Image /Width 8 /Height 6 0 R /ColorSpace /DeviceGray /BitsPerComponent 8 "
            "/Length " + std::to_string(pixels.size()) + " >>\nstream\n" + pixels + "\nendstream",
        },
        {"1073741824"});
}

// Polls `done` until it holds or the limit passes.
bool pollUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    // The condition is tested before the clock, so it gets at least one try even with a limit of
    // zero. Unlike serveUntil this serves no events: it is for the client's side, while the
    // program works elsewhere.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

TEST_F(ProgramDocumentsTest, OtherProgramsAreAnsweredWhileARequestedPageDraws) {
    const fs::path page = docs.path() / "endless.pdf";
    std::ofstream(page, std::ios::binary) << pdfOfEndlessPicture();
    ServingProgressBridge progress;
    EscapeKey escape;
    struct Seen {
        DdeReply open = DdeReply::Failed, other = DdeReply::Failed;
        bool drawingStarted = false, drawingWhileAnswered = false;
    } seen;
    bool drawingEnded = false;
    ProgramHooks hooks;
    hooks.bridge = &progress;
    hooks.loopStarted = [&] {
        setUiStateProvider(&escape);
        seen = callWhileServing([&] {
            Seen s;
            DdeConversation opener;
            if (opener.connect(kProgramDdeService, "System", 10s) != DdeStatus::Ok) return s;
            s.open = opener.execute(u"[open(\"" + page.u16string() + u"\")]", 10s);
            // The request is acknowledged before the page is drawn, so the client waits until a
            // drawing is really under way. Only then does the second request test what it is meant
            // to.
            s.drawingStarted = pollUntil([] { return pageOpeningsRunning() > 0; }, 30s);
            // Another program's request, while the page draws.
            DdeConversation other;
            if (other.connect(kProgramDdeService, "Activate", 10s) == DdeStatus::Ok)
                s.other = other.execute(u"Activate", 10s);
            // Looked at after the reply and before Escape goes down. A drawing still running at
            // this point proves that the reply did not have to wait for its end.
            s.drawingWhileAnswered = pageOpeningsRunning() > 0;
            escape.down = true;
            return s;
        });
        // Both have to be over, the drawing and the queue that started it, before Escape is
        // released and the program is told to quit.
        drawingEnded = serveUntil([] { return pageOpeningsRunning() == 0 && !isOpeningQueuedDocuments(); }, 60s);
        escape.down = false;
        setQuitFlag(0);
    };
    hooks.render = &renderUnderTest();
    Program program(hooks);
    running = &program;
    program.run("");
    running = nullptr;

    EXPECT_EQ(seen.open, DdeReply::Ack);
    EXPECT_TRUE(seen.drawingStarted);
    EXPECT_EQ(seen.other, DdeReply::Ack);
    EXPECT_TRUE(seen.drawingWhileAnswered);
    EXPECT_TRUE(drawingEnded);
    // Escape ended the drawing with its message.
    ASSERT_FALSE(progress.boxes().empty());
    EXPECT_NE(progress.boxes().back().text.find("stopped"), std::string::npos) << progress.boxes().back().text;
}

TEST_F(ProgramDocumentsTest, RequestsDuringStartUpOpenWhenStartUpEnds) {
    const fs::path score = writeScore("early.opt");
    bool openedEarly = true;
    ProgramHooks hooks;
    // The hook is called with the name of each start-up step it traces. At drop-files the service
    // already exists but the main loop has not started, so the request arrives in the middle of
    // start-up.
    hooks.trace = [&](std::string_view step) {
        if (step == "drop-files") {
            ASSERT_NE(running->ddeService(), nullptr);
            EXPECT_EQ(running->ddeService()->execute("System", u"[open(\"" + score.u16string() + u"\")]"),
                      DdeResult::Ack);
            // openedEarly begins as true and is set only here, so the test also fails if this step
            // never comes.
            openedEarly = !scoreDocument().scoreDocumentPath.empty();
        }
    };
    hooks.loopStarted = [] { setQuitFlag(0); };
    run(hooks);
    EXPECT_FALSE(openedEarly);
    EXPECT_EQ(scoreDocument().scoreDocumentPath, score);
}

// A project with one analysed track, written by the project writer.
fs::path writeProject(const fs::path& path) {
    resetTrackDocument();
    CXAddTrack(0, false, false);
    TrackRecord& t = trackRecord(0);
    t.blockCount = 50;
    // Bars and notes are given plain values that can be recognised after the restore. The notes
    // start at 0, 0.5 and 1.0, and their second frequencies are 660, 661 and 662.
    t.blockDuration = 0.01;
    t.barCount = 2;
    t.barEndTimes[0] = 1.0f;
    t.barEndTimes[1] = 2.0f;
    for (int j = 0; j < 3; ++j) {
        CXAddNote(0);
        NoteRecord& n = t.notes[j];
        n.start = 0.5f * j;
        n.end = n.start + 0.4f;
        n.chordEntryCount = 2;
        n.chordEntries[0].frequency = 440.0f;
        n.chordEntries[1].frequency = 660.0f + j;
        n.noteValueCount = -1;
        n.extraNoteValueCount = -1;
    }
    EXPECT_TRUE(writeProjectFile(path, true, false, false));
    // The document is emptied once it is written, so that any track found later was loaded by the
    // program and is not left over from here.
    newTrackDocument(false, false);
    resetProjectDocument();
    return path;
}

TEST_F(ProgramDocumentsTest, AfterTheProgramIsKilledItsBackupIsOfferedAndRestored) {
    appState().makerAppDataFolder = home.dataHome() / "Quillmark";
    fs::create_directories(sharedFolder());
    const fs::path project = writeProject(docs.path() / "take.qcx");
    // The socket appears when the started program's conversation server is ready. The test waits
    // for this file before the launcher is used.
    const fs::path socket = dde::socketPath(dde::socketFolder(), kProgramDdeService);

    QProcess program;
    // The child inherits this process's environment, so that it writes under the temporary home in
    // which the backup is looked for. The short interval of 100 milliseconds makes the backup
    // appear soon after the project opens.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("CANTORIXON_BACKUP_INTERVAL_MS", "100");
    program.setProcessEnvironment(env);
    program.start(QString::fromStdString((binDir() / "cantorixon").string()), {});
    ASSERT_TRUE(program.waitForStarted(60000));
    ASSERT_TRUE(serveUntil([&] { return fs::exists(socket); }, 60s));
    QProcess spawner;
    spawner.start(QString::fromStdString((binDir() / "cantorixon-spawner").string()),
                  {QString::fromStdString(project.string())});
    // A plain wait is enough here, since the program that answers the launcher is a process of its
    // own and not this thread.
    ASSERT_TRUE(spawner.waitForFinished(60000));
    const fs::path backup = home.dataHome() / "Quillmark" / "Quillmark Shared" / "_CXBackupFile_";
    const bool backedUp = serveUntil([&] { return fs::exists(backup); }, 60s);
    // kill() ends the process with no chance to shut down, which is why the backup stays: an
    // orderly end would delete it. The result of the wait is asserted only afterwards, so that a
    // failed test leaves no program running.
    program.kill();
    program.waitForFinished(10000);
    ASSERT_TRUE(backedUp);

    // The next start offers the backup; Yes restores the document.
    bridge.queueAnswers({kAnswerYes});
    std::uint32_t tracks = 0, notes = 0, entries = 0;
    float lastFrequency = 0;
    std::string title;
    bool saved = true;
    ProgramHooks hooks;
    hooks.loopStarted = [&] {
        tracks = trackDocument().trackCount;
        if (tracks > 0) {
            notes = trackRecord(0).noteCount;
            // The third note is read only when there are three; a failed restore then shows as
            // wrong numbers below and not as a read past the notes.
            if (notes == 3) {
                entries = trackRecord(0).notes[2].chordEntryCount;
                lastFrequency = trackRecord(0).notes[2].chordEntries[1].frequency;
            }
        }
        title = trackDocumentFile().documentTitle;
        // Read while the loop runs, so that it describes the restored document and not what
        // shutdown leaves. saved begins as true, so the check below fails if this hook is never
        // called.
        saved = isTrackDocumentSaved();
        setQuitFlag(0);
    };
    run(hooks);
    ASSERT_FALSE(bridge.boxes().empty());
    // The offer names the document it restores.
    EXPECT_EQ(bridge.boxes()[0].text, loadResString(10081) + "\n\n" + project.string());
    EXPECT_EQ(tracks, 1u);
    EXPECT_EQ(notes, 3u);
    EXPECT_EQ(entries, 2);
    // 660 + 2, the second frequency of the third note as writeProject set it: the restore has to
    // bring back the last entry of the last note.
    EXPECT_FLOAT_EQ(lastFrequency, 662.0f);
    EXPECT_EQ(title, "Backup");
    EXPECT_FALSE(saved);
    // Shutdown deletes the backup.
    EXPECT_FALSE(fs::exists(backup));
}

}  // namespace
}  // namespace cx
