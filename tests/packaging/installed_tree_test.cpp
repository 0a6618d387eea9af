/*
 * Installs the build into temporary folders and compares the result with what a package should
 * hold. The InstalledTree tests share one staged install and only read it, checking folder
 * contents, data files, icons and the desktop entry. The DesktopIntegration test installs into a
 * prefix of its own, builds the MIME and desktop databases there and then asks xdg-mime about
 * sample documents. Those queries run in a constructed environment, so that the answers depend on
 * the prefix and not on the desktop running the tests.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QImage>
#include <QProcessEnvironment>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "tests/packaging/install_helpers.h"
#include "tests/support/temp_dir.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using test::CommandResult;
using test::qs;
using test::readAll;
using test::runCommand;

// Both the folder listing and the icon drawing test go by this list. The listing is compared for
// equality, so a size installed but missing here fails just as one listed but not installed.
const int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
constexpr const char* kProjectType = "application/x-cantorixon-project";
constexpr const char* kScoreType = "application/x-notaviewer-score";

// Names directly inside the folder, files and subfolders alike. A folder that cannot be opened
// gives an empty set through the error code, so the caller's comparison fails instead of an
// exception ending the test.
std::set<std::string> entriesOf(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) names.insert(e.path().filename().string());
    return names;
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// The value of a key of the desktop entry's main group.
std::string desktopValue(const fs::path& entry, const std::string& key) {
    // Group headers are not looked at: the first line that starts with the key wins, which relies
    // on the main group coming first. Matching the "=" as well keeps "Name" from accepting
    // "Name[de]=" or a longer key.
    std::istringstream in(readAll(entry));
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    // An absent key and a key with an empty value look the same to the caller.
    return {};
}

// Empty items are dropped because desktop lists usually end in a separator: "a;b;" gives {a, b}.
// Order and duplicates are lost.
std::set<std::string> splitList(const std::string& value) {
    std::set<std::string> items;
    std::istringstream in(value);
    for (std::string item; std::getline(in, item, ';');)
        if (!item.empty()) items.insert(item);
    return items;
}

// Staged the way a package is made: prefix /usr below a staging folder, so
// that anything installed outside the prefix shows up beside usr/.
class InstalledTree : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The staging folder must exist first, since the install is given its path.
        stage_ = new test::TempDir;
        install_ = new CommandResult(test::installBuild("/usr", stage_->path()));
    }
    static void TearDownTestSuite() {
        delete install_;
        delete stage_;
    }
    // The install runs once for the suite, but its result is checked before each test. A fatal
    // failure here keeps the test body from running on an incomplete tree.
    void SetUp() override { ASSERT_EQ(install_->exitCode, 0) << install_->output; }

    static fs::path prefix() { return stage_->path() / "usr"; }

    // Static because gtest makes a new fixture object for each test, while the staged tree has to
    // outlast them all.
    static test::TempDir* stage_;
    static CommandResult* install_;
};
test::TempDir* InstalledTree::stage_ = nullptr;
CommandResult* InstalledTree::install_ = nullptr;

TEST_F(InstalledTree, EverythingLandsInTheUsualFoldersOfThePrefixAndNothingElse) {
    EXPECT_EQ(entriesOf(stage_->path()), std::set<std::string>{"usr"});
    EXPECT_EQ(entriesOf(prefix()), (std::set<std::string>{"bin", "lib", "share"}));
    EXPECT_EQ(entriesOf(prefix() / "bin"), (std::set<std::string>{"cantorixon", "cantorixon-spawner"}));
    EXPECT_EQ(entriesOf(prefix() / "lib"), (std::set<std::string>{"libcx_mmio.so", "libcx_pdf.so", "libwavetap.so"}));
    EXPECT_EQ(entriesOf(prefix() / "share"), (std::set<std::string>{"applications", "cantorixon", "icons", "mime"}));
    for (const char* program : {"bin/cantorixon", "bin/cantorixon-spawner"}) {
        const auto perms = fs::status(prefix() / program).permissions();
        EXPECT_NE(perms & fs::perms::others_exec, fs::perms::none) << program;
    }
    // Only the files of the program: the desktop's caches are not made at
    // install time.
    EXPECT_EQ(entriesOf(prefix() / "share/applications"), std::set<std::string>{"cantorixon.desktop"});
    EXPECT_EQ(entriesOf(prefix() / "share/mime"), std::set<std::string>{"packages"});
    EXPECT_EQ(entriesOf(prefix() / "share/mime/packages"), std::set<std::string>{"cantorixon.xml"});
    std::set<std::string> sizeFolders;
    for (int n : kIconSizes) sizeFolders.insert(std::to_string(n) + "x" + std::to_string(n));
    EXPECT_EQ(entriesOf(prefix() / "share/icons/hicolor"), sizeFolders);
}

TEST_F(InstalledTree, TheDataFolderIsInstalledAsAWhole) {
    const fs::path built = test::dataDir();
    const fs::path installed = prefix() / "share/cantorixon";
    // Looks in the built folder, not the installed one: the comparison below would also pass if
    // both trees lacked the same file.
    for (const char* name : {"NOTAVX__.TTF", "General MIDI.txt", "Default.ihg", "instrtext", "Resources/CXInst.dat",
                             "Resources/bclsls_4_4", "demo/demo_melody.wav", "QCX Help.pdf", "QCX QuickGuide.pdf"})
        EXPECT_TRUE(fs::is_regular_file(built / name)) << name;

    std::set<std::string> builtFiles, installedFiles;
    for (const auto& e : fs::recursive_directory_iterator(built))
        if (e.is_regular_file()) builtFiles.insert(fs::relative(e.path(), built).string());
    for (const auto& e : fs::recursive_directory_iterator(installed))
        if (e.is_regular_file()) installedFiles.insert(fs::relative(e.path(), installed).string());
    EXPECT_EQ(installedFiles, builtFiles);
    for (const auto& name : builtFiles) {
        // A file that was not installed has already been reported by the set comparison, so only
        // files present on both sides are read.
        if (installedFiles.count(name)) {
            EXPECT_TRUE(readAll(built / name) == readAll(installed / name)) << name;
        }
    }
}

TEST_F(InstalledTree, TheIconIsDrawnAtEveryUsualSize) {
    for (int n : kIconSizes) {
        const fs::path file =
            prefix() / "share/icons/hicolor" / (std::to_string(n) + "x" + std::to_string(n)) / "apps/cantorixon.png";
        QImage image;
        // Fatal, because the size and pixel checks below mean nothing without a decoded image.
        ASSERT_TRUE(image.load(qs(file), "PNG")) << file;
        EXPECT_EQ(image.size(), QSize(n, n)) << file;
        EXPECT_TRUE(image.hasAlphaChannel()) << file;
        // Rounded corners are clear, the middle is painted.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << file;
        EXPECT_EQ(qAlpha(image.pixel(n / 2, n / 2)), 255) << file;
    }
}

TEST_F(InstalledTree, TheDesktopEntryIsValidAndOpensDocumentsThroughTheLauncher) {
    const fs::path entry = prefix() / "share/applications/cantorixon.desktop";
    const CommandResult check = runCommand("desktop-file-validate", {qs(entry)});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_EQ(check.output, "");  // no error, warning or hint

    EXPECT_EQ(desktopValue(entry, "Exec"), "cantorixon-spawner %F");
    EXPECT_EQ(desktopValue(entry, "Icon"), "cantorixon");
    const auto types = splitList(desktopValue(entry, "MimeType"));
    // Only membership is checked, so the entry may list further types without failing.
    for (const char* type : {kProjectType, kScoreType, "audio/x-wav", "audio/mpeg", "audio/midi"})
        EXPECT_TRUE(types.count(type)) << type;
}

// The desktop's own tools, told to look into the prefix, recognise the
// program's documents and name the program for them.
class DesktopIntegration : public ::testing::Test {
protected:
    void SetUp() override {
        const CommandResult install = test::installBuild(prefix());
        ASSERT_EQ(install.exitCode, 0) << install.output;
        // Installing leaves no caches behind, so they are built here, after the files are in place
        // and before anything is queried.
        for (const auto& [tool, folder] : {std::pair{"update-mime-database", "share/mime"},
                                           std::pair{"update-desktop-database", "share/applications"}}) {
            const CommandResult r = runCommand(tool, {qs(prefix() / folder)});
            ASSERT_EQ(r.exitCode, 0) << tool << ": " << r.output;
        }
        fs::create_directories(documents());
    }

    fs::path prefix() const { return dir_.path() / "prefix"; }
    fs::path documents() const { return dir_.path() / "documents"; }

    // The environment of a session of the given desktop ("" for none that
    // xdg-utils knows) whose data folders include the prefix, or not.
    QProcessEnvironment session(const QString& desktop, bool withPrefix) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // These variables could reveal the desktop or display of the machine running the tests and
        // change how xdg-mime looks things up.
        for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                 "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(name);
        if (!desktop.isEmpty()) env.insert("XDG_CURRENT_DESKTOP", desktop);
        // With the prefix the value reads "<prefix>/share:/usr/share". Earlier folders take
        // precedence, and the system's own types stay available behind the prefix.
        env.insert("XDG_DATA_DIRS", (withPrefix ? qs(prefix() / "share") + ":" : QString()) + "/usr/share");
        return env;
    }

    std::string fileType(const fs::path& file, const QProcessEnvironment& env) const {
        const CommandResult r = runCommand("xdg-mime", {"query", "filetype", qs(file)}, {}, env);
        // Not an ASSERT, since gtest's fatal assertions cannot be used in a function that returns
        // a value.
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return trimmed(r.output);
    }

    void writeFile(const fs::path& file, const std::string& bytes) const {
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // a tool reads the file.
        std::ofstream(file, std::ios::binary) << bytes;
    }

    test::TempHome home_;
    test::TempDir dir_;
};

TEST_F(DesktopIntegration, TheProgramsOwnTypesAndTheAudioTypesItOpensAreKnown) {
    // Contents that say nothing by themselves: the name decides.
    const std::string someBytes("\x03\x00\x00\x00\x10\x00\xff\xfe\x00\x01", 10);
    // Both files get identical bytes, so different answers can only come from their extensions.
    writeFile(documents() / "song.qcx", someBytes);
    writeFile(documents() / "song.opt", someBytes);
    fs::copy_file(test::dataDir() / "demo/demo_melody.wav", documents() / "take.wav");
    fs::copy_file(test::dataDir() / "demo/demo_melody.mid", documents() / "tune.mid");
    // The explicit length keeps the zero bytes; without it the string would end after the fourth
    // byte.
    writeFile(documents() / "track.mp3", std::string("ID3\x04\x00\x00\x00\x00\x00\x00", 10));
    const auto listed = splitList(desktopValue(prefix() / "share/applications/cantorixon.desktop", "MimeType"));

    // xdg-mime picks its lookup method by desktop, so the generic way and GNOME's are both tried.
    for (const QString& desktop : {QString(), QString("GNOME")}) {
        SCOPED_TRACE("desktop: " + (desktop.isEmpty() ? std::string("none") : desktop.toStdString()));
        const QProcessEnvironment env = session(desktop, true);
        EXPECT_EQ(fileType(documents() / "song.qcx", env), kProjectType);
        EXPECT_EQ(fileType(documents() / "song.opt", env), kScoreType);
        for (const char* name : {"take.wav", "tune.mid", "track.mp3"}) {
            const std::string type = fileType(documents() / name, env);
            // Systems may name the same audio format differently, so the reported type need only
            // be among those the entry lists.
            EXPECT_TRUE(listed.count(type)) << name << " is " << type << ", which the desktop entry does not list";
        }
    }
    // Without the prefix the desktop does not know the types.
    EXPECT_NE(fileType(documents() / "song.qcx", session({}, false)), kProjectType);

    for (const char* type : {kProjectType, kScoreType}) {
        // The answer comes from the desktop database built in SetUp, which links the entry's
        // MimeType list to its file name.
        const CommandResult r = runCommand("xdg-mime", {"query", "default", type}, {}, session({}, true));
        EXPECT_EQ(trimmed(r.output), "cantorixon.desktop") << type;
    }
}

}  // namespace
}  // namespace cx
