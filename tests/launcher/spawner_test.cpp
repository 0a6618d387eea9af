/*
 * Checks how the launcher turns its arguments into requests for the program, and what it does when
 * the program is running, absent, slow to answer or out of reach. The rules for arguments and
 * message boxes are called directly. LaunchOrActivate runs in this process with its sleep and
 * start functions replaced by recorders, so a two-minute wait takes no real time. The last fixture
 * forks the launcher itself, with either a server in this process or a small logging program as
 * its partner. In those runs this thread has to keep serving while the launcher is alive, and the
 * existence of the log file shows whether a program was started.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <fstream>
#include <iterator>

#include "launcher/launch_or_activate.h"
#include "launcher/spawner_messages.h"
#include "launcher/spawner_requests.h"
#include "Unicode/Utils/text_codec.h"
#include "dde/dde_conversation.h"
#include "dde/dde_server.h"
#include "dde/dde_socket_folder.h"
#include "tests/dde/dde_test_helpers.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::serveUntil;

// A command word goes to the Activate topic in the spelling given; any other argument becomes an
// absolute path inside an open command for the System topic. Requests keep the order of the
// arguments, and an empty argument list still makes one Activate request.
TEST(SpawnerRequests, CommandWordsGoToActivateAndDocumentsToSystem) {
    const fs::path here = "/home/u/Music";
    const struct {
        std::vector<std::string> arguments;
        std::vector<SpawnerRequest> expected;
    } cases[] = {
        {{}, {{"Activate", u""}}},
        {{"VSTPlugin"}, {{"Activate", u"VSTPlugin"}}},
        {{"mididriver"}, {{"Activate", u"mididriver"}}},  // forwarded as written
        {{"take 1.wav"}, {{"System", u"[open(\"/home/u/Music/take 1.wav\")]"}}},
        {{"/tmp/100%d\\x\".opt"}, {{"System", u"[open(\"/tmp/100%d\\x\".opt\")]"}}},
        {{"M\u00fcsik/\u266b.mid"}, {{"System", u"[open(\"/home/u/Music/M\u00fcsik/\u266b.mid\")]"}}},
        // Names written in another encoding keep their bytes, escaped as the
        // program's own sends escape them.
        {{"caf\xe9.mid"}, {{"System", u"[open(\"/home/u/Music/caf\xdce9.mid\")]"}}},
        {{"/x/\xff\xfe.mid"}, {{"System", u"[open(\"/x/\xdcff\xdcfe.mid\")]"}}},
        {{"Application", "a.qcx", "ImmediateExitNow"},
         {{"Activate", u"Application"},
          {"System", u"[open(\"/home/u/Music/a.qcx\")]"},
          {"System", u"[open(\"/home/u/Music/ImmediateExitNow\")]"}}},
    };
    for (const auto& c : cases) {
        const auto requests = spawnerRequests(c.arguments, here);
        // ImmediateExitNow in the last case shows that a command word has to match as a whole: a
        // longer word that begins with one is taken for a file name.
        EXPECT_EQ(requests, c.expected) << ::testing::PrintToString(c.arguments);
        // A document's request names the document by its own bytes.
        for (std::size_t i = 0; i < requests.size() && i < c.arguments.size(); ++i) {
            // The loop is bounded by both sizes because the case without arguments yields one
            // request that has no argument to compare with.
            if (isSpawnerCommandWord(c.arguments[i])) {
                EXPECT_FALSE(requestedDocument(requests[i]).has_value());
            } else {
                const fs::path given(c.arguments[i]);
                // This is the way back from request to path. It undoes the escapes, so
                // caf\xe9.mid, sent with the unit dce9, has to come out with its single byte e9
                // again.
                EXPECT_EQ(requestedDocument(requests[i]), given.is_absolute() ? given : here / given);
            }
        }
    }
    // A path the program's server would not take makes no request.
    const std::string atLimit = "/" + std::string(longestSpawnerDocumentPath() - 1, 'x');
    // The slash and the x's of atLimit come to exactly the longest path allowed, so one more
    // character is the smallest path that must be refused.
    const std::string beyond = atLimit + "y";
    std::vector<fs::path> refused;
    // Three arguments give two requests: the refused path drops out without stopping the command
    // word after it, and is returned through the last parameter.
    const auto requests = spawnerRequests({atLimit, beyond, "Activate"}, here, &refused);
    ASSERT_EQ(requests.size(), 2u);
    // The wrapping [open(" and ")] takes 7 + 3 = 10 units, so a path at the limit fills the
    // longest execute text to the last unit.
    EXPECT_EQ(requests[0].text.size(), kDdeLongestExecuteText);
    EXPECT_EQ(requests[1], (SpawnerRequest{"Activate", u"Activate"}));
    EXPECT_EQ(refused, std::vector<fs::path>{beyond});
    // Counted in UTF-16 units of the absolute path.
    refused.clear();
    // The folder has 13 characters and joining adds a slash. A name of the limit less 13 therefore
    // becomes 13 + 1 + limit - 13, one unit too long, although the name alone would fit.
    spawnerRequests({std::string(longestSpawnerDocumentPath() - here.native().size(), 'x')}, here, &refused);
    EXPECT_EQ(refused.size(), 1u);
    refused.clear();
    std::string umlauts = "/";
    for (std::size_t i = 1; i < longestSpawnerDocumentPath(); ++i) umlauts += "\u00fc";  // two bytes, one unit
    // With a limit of n this path has n units but 2n - 1 bytes, so a limit counted in bytes would
    // refuse it.
    EXPECT_EQ(spawnerRequests({umlauts}, here, &refused).size(), 1u);
    EXPECT_TRUE(refused.empty());

    // The word counts in any mix of case, but only when it is the sole argument: a document beside
    // it means there is work to do.
    EXPECT_TRUE(isImmediateExitOnly({"iMMEDIATEexIT"}));
    EXPECT_FALSE(isImmediateExitOnly({"ImmediateExit", "a.wav"}));
    EXPECT_FALSE(isImmediateExitOnly({}));
}

// The launcher's retries and failures, run in this process with the waits
// recorded instead of slept.
class LaunchOrActivateTest : public ::testing::Test {
protected:
    // The lambdas write to the fixture, so the options must not outlive it. The start recorder
    // reads startError when it is called, which lets a test set the failure text before or after
    // building the options.
    SpawnerOptions options() {
        SpawnerOptions o;
        o.program = "/nowhere/cantorixon";
        o.sleep = [this](std::chrono::milliseconds d) { waits.push_back(d); };
        o.start = [this](const fs::path& program, const std::vector<std::string>& args) {
            starts.push_back({program, args});
            return startError;
        };
        return o;
    }

    test::TempHome home;
    test::RecordingUiBridge ui;
    std::vector<std::chrono::milliseconds> waits;
    std::vector<std::pair<fs::path, std::vector<std::string>>> starts;
    // Text in here makes the start fail with that text as its reason; left untouched, the start
    // counts as done and the launcher goes on to ask for the program.
    std::string startError;
};

TEST_F(LaunchOrActivateTest, AProgramThatNeverAnswersIsGivenUpAfter1200Attempts) {
    EXPECT_EQ(LaunchOrActivate({"VSTPlugin"}, "/", options()), SpawnerOutcome::NoAnswer);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].first, "/nowhere/cantorixon");
    // The program is started with the words as the user gave them, not with the texts of the
    // requests made from them.
    EXPECT_EQ(starts[0].second, std::vector<std::string>{"VSTPlugin"});
    // 1200 attempts after the start, each at least 100 ms after the failed one before it.
    EXPECT_EQ(waits.size(), 1199u);
    for (auto w : waits) EXPECT_GE(w, 100ms);
    // Given up with a word: what could not be handed over.
    ASSERT_EQ(ui.boxes().size(), 1u);
    EXPECT_EQ(ui.boxes()[0].kind, MessageKind::Error);
    EXPECT_NE(ui.boxes()[0].text.find("did not answer"), std::string::npos) << ui.boxes()[0].text;
    EXPECT_NE(ui.boxes()[0].text.find("VSTPlugin"), std::string::npos) << ui.boxes()[0].text;
}

TEST_F(LaunchOrActivateTest, ALauncherThatFindsAnotherOneStartingTheProgramWaitsForItsProgram) {
    // Another launcher holds the start lock: this one starts nothing and
    // keeps asking until the program answers (here: never).
    const fs::path folder = dde::socketFolder();
    // The lock file lies in the socket folder, so the folder has to exist before the file can be
    // opened.
    ASSERT_EQ(dde::prepareSocketFolder(folder), DdeStatus::Ok);
    // A flock lock belongs to the open file, not to the process. This separate open therefore
    // shuts the launcher code out just as another process would, although both run here.
    const int other = ::open(dde::startLockPath(folder, "Cantorixon").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(other, 0);
    // LOCK_NB makes a lock that is already taken fail the test at once instead of hanging it.
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    SpawnerOptions o = options();
    o.attempts = 5;
    EXPECT_EQ(LaunchOrActivate({"a.wav"}, "/", o), SpawnerOutcome::NoAnswer);
    EXPECT_TRUE(starts.empty());
    // Five attempts have four waits between them. Being shut out by the lock does not shorten the
    // asking.
    EXPECT_EQ(waits.size(), 4u);
    EXPECT_EQ(ui.boxes().size(), 1u);
    // Once the other launcher has ended, this one starts the program itself.
    ::close(other);
    ui.clear();
    // Closing the only descriptor released the lock. The first launch recorded no start, so the
    // single one counted next belongs to this call.
    EXPECT_EQ(LaunchOrActivate({"a.wav"}, "/", o), SpawnerOutcome::NoAnswer);
    EXPECT_EQ(starts.size(), 1u);
}

TEST_F(LaunchOrActivateTest, ASocketFolderTooDeepIsNamedAsTheCause) {
    test::ScopedEnv env;
    // 120 characters are allowed for one folder name, so the folder can be created, but they are
    // already more than the 108 bytes Linux has for a socket address.
    const fs::path deep = home.path() / std::string(120, 'd');
    fs::create_directories(deep);
    env.set("XDG_RUNTIME_DIR", deep.string());
    // Waiting cannot cure a path that is too long, so this ends as a failure of the conversation
    // layer and no program is started.
    EXPECT_EQ(LaunchOrActivate({"a.wav"}, "/", options()), SpawnerOutcome::DdeFailed);
    EXPECT_TRUE(starts.empty());
    ASSERT_EQ(ui.boxes().size(), 1u);
    const std::string text = ui.boxes()[0].text;
    EXPECT_EQ(ui.boxes()[0].caption, kSpawnerCaption);
    // The box has to give the full folder, what is wrong with it and the variable that moves it,
    // so that the user can act on it.
    EXPECT_NE(text.find((deep / "cantorixon-dde").string()), std::string::npos) << text;
    EXPECT_NE(text.find("too long"), std::string::npos) << text;
    EXPECT_NE(text.find("XDG_RUNTIME_DIR"), std::string::npos) << text;
    EXPECT_EQ(text.find("reinstall"), std::string::npos) << text;
}

TEST_F(LaunchOrActivateTest, FailuresTheUserMustKnowAreReported) {
    // The program cannot be started: reported at once, no waiting.
    startError = "/nowhere/cantorixon: No such file or directory";
    EXPECT_EQ(LaunchOrActivate({"a.wav"}, "/", options()), SpawnerOutcome::StartFailed);
    // A failed start ends the launch before the first wait: with no program on its way there is
    // nothing to wait for.
    EXPECT_TRUE(waits.empty());
    ASSERT_EQ(ui.boxes().size(), 1u);
    EXPECT_EQ(ui.boxes()[0].kind, MessageKind::Error);
    EXPECT_EQ(ui.boxes()[0].caption, kSpawnerCaption);
    EXPECT_NE(ui.boxes()[0].text.find(startError), std::string::npos);

    // "ImmediateExit" with nothing running starts nothing, says nothing.
    ui.clear();
    // The failed start above was recorded too, and would otherwise be counted against the launch
    // that follows.
    starts.clear();
    EXPECT_EQ(LaunchOrActivate({"ImmediateEXIT"}, "/", options()), SpawnerOutcome::NothingToDo);
    EXPECT_TRUE(starts.empty());
    EXPECT_TRUE(ui.boxes().empty());

    // A socket folder open to others: the conversation layer refuses it and
    // the program is not started.
    const fs::path folder = dde::socketFolder();
    fs::create_directory(folder);
    // This gives mode 0707. Replacing the permissions sets exactly these bits, whatever the umask
    // took away when the folder was created.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::others_all, fs::perm_options::replace);
    EXPECT_EQ(LaunchOrActivate({"a.wav"}, "/", options()), SpawnerOutcome::DdeFailed);
    EXPECT_TRUE(starts.empty());
    ASSERT_EQ(ui.boxes().size(), 1u);
    EXPECT_EQ(ui.boxes()[0].text, kSpawnerDdeInitFailure);
}

TEST_F(LaunchOrActivateTest, ASocketFolderOfTheUsersOwnThatOthersMayOnlyReadStillStartsTheProgram) {
    // A umask of 022 makes the folder 0755: the program makes it private when
    // it starts, so the launcher starts the program instead of failing.
    const fs::path folder = dde::socketFolder();
    fs::create_directory(folder);
    // Mode 0755 differs from the refused 0707 in the point that matters here: others may read and
    // enter the folder, but not write in it.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::replace);
    SpawnerOptions o = options();
    // A single attempt is enough, since the question is only whether the start happens; it also
    // leaves no waits.
    o.attempts = 1;
    EXPECT_EQ(LaunchOrActivate({"a.wav"}, "/", o), SpawnerOutcome::NoAnswer);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].second, std::vector<std::string>{"a.wav"});
    // The only word is that the (stand-in) program did not answer.
    ASSERT_EQ(ui.boxes().size(), 1u);
    EXPECT_NE(ui.boxes()[0].text.find("did not answer"), std::string::npos) << ui.boxes()[0].text;
}

TEST_F(LaunchOrActivateTest, APathTooLongForTheProgramIsReportedAndNothingIsStarted) {
    // The path is 7 + limit + 4 characters long, 11 over the limit.
    const std::string path = "/music/" + std::string(longestSpawnerDocumentPath(), 'a') + ".wav";
    // The only document is refused, so no request remains and the launch ends before it looks for
    // or starts a program.
    EXPECT_EQ(LaunchOrActivate({path}, "/", options()), SpawnerOutcome::PathTooLong);
    EXPECT_TRUE(starts.empty());
    EXPECT_TRUE(waits.empty());
    ASSERT_EQ(ui.boxes().size(), 1u);
    EXPECT_EQ(ui.boxes()[0].kind, MessageKind::Error);
    EXPECT_EQ(ui.boxes()[0].caption, kSpawnerCaption);
    EXPECT_NE(ui.boxes()[0].text.find(path), std::string::npos);
    // The limit itself is part of the message, so the user learns how short the path has to be.
    EXPECT_NE(ui.boxes()[0].text.find(std::to_string(longestSpawnerDocumentPath()) + " characters"),
              std::string::npos);
}

TEST(SpawnerMessages, BoxesAreShownOnlyWhereSomeoneCanAnswerThem) {
    const struct {
        const char* platform;
        const char* display;
        const char* wayland;
        bool boxes;
    } cases[] = {
        {"", ":0", "", true},
        {"", "", "wayland-0", true},
        {"xcb", ":1", "", true},
        {"", "", "", false},  // no window system: standard error only
        {"offscreen", ":0", "", false},
        {"minimal", ":0", "wayland-0", false},
        {"offscreen:fontengine=freetype", ":0", "", false},
    };
    // Either kind of display is enough for a box, but the offscreen and minimal platforms rule it
    // out even when a display is named. Options after a colon in the platform name do not change
    // that.
    for (const auto& c : cases)
        EXPECT_EQ(spawnerCanShowBoxes(c.platform, c.display, c.wayland), c.boxes)
            << c.platform << " | " << c.display << " | " << c.wayland;
}

TEST(SpawnerMessages, AFailureIsShownInAnErrorBox) {
    int argc = 1;
    // A writable array, because argv holds plain char pointers, which a string literal does not
    // convert to. It is declared before the bridge and so outlives it.
    char name[] = "cantorixon-spawner";
    char* argv[] = {name, nullptr};
    SpawnerUiBridge bridge(argc, argv, SpawnerUiBridge::Boxes::Always);
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // messageBox does not return until the box is answered, so the check is queued beforehand and
    // runs from the box's own event loop.
    QTimer::singleShot(0, [&] {
        QMessageBox* box = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) box = b;
        ASSERT_NE(box, nullptr);
        // The properties are copied while the box is still open, as it need not exist any more
        // once messageBox has returned.
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        // Accepting the box ends its event loop and lets the messageBox call below return with its
        // answer.
        box->accept();
    });
    EXPECT_EQ(bridge.messageBox(MessageKind::Error, kSpawnerCaption, kSpawnerDdeInitFailure), kAnswerYes);
    EXPECT_EQ(title.toStdString(), kSpawnerCaption);
    EXPECT_EQ(text.toStdString(), kSpawnerDdeInitFailure);
    EXPECT_EQ(icon, QMessageBox::Critical);
}

// The launcher program itself, copied with a stand-in for the main program
// into a folder of its own, so that it finds that stand-in beside itself.
class SpawnerProgramTest : public ::testing::Test {
protected:
    SpawnerProgramTest() {
        fs::create_directories(bin());
        fs::create_directories(documents());
        fs::copy_file(CX_SPAWNER_PATH, bin() / "cantorixon-spawner");
        fs::copy_file(CX_FAKE_PROGRAM_PATH, bin() / "cantorixon");
        env.set("CX_FAKE_PROGRAM_LOG", log().string());
    }
    // The body runs before the members are destroyed, so the log is still there to read. From
    // "start 4711" it takes what follows the first six characters, 4711, as the process to end.
    ~SpawnerProgramTest() override {
        // A stand-in that is still running is ended by its process id.
        for (const auto& line : logLines())
            if (line.rfind("start ", 0) == 0) ::kill(std::stoi(line.substr(6)), SIGTERM);
    }

    fs::path bin() const { return dir.path() / "bin"; }
    fs::path documents() const { return dir.path() / "docs"; }
    fs::path log() const { return dir.path() / "program.log"; }

    std::vector<std::string> logLines() const {
        std::vector<std::string> lines;
        std::ifstream in(log());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    bool logHas(const std::string& line) const {
        const auto lines = logLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    struct Run {
        // Stays -1 for a launcher ended by a signal. 126 and 127 come from the forked child when
        // it could not be set up or the launcher could not be executed.
        int exitCode = -1;
        std::string errors;
    };
    // Runs the launcher from the documents folder while this thread serves.
    // The arguments are bytes, handed over unchanged (a file name need not
    // be UTF-8).
    Run spawn(const std::vector<std::string>& arguments) {
        // All strings are built before the fork, because the child may not allocate memory between
        // fork and exec.
        const std::string program = (bin() / "cantorixon-spawner").string();
        const std::string folder = documents().string();
        const std::string errorsFile = (dir.path() / "spawner.err").string();
        std::vector<std::string> words = {program};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        // The pointers lead into the strings of words, which must not change or move until the
        // child has called exec.
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Only calls that are safe after fork until exec.
            const int err = ::open(errorsFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // The change of folder is what makes relative document names resolve against the
            // documents folder; descriptor 2 then sends the launcher's standard error to the file
            // read below.
            if (err < 0 || ::chdir(folder.c_str()) != 0 || ::dup2(err, 2) < 0) ::_exit(126);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        EXPECT_GT(pid, 0);
        int status = 0;
        // A blocking waitpid would lock both sides up: the launcher waits for an acknowledgement
        // that only this thread's server can give. WNOHANG returns 0 while the launcher runs, so
        // serving goes on between the looks.
        EXPECT_TRUE(serveUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 60s));
        std::ifstream in(errorsFile);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        const std::string errors((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, errors};
    }

    // A running program played by a server in this process.
    struct RunningProgram {
        RunningProgram() {
            DdeServer::Handlers h;
            h.connect = [](const std::string& topic) { return topic == "System" || topic == "Activate"; };
            // The handler keeps a pointer to this object, so a RunningProgram has to stay where it
            // was built.
            h.execute = [this](const std::string& topic, const std::u16string& text) {
                received.push_back({topic, text});
                return DdeResult::Ack;
            };
            server = std::make_unique<DdeServer>(h);
            EXPECT_EQ(server->registerService("Cantorixon"), DdeStatus::Ok);
        }
        std::vector<SpawnerRequest> received;
        // Declared after received and so destroyed before it: the server is gone before the list
        // its handler writes to.
        std::unique_ptr<DdeServer> server;
    };

    // These members are ready before the constructor's body uses dir and env, and go in reverse
    // order, so the environment is restored before the folders are removed.
    test::TempHome home;
    test::TempDir dir;
    test::ScopedEnv env;
};

TEST_F(SpawnerProgramTest, ARunningProgramGetsCommandWordsAndDocumentsAndNothingIsStarted) {
    RunningProgram program;
    const std::string docs = documents().string();
    // Names in UTF-8 and in another encoding (Latin-1 bytes, bytes of no
    // encoding at all).
    for (const char* name : {"take 1.wav", "caf\xe9.mid", "\xff\xfe.mid"}) std::ofstream(documents() / name) << "MThd";
    const std::u16string folder = pathBytesToUtf16(docs);
    const struct {
        std::vector<std::string> arguments;
        std::vector<SpawnerRequest> expected;
        int exitCode;
    } cases[] = {
        {{"VSTPlugin"}, {{"Activate", u"VSTPlugin"}}, 0},
        {{}, {{"Activate", u""}}, 0},
        {{"take 1.wav", "caf\xe9.mid", "\xff\xfe.mid"},
         {{"System", u"[open(\"" + folder + u"/take 1.wav\")]"},
          {"System", u"[open(\"" + folder + u"/caf\xdce9.mid\")]"},
          {"System", u"[open(\"" + folder + u"/\xdcff\xdcfe.mid\")]"}},
         0},
        // No such file: still handed over (the program tells the user), and
        // the launcher's status says it failed.
        {{"/abs/100%s\\n.mid"}, {{"System", u"[open(\"/abs/100%s\\n.mid\")]"}}, 1},
    };
    for (const auto& c : cases) {
        // One server plays the program for all the cases, so what the previous case sent has to be
        // dropped first.
        program.received.clear();
        const Run run = spawn(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.errors;
        ASSERT_TRUE(serveUntil([&] { return program.received.size() == c.expected.size(); }));
        EXPECT_EQ(program.received, c.expected);
        // Each document the program is asked to open is the file given.
        for (const auto& r : program.received)
            if (const auto document = requestedDocument(r); document && c.exitCode == 0)
                EXPECT_TRUE(fs::is_regular_file(*document)) << document->string();
        if (c.exitCode != 0) {
            // The %s and the backslash have to appear as typed, which shows that the path is not
            // used as a format or an escape on its way to the message.
            EXPECT_NE(run.errors.find("Quillmark Cantorixon cannot open /abs/100%s\\n.mid: there is no file of that name."),
                      std::string::npos)
                << run.errors;
        }
    }
    EXPECT_FALSE(fs::exists(log()));
}

TEST_F(SpawnerProgramTest, WithNothingRunningImmediateExitStartsNothing) {
    for (const char* word : {"ImmediateExit", "immediateexit", "IMMEDIATEEXIT"}) {
        const Run run = spawn({word});
        EXPECT_EQ(run.exitCode, 0) << run.errors;
    }
    EXPECT_FALSE(fs::exists(log()));
}

TEST_F(SpawnerProgramTest, WithNothingRunningTheProgramBesideTheLauncherIsStartedAndThenAsked) {
    // The launcher waits at least 100 ms between attempts, so 300 ms make it go through real
    // retries before the server is registered.
    env.set("CX_FAKE_PROGRAM_DELAY_MS", "300");  // the first attempts find no server
    std::ofstream(documents() / "song.wav") << "RIFF";
    std::ofstream(documents() / "caf\xe9.mid") << "MThd";
    const struct {
        std::vector<std::string> arguments;
        std::vector<std::string> expected;
    } cases[] = {
        {{"song.wav"},
         {"arg song.wav", "registered ok", "execute System [open(\"" + documents().string() + "/song.wav\")]"}},
        // A Latin-1 name: the program gets the file's own bytes.
        {{"caf\xe9.mid"},
         {"arg caf\xe9.mid", "registered ok", "execute System [open(\"" + documents().string() + "/caf\xe9.mid\")]"}},
        {{"MIDIDriver"}, {"arg MIDIDriver", "registered ok", "execute Activate MIDIDriver"}},
    };
    for (const auto& c : cases) {
        fs::remove(log());
        const Run run = spawn(c.arguments);
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        // One line more than expected, for the "start" line. Its process id differs in each run,
        // so only its beginning is checked before it is removed.
        ASSERT_TRUE(serveUntil([&] { return logLines().size() == c.expected.size() + 1; }))
            << ::testing::PrintToString(logLines());
        auto lines = logLines();
        EXPECT_EQ(lines[0].rfind("start ", 0), 0u);
        lines.erase(lines.begin());
        EXPECT_EQ(lines, c.expected);
        // The stand-in ends once it has its text; wait for its socket to go.
        ASSERT_TRUE(serveUntil([&] {
            // Each look needs a new conversation. If the old server were still up, the next case's
            // launcher would hand its text to that one and start nothing.
            DdeConversation probe;
            return probe.connect("Cantorixon", "System", 1s) == DdeStatus::NoServer;
        }));
    }
}

TEST_F(SpawnerProgramTest, APathTooLongIsReportedAndTheOtherDocumentsAreHandedOver) {
    RunningProgram program;
    const std::string tooLong = "/music/" + std::string(longestSpawnerDocumentPath(), 'a') + ".wav";
    const Run run = spawn({"song.wav", tooLong});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find(kSpawnerCaption), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find(tooLong), std::string::npos) << run.errors;
    ASSERT_TRUE(serveUntil([&] { return !program.received.empty(); }));
    const std::u16string song = QString::fromStdString(documents().string() + "/song.wav").toStdU16String();
    // The whole list is compared, so the path that is too long must not have reached the program
    // in any form.
    EXPECT_EQ(program.received, (std::vector<SpawnerRequest>{{"System", u"[open(\"" + song + u"\")]"}}));
}

TEST_F(SpawnerProgramTest, AMissingProgramIsReportedAtOnce) {
    fs::remove(bin() / "cantorixon");
    const Run run = spawn({"song.wav"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find(kSpawnerCaption), std::string::npos) << run.errors;
    // The message names the full path where the program was expected, in the launcher's own
    // folder.
    EXPECT_NE(run.errors.find((bin() / "cantorixon").string()), std::string::npos) << run.errors;
    EXPECT_FALSE(fs::exists(log()));
}

}  // namespace
}  // namespace cx
