// The scanned-page window in the running program: a picture of a score page
// opens in it with the outlines of the staves found on it lying on the
// staves; a damaged picture or PDF document is refused with a clear message;
// the window's commands turn the page and locate its staves again; the page
// is saved as a bitmap and a TIFF file; and an image acquired from the
// scanner (SANE's test device) opens as the scanned page.
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "tests/support/render_under_test.h"
#include "app/frame_services.h"
#include "app/scanned_page_setup.h"
#include "render/page_background.h"
#include "pageimage/page_image_drawing.h"
#include "pageimage/page_image_ops.h"
#include "pageimage/scanned_page_state.h"
#include "pageimage/scanned_page_view.h"
#include "pageimage/scanner_acquisition.h"
#include "render/score_page_drawing.h"
#include "score/score_model.h"
#include "render/render_state.h"
#include "render/score_view_metrics.h"
#include "render/staff_row_table.h"
#include "ui/score/scanned_page_window.h"
#include "ui/score/zoom_box_window.h"
#include "interface/pointer_dispatch.h"
#include "interface/view_windows.h"
#include "ui/interface/button_bar_widget.h"
#include "ui/interface/qt_window_host.h"
#include "tests/support/pdf_objects.h"
#include "tests/ui/score/score_window_fixture.h"

namespace cx::test {
namespace {

namespace fs = std::filesystem;

// Where the staves of a drawn page lie, in pixels of the page's picture.
struct KnownStaff {
    double top = 0;     // y of the top line
    double bottom = 0;  // y of the bottom line
    double left = 0;
    double right = 0;
    int lines = 5;
};

// Three staves a system (voice, bass, guitar tablature) in two systems, the
// first staff of each system starting at the system's left edge: the bench
// fixtures' "notation" score, page 1.
fs::path writeNotationScore(const fs::path& folder) {
#ifdef CX_BENCH_RENDER_FIXTURES
    QProcess fixtures;
    fixtures.start(QStringLiteral(CX_BENCH_RENDER_FIXTURES), {QString::fromStdString(folder.string())});
    EXPECT_TRUE(fixtures.waitForFinished(60000));
    EXPECT_EQ(fixtures.exitCode(), 0);
#endif
    return folder / "notation.opt";
}

// Draws page 1 of the score as the page drawing's bench tool does (zoom 1,
// origin 1, 1, the page and a margin of 24 pixels), and reads where the
// staves landed from the staff-row table.
QImage drawPageAsBenchDoes(const fs::path& score, std::vector<KnownStaff>& staves) {
    initColourTables(renderUnderTest());
    initMusicGlyphTable(renderUnderTest().glyphTable);
    EXPECT_TRUE(readScoreFile(score, false, false));
    ScoreModel& m = scoreModel();
    m.currentPage = 1;
    loadPageStaffLayout();
    renderUnderTest().view.splitRowHeight = kNotSplit;
    setScoreZoom(renderUnderTest(), 1.0, false);
    const QSize page = pageExtentPixels(renderUnderTest(), scoreModel());
    const int width = std::max(page.width(), 100) + 24;
    const int height = std::max(page.height(), 100) + 24;
    QImage window(width, height, QImage::Format_RGB32);
    window.fill(Qt::white);
    {
        QPainter painter(&window);
        DrawContext dc(painter);
        renderUnderTest().editor.realignRequest = true;
        relayoutScorePage(renderUnderTest(), scoreModel(), scoreModel().currentPage);
        drawScorePage(renderUnderTest(), scoreModel(), scoreModel().currentPage, 1, 1, &dc,
                      IntRect{0, 0, width - 1, height - 1}, nullptr);
    }
    // A row's lines lie evenly around its middle, one staff space apart (a
    // tablature staff's 1.5 spaces); at zoom 1 from origin 1, 1 a page unit
    // is a pixel.
    const StaffRowTable& rows = renderUnderTest().staffRows;
    for (int i = 0; i < rows.count; ++i) {
        const StaffRowEntry& r = rows.rows[std::size_t(i)];
        KnownStaff k;
        const int lines = m.staves.staffTabTypes[std::size_t(r.staff)];
        k.lines = lines >= 1 && lines <= 7 ? lines : 5;
        const int u = getStaffSpaceUnit(scoreModel(), r.staff);
        const double spacing = m.staves.staffTabFlags[std::size_t(r.staff)] != 0 ? std::floor(1.5 * u + 0.5) : u;
        const double half = (k.lines - 1) * spacing / 2;
        k.top = r.middleY - half;
        k.bottom = r.middleY + half;
        k.left = r.lineLeft;
        k.right = r.lineRight;
        staves.push_back(k);
    }
    return window;
}

// The picture of the page as the bench tool writes it (the tool itself when
// it is built, else the same drawing in this process).
fs::path benchPicture(const fs::path& score, const fs::path& png, const QImage& drawn) {
#ifdef CX_BENCH_RENDER
    QProcess bench;
    bench.start(QStringLiteral(CX_BENCH_RENDER), {QString::fromStdString(score.string()), "--page", "1", "--zoom", "1",
                                                  "--png", QString::fromStdString(png.string()), "--repeat", "1"});
    EXPECT_TRUE(bench.waitForFinished(60000));
    EXPECT_EQ(bench.exitCode(), 0) << bench.readAllStandardError().toStdString();
#else
    drawn.save(QString::fromStdString(png.string()), "PNG");
#endif
    return png;
}

std::vector<std::vector<bool>> pagePixels() {
    const PageImageRecord& page = scannedPagesState().view;
    int stride = 0;
    const std::uint8_t* rows = getPageImageBits(page, stride);
    std::vector<std::vector<bool>> out(std::size_t(page.height), std::vector<bool>(std::size_t(page.width)));
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x) out[std::size_t(y)][std::size_t(x)] = inkAt(rows, stride, x, y);
    return out;
}

ScannedPageWindow* showScannedPage(MainFrame& frame) {
    ScannedPageWindow* window = openScannedPageWindowWidget();
    if (window) {
        if (auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget())) sub->showMaximized();
        frame.activateDocumentWindow(DocumentKind::ScannedPage);
        QApplication::processEvents();
    }
    return window;
}

// Pixels of the outline colour (lines drawn smoothly blend into the page).
int outlinePixelsInRow(const QImage& shot, int y, int x1, int x2) {
    const QColor outline = toQColor(renderUnderTest().colourTables.colours[kOutlineColour]);
    int count = 0;
    for (int x = std::max(0, x1); x <= std::min(shot.width() - 1, x2); ++x) {
        for (int dy = -1; dy <= 1; ++dy) {
            if (y + dy < 0 || y + dy >= shot.height()) continue;
            const QColor c = shot.pixelColor(x, y + dy);
            if (std::abs(c.red() - outline.red()) + std::abs(c.green() - outline.green()) +
                    std::abs(c.blue() - outline.blue()) < 60) {
                ++count;
                break;
            }
        }
    }
    return count;
}

class ScannedPageWindowTest : public ScoreWindowProgramTest {
protected:
    void SetUp() override {
        ScoreWindowProgramTest::SetUp();
        resetScannedPagesState();
        resetAcquisitionConnection();
    }
    void TearDown() override {
        resetAcquisitionConnection();
        resetScannedPagesState();
        ScoreWindowProgramTest::TearDown();
    }
};

TEST_F(ScannedPageWindowTest, APictureOfAScorePageOpensWithItsStavesOutlined) {
    const fs::path score = writeNotationScore(docs.path());
    if (!fs::exists(score)) GTEST_SKIP() << "the page drawing's bench fixtures are not built";
    std::vector<KnownStaff> known;
    const QImage drawn = drawPageAsBenchDoes(score, known);
    ASSERT_EQ(known.size(), 6u);  // three staves in each of two systems
    const fs::path png = benchPicture(score, docs.path() / "page.png", drawn);
    resetScoreDocumentState();
    clearScoreDocument();

    runProgram([&](MainFrame& frame) {
        ASSERT_TRUE(openPageImageDocument(renderUnderTest(), kKindBitmap, png));
        ScannedPageWindow* window = showScannedPage(frame);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(frame.activeDocumentKind(), DocumentKind::ScannedPage);
        const PageImageRecord& page = scannedPagesState().view;
        EXPECT_EQ(page.width, drawn.width());
        EXPECT_EQ(page.height, drawn.height());
        EXPECT_EQ(scannedPagesState().sourcePath, png);

        // One outline on each staff: its top and bottom line, its ends and
        // its line count where the page drawing put them; the systems joined.
        const StaffOutlineSet& set = page.outlines;
        ASSERT_EQ(set.count, int(known.size()));
        for (int i = 0; i < set.count; ++i) {
            const StaffOutline& o = set.outlines[std::size_t(i)];
            const KnownStaff& k = known[std::size_t(i)];
            EXPECT_NEAR(o.yTopLeft, k.top, 2.0) << "staff " << i;
            EXPECT_NEAR(o.yTopRight, k.top, 2.0) << "staff " << i;
            EXPECT_NEAR(o.yBottomLeft, k.bottom, 2.0) << "staff " << i;
            EXPECT_NEAR(o.xLeft, k.left, 3.0) << "staff " << i;
            EXPECT_NEAR(o.xRight, k.right, 3.0) << "staff " << i;
            EXPECT_EQ(o.lineCount, k.lines) << "staff " << i;
            EXPECT_EQ(o.systemIndex, i / 3) << "staff " << i;
        }
        // The line tracking follows every staff in the picture.
        PageImageRecord& tracked = scannedPagesState().view;
        for (int i = 0; i < set.count; ++i) {
            const StaffOutline& o = set.outlines[std::size_t(i)];
            EXPECT_NEAR(outlineTopLineY(o, i, (o.xLeft + o.xRight) / 2, tracked.positions), known[std::size_t(i)].top,
                        2.0);
            EXPECT_FALSE(tracked.positions.needsAdjustment[std::size_t(i)]) << "staff " << i;
        }

        // On screen at 100%: the outline colour runs along each staff's top
        // line and the labels are under the staves.
        frame.sendCommand(42084);
        ASSERT_EQ(scannedPagesState().pageViewZoom, 100);
        window->resize(1200, 1600);
        QApplication::processEvents();
        const QImage shot = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        shot.save(QStringLiteral("/tmp/sc1-scanned-page.png"));
        const QPoint client = window->view()->mapTo(window, QPoint(0, 0));
        for (int i = 0; i < set.count; ++i) {
            const StaffOutline& o = set.outlines[std::size_t(i)];
            const int y = client.y() + kScannedViewMargin + o.yTopLeft - window->view()->scrollY();
            if (y >= shot.height() - 2) continue;
            const int x1 = client.x() + kScannedViewMargin + o.xLeft;
            const int x2 = client.x() + kScannedViewMargin + o.xRight;
            EXPECT_GT(outlinePixelsInRow(shot, y, x1, x2), (x2 - x1) * 8 / 10) << "staff " << i;
        }
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Scanned page - page.png 100%"));
        frame.sendCommand(42082);
        EXPECT_TRUE(scannedPagesState().pageViewFitFlag);
    });
}

// The scanned page's zoom box in the running program: the toolbar's "Zoom"
// opens it with the page's zoom; a press on each of its controls goes to the
// pointer dispatch, which sets the field (25, 50, 100 % or the zoom that fits
// the view), applies it to the page and its title (a double-click on OK also
// closes the box) or closes the box.
TEST_F(ScannedPageWindowTest, TheZoomButtonOpensTheZoomBoxWhoseControlsSetAndApplyThePagesZoom) {
    // A page of five-line staves, 1000 x 1400 pixels.
    QImage picture(1000, 1400, QImage::Format_RGB32);
    picture.fill(Qt::white);
    {
        QPainter p(&picture);
        p.setPen(QPen(Qt::black, 2));
        for (int staff = 0; staff < 10; ++staff)
            for (int line = 0; line < 5; ++line) p.drawLine(80, 120 + 120 * staff + 12 * line, 920, 120 + 120 * staff + 12 * line);
    }
    const fs::path png = docs.path() / "lines.png";
    ASSERT_TRUE(picture.save(QString::fromStdString(png.string()), "PNG"));
    runProgram([&](MainFrame& frame) {
        ASSERT_TRUE(openPageImageDocument(renderUnderTest(), kKindBitmap, png));
        ScannedPageWindow* window = showScannedPage(frame);
        ASSERT_NE(window, nullptr);
        frame.sendCommand(42083);
        ASSERT_EQ(scannedPagesState().pageViewZoom, 50);

        ASSERT_TRUE(window->toolbar()->clickKey(12));
        QPointer<ZoomBoxWindow> box = window->zoomBox();
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
        EXPECT_EQ(pointerWindow(PointerWindowRole::ZoomBox), windowRef(box));
        EXPECT_EQ(box->percentField()->text(), QStringLiteral("50"));
        auto press = [&](int control, bool twice = false) {
            const QPoint at = box->control(control)->geometry().center();
            EXPECT_EQ(box->controlAt(at), control);
            if (twice) QTest::mouseDClick(box, Qt::LeftButton, {}, at);
            else QTest::mouseClick(box, Qt::LeftButton, {}, at);
        };
        const struct {
            int control;
            const char* field;
        } presets[] = {{kZoomBox25, "25"}, {kZoomBox100, "100"}, {kZoomBox50, "50"}};
        for (const auto& c : presets) {
            press(c.control);
            EXPECT_EQ(box->percentField()->text(), QString::fromLatin1(c.field)) << c.control;
            EXPECT_EQ(scannedPagesState().pageViewZoom, 50) << "not applied yet";
        }
        // Fit: the active view less its toolbar's 26 pixels against the page.
        const ScreenSize view = measureActiveView();
        const int fit = fitZoomPercent(view.width, view.height, 1000, 1400);
        press(kZoomBoxFit);
        EXPECT_EQ(box->percentField()->text(), QString::number(fit));
        if (const char* shots = std::getenv("CX_SCREENSHOT_DIR")) {
            QApplication::processEvents();
            box->grab().save(QString::fromStdString((fs::path(shots) / "zoom_box.png").string()));
            frame.grab().save(QString::fromStdString((fs::path(shots) / "zoom_box_frame.png").string()));
        }
        press(kZoomBoxApply);
        EXPECT_EQ(scannedPagesState().pageViewZoom, fit);
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Scanned page - lines.png %1%").arg(fit));
        ASSERT_NE(box, nullptr);

        // A typed percentage goes in with Enter.
        box->percentField()->setText(QStringLiteral("75"));
        QTest::keyClick(box->percentField(), Qt::Key_Return);
        EXPECT_EQ(scannedPagesState().pageViewZoom, 75);
        // A double-click on OK applies and closes the box.
        box->percentField()->setText(QStringLiteral("60"));
        press(kZoomBoxApply, true);
        EXPECT_EQ(scannedPagesState().pageViewZoom, 60);
        EXPECT_TRUE(QTest::qWaitFor([&] { return box.isNull(); }));
        EXPECT_EQ(pointerWindow(PointerWindowRole::ZoomBox), kNoWindow);
        // Opened again it shows the new zoom; Close closes it.
        ASSERT_TRUE(window->toolbar()->clickKey(12));
        box = window->zoomBox();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->percentField()->text(), QStringLiteral("60"));
        press(kZoomBoxClose);
        EXPECT_TRUE(QTest::qWaitFor([&] { return box.isNull(); }));
        EXPECT_EQ(scannedPagesState().pageViewZoom, 60);
    });
}

TEST_F(ScannedPageWindowTest, APdfDocumentsFirstPageOpensAtThePageResolution) {
    const fs::path score = writeNotationScore(docs.path());
    if (!fs::exists(score)) GTEST_SKIP() << "the page drawing's bench fixtures are not built";
    std::vector<KnownStaff> known;
    const QImage drawn = drawPageAsBenchDoes(score, known);
    resetScoreDocumentState();
    clearScoreDocument();
    // Two pages, the drawn page first, each 4 x 6 inches.
    const fs::path pdf = docs.path() / "pages.pdf";
    {
        QPdfWriter writer(QString::fromStdString(pdf.string()));
        writer.setResolution(150);
        writer.setPageSize(QPageSize(QSizeF(4, 6), QPageSize::Inch));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        painter.drawImage(QRect(0, 0, 600, 900), drawn);
        writer.newPage();
        painter.fillRect(QRect(0, 0, 600, 900), Qt::black);
    }
    runProgram([&](MainFrame& frame) {
        queueDocument(pdf);
        drainOpenQueue(renderUnderTest());
        ASSERT_NE(showScannedPage(frame), nullptr);
        const PageImageRecord& page = scannedPagesState().view;
        EXPECT_NEAR(page.width, 1200, 2);
        EXPECT_NEAR(page.height, 1800, 2);
        EXPECT_EQ(page.outlines.count, int(known.size()));
        EXPECT_EQ(scannedPagesState().pdfDocumentPath, pdf);
        EXPECT_TRUE(bridge.boxes().empty());
    });
}

// A PDF document opened on a fresh start, its page holding a picture whose
// size lies in objects of their own: the page window comes up over the
// document area with the page in view, not folded to its toolbar, and keeps
// a useful size when restored.
TEST_F(ScannedPageWindowTest, APdfPageOpensOverTheDocumentArea) {
    const std::string content = "q 400 0 0 300 100 300 cm /P Do Q";
    std::string pixels;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) pixels += char((x / 8 + y / 8) % 2 ? 0x20 : 0xE0);
    const fs::path pdf = docs.path() / "picture.pdf";
    std::ofstream(pdf, std::ios::binary) << pdfOfObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /P 5 0 R >> >> "
        "/Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /XObject /Subtype /Image /Width 6 0 R /Height 7 0 R /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 /Length " + std::to_string(pixels.size()) + " >>\nstream\n" + pixels + "\nendstream",
        "64",
        "48",
    });
    runProgram([&](MainFrame& frame) {
        frame.resize(1024, 720);
        QApplication::processEvents();
        queueDocument(pdf);
        drainOpenQueue(renderUnderTest());
        QApplication::processEvents();
        EXPECT_TRUE(bridge.boxes().empty());
        ASSERT_TRUE(scannedPagesState().view.hasImage());
        QMdiSubWindow* sub = frame.documentWindow(DocumentKind::ScannedPage);
        ASSERT_NE(sub, nullptr);
        const QSize area = frame.mdiArea()->viewport()->size();
        EXPECT_TRUE(sub->isMaximized());
        EXPECT_EQ(sub->size(), area);
        ScannedPageWindow* window = openScannedPageWindowWidget();
        ASSERT_NE(window, nullptr);
        EXPECT_GT(window->view()->height(), area.height() / 2);
        sub->showNormal();
        QApplication::processEvents();
        EXPECT_GE(sub->width(), area.width() * 3 / 4);
        EXPECT_GE(sub->height(), area.height() * 3 / 4);
    });
}

TEST_F(ScannedPageWindowTest, DamagedPicturesAndDocumentsOpenNothingAndSayWhy) {
    const fs::path bitmap = docs.path() / "torn.bmp";
    {
        std::ofstream out(bitmap, std::ios::binary);
        out << "BM" << std::string(60, '\x7f');
    }
    const fs::path pdf = docs.path() / "torn.pdf";
    {
        std::ofstream out(pdf, std::ios::binary);
        out << "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer garbage";
    }
    const fs::path good = docs.path() / "good.bmp";
    QImage picture(120, 80, QImage::Format_RGB32);
    picture.fill(Qt::white);
    ASSERT_TRUE(picture.save(QString::fromStdString(good.string()), "BMP"));
    runProgram([&](MainFrame& frame) {
        for (const fs::path& p : {bitmap, pdf}) {
            queueDocument(p);
            drainOpenQueue(renderUnderTest());
            EXPECT_EQ(openScannedPageWindowWidget(), nullptr) << p;
            EXPECT_FALSE(scannedPagesState().view.hasImage()) << p;
            ASSERT_FALSE(bridge.boxes().empty()) << p;
            const RecordedBox box = bridge.boxes().back();
            EXPECT_EQ(box.kind, MessageKind::Error);
            EXPECT_NE(box.text.find("File could not be loaded: " + p.string()), std::string::npos) << box.text;
        }
        EXPECT_TRUE(pageStore().scannedPages.empty());
        // With a page open, a damaged picture leaves it as it was.
        queueDocument(good);
        drainOpenQueue(renderUnderTest());
        ASSERT_NE(openScannedPageWindowWidget(), nullptr);
        const auto before = pagePixels();
        const std::size_t boxes = bridge.boxes().size();
        queueDocument(bitmap);
        drainOpenQueue(renderUnderTest());
        EXPECT_EQ(bridge.boxes().size(), boxes + 1);
        EXPECT_EQ(pagePixels(), before);
        EXPECT_EQ(scannedPagesState().sourcePath, good);
        EXPECT_EQ(pageStore().scannedPages.size(), 1u);
        (void)frame;
    });
}

TEST_F(ScannedPageWindowTest, TheWindowsCommandsTurnThePageAndTheWritersSaveIt) {
    const fs::path score = writeNotationScore(docs.path());
    if (!fs::exists(score)) GTEST_SKIP() << "the page drawing's bench fixtures are not built";
    std::vector<KnownStaff> known;
    const QImage drawn = drawPageAsBenchDoes(score, known);
    const fs::path png = docs.path() / "page.png";
    drawn.save(QString::fromStdString(png.string()), "PNG");
    resetScoreDocumentState();
    clearScoreDocument();
    runProgram([&](MainFrame& frame) {
        ASSERT_TRUE(openPageImageDocument(renderUnderTest(), kKindBitmap, png));
        ASSERT_NE(showScannedPage(frame), nullptr);
        PageImageRecord& page = scannedPagesState().view;
        const auto before = pagePixels();
        const int outlines = page.outlines.count;
        ASSERT_GT(outlines, 0);
        const int w = page.width, h = page.height;

        // A quarter turn: the sides swap, the outlines go, the progress
        // window showed "Turning on side" and closed.
        ASSERT_TRUE(frame.sendCommand(42275));
        EXPECT_EQ(page.width, h);
        EXPECT_EQ(page.height, w);
        EXPECT_EQ(page.outlines.count, 0);
        const auto progress = bridge.progressLog();
        EXPECT_NE(std::find_if(progress.begin(), progress.end(),
                               [](const std::string& l) { return l.find("Turning on side") != std::string::npos; }),
                  progress.end());
        ASSERT_TRUE(frame.sendCommand(42026));
        EXPECT_EQ(pagePixels(), before);
        ASSERT_TRUE(frame.sendCommand(42009));
        ASSERT_TRUE(frame.sendCommand(42009));
        EXPECT_EQ(pagePixels(), before);
        // Locating the staves again finds the same outlines.
        ASSERT_TRUE(frame.sendCommand(42276));
        EXPECT_EQ(page.outlines.count, outlines);
        // Zooming: steps of 4/3 within the view's limits, by the command
        // and by Ctrl and the wheel; the wheel alone scrolls.
        frame.sendCommand(42083);
        EXPECT_EQ(scannedPagesState().pageViewZoom, 50);
        frame.sendCommand(42075);
        EXPECT_EQ(scannedPagesState().pageViewZoom, 66);
        ScannedPageClient* view = openScannedPageWindowWidget()->view();
        auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers) {
            const QPointF at(50, 50);
            QWheelEvent e(at, view->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
            QApplication::sendEvent(view, &e);
        };
        // Turned towards the user (a negative delta) it zooms in.
        wheel(-120, Qt::ControlModifier);
        EXPECT_EQ(scannedPagesState().pageViewZoom, 88);
        wheel(120, Qt::ControlModifier);
        EXPECT_EQ(scannedPagesState().pageViewZoom, 66);
        wheel(-120, Qt::ControlModifier);
        EXPECT_FALSE(scannedPagesState().pageViewFitFlag);
        // At full size the page reaches well below the view.
        frame.sendCommand(42084);
        const int scrolled = view->scrollY();
        wheel(-120, Qt::NoModifier);
        EXPECT_EQ(view->scrollY(), scrolled + 48);

        // Saved as a bitmap and as a TIFF file, both read back to the page.
        const FrameServices& f = frameServices();
        const fs::path bmp = docs.path() / "saved.bmp";
        const fs::path tif = docs.path() / "saved.tif";
        ASSERT_TRUE(f.savePageImageBitmap(bmp.string()));
        ASSERT_TRUE(f.recordPageImageName(tif.string()));
        EXPECT_EQ(f.pageImageName(), bmp.string());
        for (const fs::path& saved : {bmp, tif}) {
            const QImage back(QString::fromStdString(saved.string()));
            ASSERT_FALSE(back.isNull()) << saved;
            EXPECT_EQ(back.depth(), 1) << saved;
            ASSERT_EQ(back.size(), QSize(w, h)) << saved;
            int differing = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    differing += (qGray(back.pixel(x, y)) < 128) != before[std::size_t(y)][std::size_t(x)];
            EXPECT_EQ(differing, 0) << saved;
        }
        // The scanned-page window offers no edits: Delete, Undo and Redo are greyed.
        EXPECT_FALSE(frame.isCommandEnabled(42012, DocumentKind::ScannedPage));
        EXPECT_FALSE(frame.isCommandEnabled(57643, DocumentKind::ScannedPage));
    });
}

// SANE's own test device, enabled for this test only through a
// configuration folder of its own.
class SaneTestDevice {
public:
    explicit SaneTestDevice(const fs::path& folder) {
        fs::create_directories(folder);
        std::ofstream(folder / "dll.conf") << "test\n";
        std::ofstream(folder / "test.conf") << "number_of_devices 1\nmode Gray\ndepth 8\nresolution 100.0\n"
                                            << "test-picture \"Grid\"\nbr_x 80.0\nbr_y 100.0\n";
        env.set("SANE_CONFIG_DIR", folder.string());
    }

private:
    ScopedEnv env;
};

TEST_F(ScannedPageWindowTest, AScannedImageOpensAsThePage) {
    SaneTestDevice device(home.dataHome() / "sane");
    runProgram([&](MainFrame& frame) {
        if (!startScannerAcquisition(renderUnderTest())) {
            const std::string why = bridge.boxes().empty() ? std::string() : bridge.boxes().back().text;
            GTEST_SKIP() << "SANE's test backend is not available here: " << why;
        }
        EXPECT_TRUE(scannedPagesState().acquisitionActive);
        // The scan thread's event passes through the loop's filter, the
        // image goes to the main frame and opens in the window.
        QTRY_VERIFY_WITH_TIMEOUT(openScannedPageWindowWidget() != nullptr, 30000);
        const PageImageRecord& page = scannedPagesState().view;
        // 80 x 100 mm at 100 dots per inch.
        EXPECT_NEAR(page.width, 315, 2);
        EXPECT_NEAR(page.height, 394, 2);
        EXPECT_EQ(page.resolution, 100);
        // The grid's black lines are ink, the squares paper.
        const auto pixels = pagePixels();
        int ink = 0;
        for (const auto& row : pixels) ink += int(std::count(row.begin(), row.end(), true));
        EXPECT_GT(ink, page.width * page.height / 50);
        EXPECT_LT(ink, page.width * page.height / 2);
        // The connection closed after the transfer.
        EXPECT_FALSE(isSourceManagerOpen());
        EXPECT_FALSE(scannedPagesState().acquisitionActive);
        EXPECT_EQ(frame.activeDocumentKind(), DocumentKind::ScannedPage);
        EXPECT_EQ(pageStore().scannedPages.size(), 1u);
    });
}

}  // namespace
}  // namespace cx::test
