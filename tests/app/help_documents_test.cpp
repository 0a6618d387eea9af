// The help documents: F1, F2, the Help menu and the toolbar open the data
// folder's guides with the desktop; a missing guide, or a desktop that
// cannot show it, gets a message naming the file. The desktop's own opener
// is run against a stand-in launcher.
#include "app/help_documents.h"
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

}  // namespace
}  // namespace cx
