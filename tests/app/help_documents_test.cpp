// The help documents: F1, F2, the Help menu and the toolbar open the data
// folder's guides with the desktop; a missing guide, or a desktop that
// cannot show it, gets a message naming the file. The desktop's own opener
// is run against a stand-in launcher.
#include "app/help_documents.h"
#include "app/desktop_handlers.h"
#include "app/file_dialogs.h"
#include "ui/interface/button_bar_widget.h"

#include <QEventLoop>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/app/frame_fixture.h"

namespace cx {
namespace {

namespace fs = std::filesystem;

class HelpDocumentTest : public test::FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        // A data folder with a space in its path, as installed paths may have.
        data = dir / "build tree" / "share";
        fs::create_directories(data);
        appState().dataFolder = data;
    }

    void writeGuide(std::string_view name) { std::ofstream(data / fs::path(name)) << "%PDF-1.4\n"; }

    // A desktop that records what it is asked to open and answers as told.
    void desktopAnswers(bool opens) {
        setShellOpener([this, opens](const std::string& what, ShellAnswer answer) {
            opened.push_back(what);
            if (answer) answer(opens);
        });
    }

    bool triggerToolbarButton(int id) {
        ButtonBarWidget* bar = frame->mainToolbar();
        for (const BarButton& b : bar->bar().buttons()) {
            if (b.command == id) return bar->clickKey(b.key);
        }
        return false;
    }

    test::TempDir dir;
    fs::path data;
    std::vector<std::string> opened;
};

TEST_F(HelpDocumentTest, KeysMenuAndToolbarOpenTheGuidesOfTheDataFolder) {
    writeGuide(kHelpDocument);
    writeGuide(kQuickStartDocument);
    desktopAnswers(true);
    MainFrame& f = showFrame();
    QTest::keyClick(&f, Qt::Key_F1);
    QTest::keyClick(&f, Qt::Key_F2);
    QAction* menuItem = item(42064);
    ASSERT_NE(menuItem, nullptr);
    ASSERT_TRUE(menuItem->isEnabled());
    menuItem->trigger();
    ASSERT_TRUE(triggerToolbarButton(42005));

    const std::string help = (data / "QCX Help.pdf").string();
    const std::string quick = (data / "QCX QuickGuide.pdf").string();
    EXPECT_EQ(opened, (std::vector<std::string>{help, quick, quick, help}));
    EXPECT_TRUE(bridge.boxes().empty());
}

TEST_F(HelpDocumentTest, AMissingGuideOrADesktopWithoutAViewerIsToldWithTheFileName) {
    struct Case {
        int command;
        std::string_view file;
        bool present;
        bool desktopOpens;
        bool asksDesktop;
        const char* says;  // nothing when no message is expected
    };
    const Case cases[] = {
        {42005, kHelpDocument, false, true, false, "could not be found"},
        {42064, kQuickStartDocument, false, true, false, "could not be found"},
        {42005, kHelpDocument, true, false, true, "no PDF viewer was found"},
        {42064, kQuickStartDocument, true, false, true, "no PDF viewer was found"},
        {42064, kQuickStartDocument, true, true, true, nullptr},
    };
    MainFrame& f = makeFrame();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.present ? " present" : " missing") +
                     (c.desktopOpens ? ", viewer" : ", no viewer"));
        const fs::path path = data / fs::path(c.file);
        fs::remove(path);
        if (c.present) writeGuide(c.file);
        opened.clear();
        bridge.clear();
        desktopAnswers(c.desktopOpens);

        f.sendCommand(c.command);

        EXPECT_EQ(opened.size(), c.asksDesktop ? 1u : 0u);
        const auto boxes = bridge.boxes();
        if (!c.says) {
            EXPECT_TRUE(boxes.empty());
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].kind, MessageKind::Error);
        EXPECT_NE(boxes[0].text.find(c.says), std::string::npos) << boxes[0].text;
        EXPECT_NE(boxes[0].text.find(path.string()), std::string::npos) << boxes[0].text;
    }
}

TEST_F(HelpDocumentTest, TheWebSiteOpensWithTheDesktopOrSaysNoBrowserWasFound) {
    MainFrame& f = makeFrame();
    desktopAnswers(true);
    f.sendCommand(42045);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].rfind("https://", 0), 0u);
    EXPECT_TRUE(bridge.boxes().empty());

    desktopAnswers(false);
    f.sendCommand(42045);
    ASSERT_EQ(bridge.boxes().size(), 1u);
    EXPECT_NE(bridge.boxes()[0].text.find("No web browser"), std::string::npos);
    EXPECT_NE(bridge.boxes()[0].text.find(opened[1]), std::string::npos);
}

// A desktop of its own: the XDG folders of the environment point into a
// scratch folder, with desktop entries and association lists written there.
class Desktop {
public:
    Desktop(test::ScopedEnv& env, const fs::path& root) : root_(root) {
        for (const char* d : {"config", "config-dirs", "data/applications", "data-dirs/applications"})
            fs::create_directories(root / d);
        env.set("XDG_CONFIG_HOME", (root / "config").string());
        env.set("XDG_CONFIG_DIRS", (root / "config-dirs").string());
        env.set("XDG_DATA_HOME", (root / "data").string());
        env.set("XDG_DATA_DIRS", (root / "data-dirs").string());
        env.unset("XDG_CURRENT_DESKTOP");
        forgetDesktopApplications();
    }
    ~Desktop() { forgetDesktopApplications(); }
    // An application entry of the user's folder (or of the system's).
    void entry(const std::string& id, const std::string& body, bool system = false) {
        const fs::path path = root_ / (system ? "data-dirs/applications" : "data/applications") / id;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "[Desktop Entry]\nType=Application\nName=" << id << "\n" << body;
    }
    void file(const std::string& relative, const std::string& text) {
        fs::create_directories((root_ / relative).parent_path());
        std::ofstream(root_ / relative) << text;
    }

private:
    fs::path root_;
};

// The desktop's opener runs xdg-open; a stand-in on the path records what
// it is given and exits with the status the test chooses, as the real one
// does when no program can show the file (3: no method available, 4: the
// action failed).
TEST(DesktopOpener, TheLaunchersExitStatusIsTheAnswer) {
    test::TempDir dir;
    const fs::path launcher = dir / "xdg-open";
    std::ofstream(launcher) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\nexit \"${CX_TEST_OPEN_STATUS}\"\n";
    fs::permissions(launcher, fs::perms::owner_all);
    test::ScopedEnv env;
    env.set("PATH", dir.path().string() + ":/usr/bin:/bin");
    // A desktop with a PDF viewer.
    Desktop desktop(env, dir / "desktop");
    desktop.entry("viewer.desktop", "MimeType=application/pdf;\nExec=sh %f\n");
    const std::string target = (dir / "A guide.pdf").string();

    struct Case {
        const char* status;
        bool opened;
    };
    for (const Case& c : {Case{"0", true}, Case{"3", false}, Case{"4", false}}) {
        SCOPED_TRACE(c.status);
        env.set("CX_TEST_OPEN_STATUS", c.status);
        fs::remove(dir / "xdg-open.args");
        // The answer outlives the test case: the launcher's end reports into it.
        auto answer = std::make_shared<std::optional<bool>>();
        openWithDesktop(target, [answer](bool opened) { *answer = opened; });
        // The 60 s are only a guard: the wait ends as soon as the launcher ends.
        QTest::qWaitFor([&] { return answer->has_value(); }, 60000);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(answer->has_value());
        EXPECT_EQ(**answer, c.opened);
        std::ifstream args(dir / "xdg-open.args");
        std::string line;
        std::getline(args, line);
        EXPECT_EQ(line, target);  // one argument, spaces and all
    }

    // Without a launcher on the path the answer is no, at once.
    fs::create_directory(dir / "empty");
    env.set("PATH", (dir / "empty").string());
    std::optional<bool> answer;
    openWithDesktop(target, [&](bool opened) { answer = opened; });
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(*answer);
}

// A PDF that no installed application opens is answered at once, without
// running the desktop's opener (which tries its fallbacks for seconds).
TEST(DesktopOpener, AFileNoInstalledApplicationOpensIsAnsweredAtOnce) {
    test::TempDir dir;
    const fs::path launcher = dir / "xdg-open";
    std::ofstream(launcher) << "#!/bin/sh\ntouch \"$0.ran\"\nexit 0\n";
    fs::permissions(launcher, fs::perms::owner_all);
    test::ScopedEnv env;
    env.set("PATH", dir.path().string() + ":/usr/bin:/bin");
    Desktop desktop(env, dir / "desktop");
    // A viewer whose program is not installed does not count.
    desktop.entry("gone.desktop", "MimeType=application/pdf;\nExec=no-such-viewer-program %f\n");
    std::optional<bool> answer;
    openWithDesktop((dir / "QCX Help.pdf").string(), [&](bool opened) { answer = opened; });
    ASSERT_TRUE(answer.has_value());  // before any event is served
    EXPECT_FALSE(*answer);
    EXPECT_FALSE(fs::exists(dir / "xdg-open.ran"));
}

// The application for a kind of file, as the desktop's opener would find
// it: a default of the association lists first, then the associated and
// declaring applications; each only when its program is installed.
TEST(DesktopApplications, DefaultsAssociationsAndDeclarationsInTheirOrder) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> entries;  // id, body ("sys:" prefix: system folder)
        std::vector<std::pair<std::string, std::string>> files;    // path under the root, text
        const char* expected;                                      // id, or nothing
    };
    const std::string pdf = "MimeType=application/pdf;\nExec=sh %f\n";
    const std::string missing = "MimeType=application/pdf;\nExec=no-such-viewer-program %f\n";
    const Case cases[] = {
        {"none declares the type", {{"editor.desktop", "MimeType=text/plain;\nExec=sh %f\n"}}, {}, nullptr},
        {"one declares it", {{"viewer.desktop", pdf}}, {}, "viewer.desktop"},
        {"its program is missing", {{"viewer.desktop", missing}}, {}, nullptr},
        {"TryExec names a missing program", {{"viewer.desktop", pdf + "TryExec=no-such-viewer-program\n"}}, {}, nullptr},
        {"a hidden entry", {{"viewer.desktop", pdf + "Hidden=true\n"}}, {}, nullptr},
        {"the default wins",
         {{"a.desktop", pdf}, {"b.desktop", pdf}},
         {{"config/mimeapps.list", "[Default Applications]\napplication/pdf=b.desktop\n"}},
         "b.desktop"},
        {"a default that is not installed gives way",
         {{"a.desktop", pdf}, {"b.desktop", missing}},
         {{"config/mimeapps.list", "[Default Applications]\napplication/pdf=b.desktop;\n"}},
         "a.desktop"},
        {"the system's cache",
         {{"sys:viewer.desktop", pdf}},
         {{"data-dirs/applications/mimeinfo.cache", "[MIME Cache]\napplication/pdf=viewer.desktop;\n"}},
         "viewer.desktop"},
        {"a removed association",
         {{"sys:viewer.desktop", pdf}},
         {{"config/mimeapps.list", "[Removed Associations]\napplication/pdf=viewer.desktop;\n"},
          {"data-dirs/applications/mimeinfo.cache", "[MIME Cache]\napplication/pdf=viewer.desktop;\n"}},
         nullptr},
        {"an entry in a subfolder", {{"kde4/okular.desktop", pdf}}, {}, "kde4-okular.desktop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        test::ScopedEnv env;
        Desktop desktop(env, dir.path());
        for (const auto& [id, body] : c.entries) {
            const bool system = id.rfind("sys:", 0) == 0;
            desktop.entry(system ? id.substr(4) : id, body, system);
        }
        for (const auto& [path, text] : c.files) desktop.file(path, text);
        const auto app = findDesktopApplication("application/pdf");
        if (!c.expected) {
            EXPECT_FALSE(app.has_value()) << app->id;
            continue;
        }
        ASSERT_TRUE(app.has_value());
        EXPECT_EQ(app->id, c.expected);
    }
}

}  // namespace
}  // namespace cx
