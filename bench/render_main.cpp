// Draws one page of a score file with the program's own page drawing into a
// PNG (and, when asked, the whole score into a PDF through the print
// command's page loop) and reports the time one screen drawing of the page
// takes.
//
//   bench_render in.opt --page N --zoom Z --png out.png [--pdf out.pdf] [--repeat R]
//
// Z is the zoom factor (1 = 100 %; "100%" is read the same way). The score is
// read with the program's score file reader; the page is measured once (as
// the score window does before it paints) and then drawn R times (default
// 50) at the zoom; the figures reported are the mean, median, fastest and
// first time of one drawing (the first one also makes the fonts). A second
// line counts the page's rests and those whose middle lies off the five
// lines of their staff (an ordinary staff, a line space of 6 page units).
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/app_state.h"
#include "exchange/score_file.h"
#include "render/render_state.h"
#include "render/drawn_symbol_table.h"
#include "render/page_background.h"
#include "render/score_page_drawing.h"
#include "render/score_printing.h"
#include "render/staff_row_table.h"
#include "score/page_store.h"
#include "score/score_model.h"

namespace {

namespace fs = std::filesystem;

struct Options {
    fs::path input;
    int page = 1;
    double zoom = 1.0;
    fs::path png;
    fs::path pdf;
    int repeat = 50;
};

int usage(const char* program) {
    std::fprintf(stderr, "usage: %s in.opt --page N --zoom Z --png out.png [--pdf out.pdf] [--repeat R]\n", program);
    return 2;
}

bool parseZoom(std::string text, double& zoom) {
    double scale = 1.0;
    if (!text.empty() && text.back() == '%') {
        text.pop_back();
        scale = 0.01;
    }
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0') return false;
    zoom = v * scale;
    return zoom >= 0.1 && zoom <= 8.0;
}

bool parseArguments(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--page" && hasValue) {
            o.page = std::atoi(argv[++i]);
        } else if (a == "--zoom" && hasValue) {
            if (!parseZoom(argv[++i], o.zoom)) return false;
        } else if (a == "--png" && hasValue) {
            o.png = argv[++i];
        } else if (a == "--pdf" && hasValue) {
            o.pdf = argv[++i];
        } else if (a == "--repeat" && hasValue) {
            o.repeat = std::max(1, std::atoi(argv[++i]));
        } else if (!a.empty() && a[0] != '-' && o.input.empty()) {
            o.input = a;
        } else {
            return false;
        }
    }
    return !o.input.empty() && !o.png.empty();
}

// The page store writes page files into the shared folder; a folder of the
// run keeps them away from the user's.
class ScratchSharedFolder {
public:
    ScratchSharedFolder() {
        path_ = fs::temp_directory_path() / ("cx-bench-render-" + std::to_string(::getpid()));
        std::error_code ec;
        fs::create_directories(path_, ec);
        cx::appState().makerAppDataFolder = path_;
    }
    ~ScratchSharedFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }

private:
    fs::path path_;
};

// The whole score through the print command's page loop into a PDF file.
bool writePdf(cx::RenderState& rs, const fs::path& path) { return cx::printScoreToFile(rs, path); }

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Options o;
    if (!parseArguments(argc, argv, o)) return usage(argv[0]);
    QApplication app(argc, argv);
    ScratchSharedFolder scratch;

    // The tool's own drawing state, made once as the program makes its own,
    // answering the page drawing's questions about the program's score.
    const auto state = std::make_unique<cx::RenderState>();
    cx::RenderState& rs = *state;
    cx::installPageDrawingServices(rs, cx::scoreModel());
    cx::initColourTables(rs);
    cx::initMusicGlyphTable(rs.glyphTable);
    if (!cx::readScoreFile(o.input, false, false)) {
        std::fprintf(stderr, "cannot read %s\n", o.input.string().c_str());
        return 1;
    }
    cx::ScoreModel& m = cx::scoreModel();
    if (o.page < 1 || o.page > m.pageCount) {
        std::fprintf(stderr, "the score has %d page(s); page %d does not exist\n", m.pageCount, o.page);
        return 1;
    }
    m.currentPage = o.page;
    cx::loadPageStaffLayout();
    // A page that is not a scanned page shows no split pane.
    rs.view.splitRowHeight = cx::kNotSplit;
    cx::setScoreZoom(rs, o.zoom, false);

    // The window: the page and a margin that shows its edge and the surround.
    const QSize page = cx::pageExtentPixels(rs, m);
    const int width = std::max(page.width(), 100) + 24;
    const int height = std::max(page.height(), 100) + 24;
    QImage window(width, height, QImage::Format_RGB32);
    window.fill(Qt::white);
    QPainter painter(&window);
    cx::DrawContext windowDc(painter);
    const cx::IntRect paint{0, 0, width - 1, height - 1};

    // As after a page change: the barline columns settle in a measuring pass.
    rs.editor.realignRequest = true;
    cx::relayoutScorePage(rs, m, m.currentPage);

    std::vector<double> times;
    times.reserve(std::size_t(o.repeat));
    for (int i = 0; i < o.repeat; ++i) {
        const auto start = std::chrono::steady_clock::now();
        cx::drawScorePage(rs, m, m.currentPage, 1, 1, &windowDc, paint, nullptr);
        const auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    painter.end();
    // The page's tables as drawn, before printing draws the other pages.
    const int symbols = rs.drawnSymbols.count;
    const int rows = rs.staffRows.count;
    int rests = 0, restsOffStaff = 0;
    for (int i = 0; i < symbols; ++i) {
        const cx::DrawnSymbol& e = rs.drawnSymbols.entries[std::size_t(i)];
        const auto stream = m.stream(e.staff);
        if (e.row < 0 || e.row >= rows || e.offset < 0 || std::size_t(e.offset) >= stream.size()) continue;
        if ((stream[std::size_t(e.offset)] & 7) != 5) continue;
        ++rests;
        const double middle = rs.staffRows.rows[std::size_t(e.row)].middleY;
        if (std::abs((e.top + e.bottom) / 2.0 - middle) > 2 * 6 + 3) ++restsOffStaff;
    }
    if (!window.save(QString::fromStdString(o.png.string()), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", o.png.string().c_str());
        return 1;
    }
    if (!o.pdf.empty() && !writePdf(rs, o.pdf)) {
        std::fprintf(stderr, "cannot write %s\n", o.pdf.string().c_str());
        return 1;
    }
    double sum = 0;
    for (double t : times) sum += t;
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    std::printf("page %d of %s at zoom %.2f: %d drawings; a page takes %.3f ms on average, %.3f ms median, "
                "%.3f ms fastest, %.3f ms the first (%d symbols, %d staff rows)\n",
                o.page, o.input.filename().string().c_str(), o.zoom, o.repeat, sum / double(times.size()),
                sorted[sorted.size() / 2], sorted.front(), times.front(), symbols, rows);
    std::printf("rests: %d on the page, %d with their middle off the staff lines\n", rests, restsOffStaff);
    return 0;
}
