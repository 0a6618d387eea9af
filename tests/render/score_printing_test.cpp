// Printing: the fit of a page with its print margins onto a printer's
// printable area, the screen mapping, the page loop with its progress and
// Escape, and a whole score printed to a PDF file that the poppler tools
// read back (one PDF page per score page, its texts findable).
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QPrintDialog>
#include <QTimer>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/render_under_test.h"
#include "common/ui_state.h"
#include "render/render_state.h"
#include "render/score_printing.h"
#include "score/score_document.h"
#include "score/score_model.h"
#include "tests/render/page_score_fixture.h"
#include "tests/render/staff_record_builders.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"

namespace cx {
namespace {

using namespace test;

// Checks how a score page is fitted to a printer's sheet, then how whole scores go through the
// page loop into PDF files. The fit tests are plain arithmetic on device facts. The Printing tests
// build a small score in the global score model, print it, and compare the recorded progress and
// message boxes, the model's state and the files on disk. Some of them read the PDF back through
// pdfinfo and pdftotext, so those tools must be on the path. Escape presses come from a provider
// that the fixture installs before a test and removes after it.
TEST(PrinterFit, AnA4PageOnAWholeSheetPrinter) {
    struct Case {
        PrinterDeviceFacts device;
        int viewportW, viewportH, originX, originY;
    };
    // Both cases end up with nearly the same viewport, but the origin moves to cancel the
    // printable area's offset. One pixel is 347528 / 16 / 4275 = 5.08 drawing units, so an offset
    // of 100 pixels shifts the origin by 508: -3 becomes -511 and -5 becomes -513.
    const Case cases[] = {
        // The printable area is the whole 4960 x 7016 sheet.
        {{4960, 7016, 4960, 7016, 0, 0}, 4275, 6270, -3, -5},
        // A printable area of 4760 x 6816 at (100, 100).
        {{4960, 7016, 4760, 6816, 100, 100}, 4275, 6271, -511, -513},
    };
    for (const Case& c : cases) {
        const PrinterPageFit fit = computePrinterPageMapping(c.device, 1050, 1485, 1, 16);
        // The window size is the same for both devices because it follows from the page and its
        // scale, not from the printer.
        EXPECT_EQ(fit.windowWidth, 347528);
        EXPECT_EQ(fit.windowHeight, 509816);
        EXPECT_EQ(fit.viewportWidth, c.viewportW);
        EXPECT_EQ(fit.viewportHeight, c.viewportH);
        EXPECT_EQ(fit.pageOriginX, c.originX);
        EXPECT_EQ(fit.pageOriginY, c.originY);
        EXPECT_DOUBLE_EQ(fit.pageUnitFactor, 24);
    }
}

TEST(PrinterFit, AWideSheetUsesItsFullHeightAndCentresTheContent) {
    // A landscape sheet: the content's aspect fits by height.
    const PrinterDeviceFacts landscape{7016, 4960, 7016, 4960, 0, 0};
    const PrinterPageFit fit = computePrinterPageMapping(landscape, 1050, 1485, 1, 16);
    ASSERT_GT(fit.viewportHeight, 0);
    // With the window's aspect of 347528 to 509816, a height of at most 4960 pixels allows a width
    // of about 3381, which is why the width stays below half of 7016.
    EXPECT_LE(fit.viewportHeight, 4960);
    // The portrait content takes less than half the width and is centred:
    // the space left of the page's edge (its origin, in drawing units) and
    // right of it are equal.
    EXPECT_LT(fit.viewportWidth, 7016 / 2);
    // The window counts sixteenths of a drawing unit, hence the division by 16 before comparing it
    // with pixels.
    const double pixelsPerUnit = double(fit.viewportWidth) / (fit.windowWidth / 16.0);
    // At 24 drawing units per page unit, 1740 is 72.5 page units. The content is about 905 wide,
    // so a page of 1050 leaves the same 72.5 on its right.
    const double left = (fit.pageOriginX + 1740) * pixelsPerUnit;  // the content's left edge
    const double right = 7016 - left - fit.viewportWidth;
    EXPECT_NEAR(left, right, 4);
    // A page or printable area of no size maps nothing.
    const PrinterPageFit none = computePrinterPageMapping(PrinterDeviceFacts{}, 1050, 1485, 1, 16);
    EXPECT_EQ(none.viewportWidth, 0);
}

TEST(PrinterFit, TheScreenMappingScalesThePaintRectangle) {
    int ww = 0, wh = 0, vw = 0, vh = 0;
    computeScreenPageMapping(100, 50, 2, ww, wh, vw, vh);
    // The window is the paint rectangle times the factor 2 while the viewport stays in pixels,
    // which gives two logical units to each pixel.
    EXPECT_EQ(ww, 200);
    EXPECT_EQ(wh, 100);
    EXPECT_EQ(vw, 100);
    EXPECT_EQ(vh, 50);
}

// Escape as the keyboard reports it, held down from a given page on.
class EscapeAfter : public UiStateProvider {
public:
    // Counts the questions, not the pages themselves; it equals the pages printed so far as long
    // as the page loop asks once after each one.
    int askedPages = 0;
    // The default is so high that a test which doesn't set it runs to its last page.
    int pressedFrom = 1 << 30;
    bool isKeyDown(int) override { return false; }
    // The count goes up before the comparison, so pressedFrom = 2 answers no to the first question
    // and yes from the second on.
    bool isEscapePressed() override { return ++askedPages >= pressedFrom; }
    void setCursor(CursorShape) override {}
    void beep() override {}
    void setStatusBarText(const std::string&) override {}
};

// Gives each test a score drawing setup, a controllable Escape key and a temporary folder. Tests
// that count directory entries rely on that folder holding nothing but their own output.
class Printing : public PageDrawingTest {
protected:
    void SetUp() override {
        PageDrawingTest::SetUp();
        setUiStateProvider(&keys_);
    }
    void TearDown() override {
        // The provider was registered as a plain pointer to a member, so it is taken back before
        // the fixture and its keys_ are destroyed.
        setUiStateProvider(nullptr);
        PageDrawingTest::TearDown();
    }

    // A score of `pages` pages: a title on the first, a text and a note on each.
    static void setPages(int pages) {
        // The two streams are built in step: both get 0x88 before each page but the first, and
        // both close with 0x88, 0x90. If one had fewer page breaks, texts and notes would land on
        // different pages.
        Stream texts, staff;
        pageText(texts, 5, 200, 40, u"Quiet Harbour");
        for (int p = 1; p <= pages; ++p) {
            if (p > 1) add(texts, {0x88});
            // The page number is a single character counted up from '0', so the names are right
            // for 1 to 9 pages.
            pageText(texts, 8, 60, 400, u"Sheet" + std::u16string(1, char16_t(u'0' + p)));
            if (p > 1) add(staff, {0x88});
            rowStart(staff, 60, 100);
            clef(staff, 1);
            chord(staff, kQuarter, {{16}});
            barline(staff, 7);
            add(staff, {0x80});
        }
        add(texts, {0x88, 0x90});
        add(staff, {0x88, 0x90});
        setScore({texts, staff}, 1050, 1485);
    }

    // The pages fromPage to toPage into a PDF file through the page loop.
    std::vector<std::string> printRange(const std::filesystem::path& file, int from, int to) {
        // Created before the job so that it is in place for every progress call, and read before
        // it goes out of scope.
        RecordingUiBridge ui;
        PrintJob job;
        job.outputFile = QString::fromStdString(file.string());
        EXPECT_TRUE(choosePrinter(job, u"Notaviewer - test.opt", scoreModel().pageCount));
        // Stands in for the user's OK; the range below is likewise set by hand after choosePrinter
        // has filled in the job.
        job.dialogAccepted = true;
        job.fromPage = from;
        job.toPage = to;
        printPages(renderUnderTest(), job);
        releasePrintJob(job);
        EXPECT_FALSE(job.printer);
        return ui.progressLog();
    }

    EscapeAfter keys_;
    TempDir dir_;
};

// Returns the command's standard output, or an empty string if the pipe can't be opened. The exit
// status is not looked at, so a missing tool shows up as text that isn't found.
std::string run(const std::string& command) {
    std::string out;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
    return out;
}

TEST_F(Printing, AThreePageScoreReportsProgressPageByPageAndComesBackToItsPage) {
    setPages(3);
    scoreModel().currentPage = 2;
    const auto log = printRange(dir_ / "three.pdf", 1, 3);
    // Progress is the finished pages in whole percent, cut off rather than rounded: 1 of 3 gives
    // 33, 2 of 3 gives 66.
    const std::vector<std::string> expected{"show(esc):Printing score", "update:33", "update:66", "update:100", "close"};
    EXPECT_EQ(log, expected);
    // The loop ends on page 3, so finding 2 here shows that the page was put back.
    EXPECT_EQ(scoreModel().currentPage, 2);
    EXPECT_EQ(renderUnderTest().staffRows.count, 0);
}

TEST_F(Printing, AnEmptyRangeStillOpensAndClosesTheDocumentAndTheProgress) {
    setPages(2);
    // From 2 to 1 holds no page, so no update appears between show and close.
    const auto log = printRange(dir_ / "none.pdf", 2, 1);
    const std::vector<std::string> expected{"show(esc):Printing score", "close"};
    EXPECT_EQ(log, expected);
}

TEST_F(Printing, EscapeStopsAfterThePageBeingPrinted) {
    setPages(3);
    // The second question comes after page 2 is out. That page still reports its 66 percent and
    // stays in the file, and page 3 is never started.
    keys_.pressedFrom = 2;
    const std::filesystem::path file = dir_ / "stopped.pdf";
    const auto log = printRange(file, 1, 3);
    const std::vector<std::string> expected{"show(esc):Printing score", "update:33", "update:66", "close"};
    EXPECT_EQ(log, expected);
    EXPECT_NE(run("pdfinfo '" + file.string() + "'").find("Pages:           2"), std::string::npos);
}

TEST_F(Printing, AScorePrintedToPdfHasAPagePerScorePageAndItsTexts) {
    setPages(2);
    // The document title in the PDF is expected to carry the last part of this path, without its
    // folder.
    scoreDocument().scoreDocumentPath = "/scores/harbour.opt";
    const std::filesystem::path file = dir_ / "harbour.pdf";
    const double zoom = renderUnderTest().view.zoom;
    ASSERT_TRUE(printScoreToFile(renderUnderTest(), file));
    EXPECT_FALSE(renderUnderTest().drawing.printing);
    EXPECT_DOUBLE_EQ(renderUnderTest().view.zoom, zoom);
    // The name with ".partial" must be gone once the print has succeeded.
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".partial"));

    const std::string info = run("pdfinfo '" + file.string() + "'");
    EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
    EXPECT_NE(info.find("Notaviewer - harbour.opt"), std::string::npos) << info;
    const std::string first = run("pdftotext -f 1 -l 1 '" + file.string() + "' -");
    const std::string second = run("pdftotext -f 2 -l 2 '" + file.string() + "' -");
    EXPECT_NE(first.find("Quiet Harbour"), std::string::npos) << first;
    EXPECT_NE(first.find("Sheet1"), std::string::npos) << first;
    EXPECT_NE(second.find("Sheet2"), std::string::npos) << second;
    // Empty tool output would pass this check too; the search for "Sheet2" just above rules that
    // out.
    EXPECT_EQ(second.find("Quiet Harbour"), std::string::npos) << second;
}

std::string fileText(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A cut-off PDF still begins with its header, so the end counts as well: the %%EOF mark must lie
// within the last 16 bytes. Shorter texts are searched from their start, which keeps the
// subtraction from wrapping below zero.
bool isWholePdfText(const std::string& text) {
    return text.rfind("%PDF", 0) == 0 && text.find("%%EOF", text.size() > 16 ? text.size() - 16 : 0) != std::string::npos;
}

TEST_F(Printing, APdfThatCannotBeWrittenWholeKeepsThePreviousFileAndReportsFailure) {
    setPages(2);
    const std::filesystem::path file = dir_ / "full.pdf";
    ASSERT_TRUE(printScoreToFile(renderUnderTest(), file));
    const std::string good = fileText(file);
    // Above 4000 bytes, both 1500 and half the size are too small for the whole file, so each
    // limit below really interrupts the writing.
    ASSERT_GT(good.size(), 4000u);
    for (const rlim_t room : {rlim_t{0}, rlim_t{1500}, static_cast<rlim_t>(good.size() / 2)}) {
        SCOPED_TRACE(room);
        RecordingUiBridge ui;
        bool printed = true;
        {
            // The limit lasts for the inner block alone, so it no longer applies when the file is
            // read back and the folder is counted.
            FileSizeLimit disc(room);
            printed = printScoreToFile(renderUnderTest(), file);
        }
        EXPECT_FALSE(printed);
        EXPECT_EQ(fileText(file), good);
        // One entry means the good copy is there and no half-written file was left beside it.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);
        ASSERT_EQ(ui.boxes().size(), 1u);
        EXPECT_EQ(ui.boxes()[0].text.rfind("There is insufficient disk space", 0), 0u) << ui.boxes()[0].text;
    }
}

TEST_F(Printing, APrintToFileStoppedWithEscapeKeepsThePreviousFile) {
    setPages(3);
    const std::filesystem::path file = dir_ / "kept.pdf";
    ASSERT_TRUE(printScoreToFile(renderUnderTest(), file));
    const std::string good = fileText(file);
    RecordingUiBridge ui;
    // The first print has already asked three times. Without this reset the count would pass 2 at
    // once and the second print would stop after its first page.
    keys_.askedPages = 0;
    keys_.pressedFrom = 2;
    EXPECT_FALSE(printScoreToFile(renderUnderTest(), file));
    EXPECT_EQ(fileText(file), good);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);
    // Stopping is the user's own choice, so it returns false without a message, unlike a full
    // disc.
    EXPECT_TRUE(ui.boxes().empty());
}

// Print to File chosen in the print dialog: the dialog's file name is typed
// and the dialog accepted as a user would.
void acceptPrintDialogWithFile(const std::filesystem::path& file) {
    // printScore blocks in the modal dialog, so this must be queued before that call; the zero
    // timer fires once the dialog's event loop runs. The path is captured by value because this
    // function has returned by then.
    QTimer::singleShot(0, [file] {
        auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        if (auto* name = dialog->findChild<QLineEdit*>("filename")) name->setText(QString::fromStdString(file.string()));
        dialog->printer()->setOutputFileName(QString::fromStdString(file.string()));
        dialog->accept();
    });
}

TEST_F(Printing, PrintToFileFromTheDialogGoesThroughTheSafeSave) {
    setPages(2);
    const std::filesystem::path file = dir_ / "dialog.pdf";
    ASSERT_TRUE(printScoreToFile(renderUnderTest(), file));
    const std::string good = fileText(file);
    ::chmod(file.c_str(), 0600);
    {
        SCOPED_TRACE("a full disc keeps the good copy and says so");
        RecordingUiBridge ui;
        acceptPrintDialogWithFile(file);
        {
            FileSizeLimit disc(1500);
            printScore(renderUnderTest());
        }
        EXPECT_EQ(fileText(file), good);
        ASSERT_EQ(ui.boxes().size(), 1u);
        EXPECT_EQ(ui.boxes()[0].text.rfind("There is insufficient disk space", 0), 0u) << ui.boxes()[0].text;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);
    }
    {
        SCOPED_TRACE("with room the file is replaced, keeping its mode");
        RecordingUiBridge ui;
        // Starts over with a short file of known content and mode, so that a whole PDF afterwards
        // can't be the copy left from the first part.
        std::filesystem::remove(file);
        std::ofstream(file) << "old";
        ::chmod(file.c_str(), 0600);
        acceptPrintDialogWithFile(file);
        printScore(renderUnderTest());
        EXPECT_TRUE(ui.boxes().empty());
        EXPECT_TRUE(isWholePdfText(fileText(file)));
        struct stat st {};
        ::stat(file.c_str(), &st);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
}

TEST_F(Printing, APdfKeepsTheModeAndLinkOfTheFileItReplacesAndLeavesAReadOnlyOneAlone) {
    namespace fs = std::filesystem;
    setPages(1);
    // The mode is set with chmod after the file is created, so the umask has no say in it. A
    // read-only target must be refused whether it is chosen directly or through a link.
    struct Case {
        const char* what;
        mode_t mode;  // of the file already there
        bool throughLink;
        bool replaced;
    } cases[] = {
        {"private file", 0600, false, true},
        {"group-readable file", 0640, false, true},
        {"link to a private file", 0600, true, true},
        {"read-only file", 0444, false, false},
        {"link to a read-only file", 0444, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = dir_ / "case";
        fs::create_directory(folder);
        const fs::path real = folder / "real.pdf";
        const fs::path link = folder / "link.pdf";
        std::ofstream(real) << "old";
        ::chmod(real.c_str(), c.mode);
        // The link's target is relative, so it resolves inside the case's own folder.
        if (c.throughLink) fs::create_symlink("real.pdf", link);
        const fs::path chosen = c.throughLink ? link : real;

        RecordingUiBridge ui;
        EXPECT_EQ(printScoreToFile(renderUnderTest(), chosen), c.replaced);
        if (c.replaced) {
            EXPECT_TRUE(isWholePdfText(fileText(real)));
            EXPECT_TRUE(ui.boxes().empty());
        } else {
            EXPECT_EQ(fileText(real), "old");
            ASSERT_EQ(ui.boxes().size(), 1u);
            // The message names the path the user chose, which is the link and not the file behind
            // it.
            EXPECT_EQ(ui.boxes()[0].text, "Cannot open " + chosen.string());
        }
        // Checks both directions: a link must not be turned into a plain file, and without one
        // is_symlink is false because nothing has that name.
        EXPECT_EQ(fs::is_symlink(link), c.throughLink);
        struct stat st {};
        ::stat(real.c_str(), &st);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        // Nothing else is left beside the file.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), c.throughLink ? 2 : 1);
        ::chmod(real.c_str(), 0600);
        fs::remove_all(folder);
    }
}

TEST_F(Printing, NoScoreMeansNoFile) {
    scoreModel().clear();
    const std::filesystem::path file = dir_ / "empty.pdf";
    EXPECT_FALSE(printScoreToFile(renderUnderTest(), file));
    EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace cx
