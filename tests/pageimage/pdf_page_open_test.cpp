// Opening the first page of a PDF document as the scanned page: drawn on a
// thread of its own within the pixels of the largest sheet, stopped by Esc.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "common/ui_state.h"
#include "pageimage/page_image_files.h"
#include "pageimage/scanned_page_state.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"

namespace cx {
namespace {

// A one-page PDF of the given size in points whose page draws `content`.
std::string pdfWithPage(double width, double height, const std::string& content) {
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " + std::to_string(height) +
            "] /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t at : offsets) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", at);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

class EscapeHeld : public UiStateProvider {
public:
    bool isKeyDown(int) override { return false; }
    bool isEscapePressed() override { return true; }
    void setCursor(CursorShape) override {}
    void beep() override {}
    void setStatusBarText(const std::string&) override {}
};

TEST(PdfPageOpen, APageIsDrawnWithinThePixelsOfTheLargestSheet) {
    const struct {
        double width, height;
        double dpi;
    } cases[] = {
        {612, 792, 300.0},           // Letter: the page resolution
        {842, 1191, 300.0},          // A3
        {14400, 14400, 300.0 * std::sqrt(11.7 * 16.6 / 40000.0)},  // the largest page a PDF may have
        {14400, 72, 163.8},          // a long strip: its length fits the image's side
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const double dpi = pdfPageResolution(c.width, c.height);
        EXPECT_NEAR(dpi, c.dpi, 0.1);
        EXPECT_LT(c.width / 72 * dpi, kMaxPageImageSide);
        EXPECT_LE(c.width / 72 * dpi * c.height / 72 * dpi, 11.7 * 16.6 * 300 * 300 * 1.001);
    }

    // The largest page opens with what it draws, not as an empty page.
    test::TempDir dir;
    test::RecordingUiBridge ui;
    const std::filesystem::path file = dir / "huge.pdf";
    std::ofstream(file, std::ios::binary) << pdfWithPage(14400, 14400, "0 g 0 0 7200 14400 re f");
    ASSERT_TRUE(openPdfDocument(file)) << (ui.boxes().empty() ? "" : ui.boxes()[0].text);
    const PageImageRecord& page = scannedPagesState().view;
    EXPECT_NEAR(page.width, 14400 / 72 * pdfPageResolution(14400, 14400), 2);
    EXPECT_TRUE(ui.boxes().empty());
}

TEST(PdfPageOpen, EscapeStopsTheDrawingWithAMessageAndKeepsThePage) {
    // A page of many thousands of filled shapes takes a while to draw.
    std::string content;
    for (int i = 0; i < 200000; ++i) content += std::to_string(i % 600) + " " + std::to_string(i % 800) + " 3 3 re f\n";
    test::TempDir dir;
    const std::filesystem::path file = dir / "busy.pdf";
    std::ofstream(file, std::ios::binary) << pdfWithPage(612, 792, content);

    test::RecordingUiBridge ui;
    scannedPagesState().pdfDocumentPath.clear();
    EscapeHeld escape;
    setUiStateProvider(&escape);
    const bool opened = openPdfDocument(file);
    setUiStateProvider(nullptr);
    EXPECT_FALSE(opened);
    ASSERT_EQ(ui.boxes().size(), 1u);
    EXPECT_NE(ui.boxes()[0].text.find("stopped"), std::string::npos) << ui.boxes()[0].text;
    EXPECT_TRUE(scannedPagesState().pdfDocumentPath.empty());
    const auto progress = ui.progressLog();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), "show:Opening file - press Esc to stop|busy.pdf");
    EXPECT_EQ(progress.back(), "close");
}

}  // namespace
}  // namespace cx
