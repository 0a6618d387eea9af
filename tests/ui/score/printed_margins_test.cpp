// Printed pages keep the page margins: a transcribed melody made into a
// score by Create Score, and a piano's two staves, printed to PDF and
// rastered with pdftoppm, carry no ink at the paper's edges, and their staff
// names stand whole on the paper. The two staves of the piano are braced
// and named once.
#include <QImage>
#include <QProcess>
#include <cstdlib>

#include "tests/support/render_under_test.h"
#include "render/score_printing.h"
#include "render/render_state.h"
#include "score/page_store.h"
#include "render/score_view_services.h"
#include "render/staff_row_joins.h"
#include "score/score_model.h"
#include "tests/ui/score/score_editing_helpers.h"
#include "trackdoc/input_busy.h"

namespace cx::test {
namespace {

namespace fs = std::filesystem;

constexpr int kDpi = 50;
// An A4 page's width in page units (0.2 mm).
constexpr int kA4Width = 1050;
// 8 mm at the raster's resolution: nothing prints this close to the edge.
constexpr int kEdge = 8 * kDpi * 10 / 254;

struct Ink {
    int left = -1, top = -1, right = -1, bottom = -1;  // the inked box
    int width = 0, height = 0;
};

Ink inkOf(const QImage& image) {
    Ink ink;
    ink.width = image.width();
    ink.height = image.height();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) >= 128) continue;
            if (ink.left < 0 || x < ink.left) ink.left = x;
            if (ink.top < 0 || y < ink.top) ink.top = y;
            ink.right = std::max(ink.right, x);
            ink.bottom = std::max(ink.bottom, y);
        }
    return ink;
}

// Prints the score to a PDF and rasters its first page; the picture is kept
// under the name given in /tmp for a look.
QImage printedFirstPage(const fs::path& folder, const std::string& name) {
    const fs::path pdf = folder / (name + ".pdf");
    EXPECT_TRUE(printScoreToFile(renderUnderTest(), pdf));
    const fs::path prefix = folder / name;
    QProcess raster;
    raster.start(QStringLiteral("pdftoppm"), {"-r", QString::number(kDpi), "-f", "1", "-l", "1", "-png",
                                              QString::fromStdString(pdf.string()),
                                              QString::fromStdString(prefix.string())});
    EXPECT_TRUE(raster.waitForFinished(60000));
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string file = entry.path().filename().string();
        if (file.rfind(name + "-", 0) == 0 && entry.path().extension() == ".png") {
            QImage page(QString::fromStdString(entry.path().string()));
            if (const char* shots = std::getenv("CX_SCREENSHOT_DIR"))
                page.save(QString::fromStdString((fs::path(shots) / ("printed-" + name + ".png")).string()));
            return page;
        }
    }
    ADD_FAILURE() << "pdftoppm gave no page of " << pdf;
    return {};
}

void expectMargins(const QImage& page, const std::string& name) {
    ASSERT_FALSE(page.isNull()) << name;
    const Ink ink = inkOf(page);
    ASSERT_GE(ink.left, 0) << name << ": an empty page";
    EXPECT_GE(ink.left, kEdge) << name << ": ink at the paper's left edge";
    EXPECT_GE(ink.top, kEdge) << name << ": ink at the paper's top edge";
    EXPECT_LE(ink.right, ink.width - kEdge) << name << ": ink at the paper's right edge";
}

class PrintedMarginsTest : public ScoreWindowProgramTest {};

TEST_F(PrintedMarginsTest, ATranscribedMelodyAndAPianoPrintWithinThePageMargins) {
    if (QProcess::execute(QStringLiteral("sh"), {"-c", "command -v pdftoppm >/dev/null"}) != 0)
        GTEST_SKIP() << "pdftoppm is not installed (Debian package poppler-utils)";
    // The piano's score file, made as Create Score makes it.
    const fs::path piano = docs.path() / "piano.opt";
    makeTwoStaffScore(kGeneratedMelody, home.dataHome() / "scratch");
    ASSERT_EQ(scoreModel().staffCount, 3);
    ASSERT_TRUE(writeScoreFile(piano, true, kSendNone, false, false, 0));
    resetGeneratedScoreState();
    resetScoreDocumentState();
    clearScoreDocument();
    resetAppState();

    const fs::path wave = docs.path() / "melody.wav";
    writeMelodyWave(wave, kMelodyWithRest);
    runProgram([&](MainFrame& frame) {
        queueDocument(wave);
        drainOpenQueue(renderUnderTest());
        ASSERT_TRUE(serveUntil([] { return !isAudioInputBusy(); }, 120000));
        // A staff name as long as the catalogue's longest, and one as long
        // as a name can be: the systems end at the right margin whatever
        // the names in front of them take.
        for (const std::u16string& name : {std::u16string(u"Alto Saxophone"),
                                           std::u16string(u"Electric Guitar (clean), Part I")}) {
            const std::string shot = name.size() > 20 ? "long-name" : "melody";
            std::fill(std::begin(trackRecord(0).instrumentName), std::end(trackRecord(0).instrumentName), u'\0');
            std::copy(name.begin(), name.end(), trackRecord(0).instrumentName);
            setScoreSaved(true);
            frame.sendCommand(42118);
            ASSERT_GE(scoreModel().pageCount, 1);
            EXPECT_LE(pageStore().currentLayout.pageWidth, kA4Width) << shot << ": the page grew past A4";
            expectMargins(printedFirstPage(docs.path(), shot), shot);
            if (const char* shots = std::getenv("CX_SCREENSHOT_DIR")) {
                settle();
                if (ScoreWindow* window = openScoreWindowWidget()) {
                    const fs::path file = fs::path(shots) / (shot + "-score-window.png");
                    window->window()->grab().save(QString::fromStdString(file.string()));
                }
            }
        }

        // The piano's score file: its two staves are one brace and one name.
        setScoreSaved(true);
        ScoreWindow* window = openScore(piano);
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(scoreModel().staffCount, 3);
        settle();
        ASSERT_GE(renderUnderTest().staffRows.count, 2);
        EXPECT_TRUE(staffRowsMatch(renderUnderTest().services, 1)) << "the piano's two staves are one braced group";
        EXPECT_FALSE(staffRowsMatch(renderUnderTest().services, 2));
        expectMargins(printedFirstPage(docs.path(), "piano"), "piano");
        if (const char* shots = std::getenv("CX_SCREENSHOT_DIR"))
            window->view()->grab().save(QString::fromStdString((fs::path(shots) / "piano-score-window.png").string()));
    });
}

}  // namespace
}  // namespace cx::test
