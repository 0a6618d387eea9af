// Opening the first page of a PDF document as the scanned page: drawn on a
// thread of its own within the pixels of the largest sheet, stopped by Esc;
// a document whose drawing runs out of memory gives a message.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/pdf_objects.h"
#include "common/ui_state.h"
#include "pageimage/page_image_files.h"
#include "pageimage/scanned_page_state.h"
#include "platform/com_server.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"

namespace cx {
namespace {

// A one-page PDF of the given size in points whose page draws `content`,
// stored through the filter named by `filter` where one is given.
std::string pdfWithPage(double width, double height, const std::string& content, const std::string& filter = {}) {
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " + std::to_string(height) +
            "] /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + (filter.empty() ? "" : " /Filter /" + filter) +
            " >>\nstream\n" + content + "\nendstream",
    };
    return test::pdfOfObjects(objects);
}

// A compressed (zlib) stream that inflates to "(" and `count` times the
// letter A: a text string of that length, from a few bytes per 258 letters
// (one fixed-code block of back-references to the letter before).
std::string compressedLongString(std::uint64_t count) {
    std::string out = "\x78\x01";
    std::uint32_t bits = 0;
    int used = 0;
    const auto put = [&](std::uint32_t value, int n) {  // n bits, lowest first
        bits |= value << used;
        used += n;
        while (used >= 8) {
            out += char(bits & 0xFF);
            bits >>= 8;
            used -= 8;
        }
    };
    // A fixed-code literal below 144 is its value plus 0x30 in 8 bits, sent
    // from the highest bit.
    const auto literal = [&](int c) {
        const std::uint32_t code = std::uint32_t(c + 0x30);
        for (int i = 7; i >= 0; --i) put((code >> i) & 1, 1);
    };
    put(1, 1);  // the last block
    put(1, 2);  // fixed codes
    literal('(');
    literal('A');
    for (std::uint64_t n = 1; n + 258 <= count; n += 258) {
        for (int i = 7; i >= 0; --i) put((0xC5u >> i) & 1, 1);  // length 258: code 285, 11000101
        put(0, 5);                                              // distance 1: code 0
    }
    put(0, 7);  // end of block
    if (used > 0) put(0, 8 - used);
    return out;
}

class EscapeHeld : public UiStateProvider {
public:
    bool isKeyDown(int) override { return false; }
    bool isEscapePressed() override { return true; }
    void setCursor(CursorShape) override {}
    void beep() override {}
    void setStatusBarText(const std::string&) override {}
};

bool isLoaded(const std::string& library) {
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) ::dlclose(handle);
    return handle != nullptr;
}

// The processes this one has started that are still there.
int childProcesses() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        long parent = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &parent) == 2 && parent == ::getpid()) ++count;
    }
    return count;
}

TEST(PdfPageOpen, ThePdfReaderIsLoadedWithTheFirstDocumentOrRefusedWithTheReason) {
    const std::filesystem::path reader = programLibraryFolder() / kPdfLibraryName;
    // The PDF library comes into the process with the program's reader, when
    // the first document is opened.
    if (!isLoaded(reader.string())) {
        EXPECT_FALSE(isLoaded("libpoppler-qt6.so.3"));
        test::TempDir dir;
        test::RecordingUiBridge ui;
        const std::filesystem::path file = dir / "page.pdf";
        std::ofstream(file, std::ios::binary) << pdfWithPage(612, 792, "0 g 0 0 306 792 re f");
        ASSERT_TRUE(openPdfDocument(file)) << (ui.boxes().empty() ? "" : ui.boxes()[0].text);
        EXPECT_TRUE(isLoaded(reader.string()));
        EXPECT_TRUE(isLoaded("libpoppler-qt6.so.3"));
    }

    struct Case {
        std::filesystem::path file;
        bool loads;
        const char* reason;
    };
    const Case cases[] = {
        {reader, true, ""},
        {programLibraryFolder() / "no_such_reader.so", false, "could not be loaded"},
        {programLibraryFolder() / "libcx_mmio.so", false, "lacks its entry point"},
    };
    for (const Case& c : cases) {
        std::string error;
        const DrawFirstPdfPageFn draw = loadPdfLibrary(c.file, error);
        EXPECT_EQ(draw != nullptr, c.loads) << c.file;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.file << ": " << error;
    }
}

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
    // Its resolution is the one it was drawn at, so that its staves and
    // notes are measured in the page's own inches.
    EXPECT_EQ(page.resolution, std::lround(pdfPageResolution(14400, 14400)));
    EXPECT_EQ(page.positions.resolution, page.resolution);
    EXPECT_TRUE(ui.boxes().empty());

    // Asked for fewer pixels, a Letter page is drawn at the resolution
    // that fits them.
    const double fewer = 512.0 * 512.0;
    const double dpi = pdfPageResolution(612, 792, fewer);
    EXPECT_NEAR(dpi, std::sqrt(fewer / (8.5 * 11.0)), 1e-6);
    const std::filesystem::path letter = dir / "letter.pdf";
    std::ofstream(letter, std::ios::binary) << pdfWithPage(612, 792, "0 g 0 0 306 792 re f");
    ASSERT_TRUE(openPdfDocument(letter, fewer)) << (ui.boxes().empty() ? "" : ui.boxes()[0].text);
    const PageImageRecord& small = scannedPagesState().view;
    EXPECT_NEAR(small.width, 8.5 * dpi, 1);
    EXPECT_NEAR(small.height, 11.0 * dpi, 1);
    EXPECT_LE(double(small.width - 1) * (small.height - 1), fewer);
    EXPECT_EQ(small.resolution, std::lround(dpi));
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
    // The drawing has stopped before the opening returns: left running in
    // the PDF library, it could outlive the program's end.
    EXPECT_EQ(pageOpeningsRunning(), 0);
    EXPECT_EQ(childProcesses(), 0);
    setUiStateProvider(nullptr);
    EXPECT_FALSE(opened);
    ASSERT_EQ(ui.boxes().size(), 1u);
    EXPECT_NE(ui.boxes()[0].text.find("stopped"), std::string::npos) << ui.boxes()[0].text;
    EXPECT_TRUE(scannedPagesState().pdfDocumentPath.empty());
    const auto progress = ui.progressLog();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), "show(esc):Opening file - press Esc to stop|busy.pdf");
    EXPECT_EQ(progress.back(), "close");
}

// A one-page PDF whose page draws one picture of `width` x `height` pixels
// (one grey byte each, of which the file holds a few). `heightText` is what
// the picture's dictionary states as its height: the number, or a
// reference to the object that holds it.
std::string pdfWithPicture(const std::string& width, const std::string& heightText, const std::string& height) {
    const std::string pixels(64, '\x80');
    const std::string content = "q 612 0 0 792 0 0 cm /P Do Q";
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /P 5 0 R >> >> "
        "/Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /XObject /Subtype /Image /Width " + width + " /Height " + heightText +
            " /ColorSpace /DeviceGray /BitsPerComponent 8 /Length " + std::to_string(pixels.size()) +
            " >>\nstream\n" + pixels + "\nendstream",
        height,
    };
    return test::pdfOfObjects(objects);
}

// The same document with the picture's height kept in an object stream.
std::string pdfWithPictureHeightInObjectStream(const std::string& width, const std::string& height) {
    const std::string pixels(64, '\x80');
    const std::string content = "q 612 0 0 792 0 0 cm /P Do Q";
    return test::pdfOfObjectsWithObjectStream(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /P 5 0 R >> >> "
            "/Contents 4 0 R >>",
            "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
            "<< /Type /XObject /Subtype /Image /Width " + width +
                " /Height 6 0 R /ColorSpace /DeviceGray /BitsPerComponent 8 /Length " +
                std::to_string(pixels.size()) + " >>\nstream\n" + pixels + "\nendstream",
        },
        {height});
}

// A page whose picture states more rows than any page has is bounded before
// its drawing starts: refused at once when the picture's size is written
// out in the file's text, directly or in an object of its own; ended at the
// time bound when it is not. Either way the opening leaves nothing drawing
// behind it.
TEST(PdfPageOpen, APictureOfBillionsOfRowsIsRefusedOrEndedAtItsBound) {
    test::TempDir dir;
    const struct {
        const char* name;
        std::string pdf;
        const char* reason;
    } cases[] = {
        {"2^31 rows", pdfWithPicture("1", "2147483648", "0"), "picture of 1 x 2147483648 pixels"},
        {"2^31 - 1 rows of 64", pdfWithPicture("64", "2147483647", "0"), "picture of 64 x 2147483647 pixels"},
        {"2^30 rows in an object of their own", pdfWithPicture("8", "6 0 R", "1073741824"),
         "picture of 8 x 1073741824 pixels"},
        {"2^31 - 1 columns in an object of their own", pdfWithPicture("6 0 R", "64", "2147483647"),
         "picture of 2147483647 x 64 pixels"},
        {"2^30 rows in an object stream", pdfWithPictureHeightInObjectStream("8", "1073741824"),
         "took longer than 1 seconds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path file = dir / "rows.pdf";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.pdf;
        ASSERT_LT(c.pdf.size(), 1024u);
        test::RecordingUiBridge ui;
        scannedPagesState().pdfDocumentPath.clear();
        PdfDrawingBounds bounds;
        bounds.mostTime = std::chrono::seconds(1);
        EXPECT_FALSE(openPdfDocument(file, bounds));
        EXPECT_EQ(pageOpeningsRunning(), 0);
        EXPECT_EQ(childProcesses(), 0);
        ASSERT_EQ(ui.boxes().size(), 1u);
        EXPECT_NE(ui.boxes()[0].text.find(c.reason), std::string::npos) << ui.boxes()[0].text;
        EXPECT_TRUE(scannedPagesState().pdfDocumentPath.empty());
    }
}

// A one-page PDF whose page runs `drawing` (uncompressed) with the picture
// object /P at hand: a stream of the 64 bytes `pixels` whose dictionary
// holds `keys`.
std::string pdfWithDrawingAndPicture(const std::string& drawing, const std::string& keys,
                                     const std::string& pixels = std::string(64, '\x80')) {
    return test::pdfOfObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /P 5 0 R >> >> "
        "/Contents 4 0 R >>",
        "<< /Length " + std::to_string(drawing.size()) + " >>\nstream\n" + drawing + "\nendstream",
        "<< /Type /XObject " + keys + " /Length " + std::to_string(pixels.size()) + " >>\nstream\n" + pixels +
            "\nendstream",
    });
}

// A page that draws the picture object with the dictionary `keys`.
std::string pdfDrawingPicture(const std::string& keys, const std::string& pixels = std::string(64, '\x80')) {
    return pdfWithDrawingAndPicture("q 612 0 0 792 0 0 cm /P Do Q", keys, pixels);
}

// A page that draws a picture written into its drawing: `keys`, then the
// 64 bytes `pixels`.
std::string pdfDrawingInlinePicture(const std::string& keys, const std::string& pixels = std::string(64, '\x80')) {
    return pdfWithDrawingAndPicture("q 612 0 0 792 0 0 cm BI " + keys + " ID " + pixels + " EI Q",
                                    "/Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8");
}

// The 64 bytes of a picture's pixels that spell out `text`.
std::string pixelsSpelling(const std::string& text) { return text + std::string(64 - text.size(), ' '); }

// A picture's size is read from the document's text as the PDF reader
// reads it: names with their escapes decoded, strings and comments passed
// over, pictures written into a page's drawing with their short keys, the
// bytes of a stream's data not taken for keys. A picture larger than an
// opening may take is refused before the drawing starts (the drawing's time
// bound is far from reached); small pictures open whatever their strings,
// comments or pixels say.
TEST(PdfPageOpen, PictureSizesAreReadAsThePdfReaderReadsThem) {
    const std::string gray8 = " /ColorSpace /DeviceGray /BitsPerComponent 8";
    const struct {
        const char* name;
        std::string pdf;
        const char* reason;  // empty for a document that opens
    } cases[] = {
        {"an escaped key", pdfDrawingPicture("/Subtype /Image /Width 100000 /Heigh#74 100000" + gray8),
         "picture of 100000 x 100000 pixels"},
        {"an escaped subtype", pdfDrawingPicture("/Subtype /Imag#65 /Width 100000 /Height 100000" + gray8),
         "picture of 100000 x 100000 pixels"},
        {"a string before the keys",
         pdfDrawingPicture("/Subtype /Image /Alt (/Height 10) /Width 100000 /Height 100000" + gray8),
         "picture of 100000 x 100000 pixels"},
        {"a string with escaped and nested brackets before the keys",
         pdfDrawingPicture("/Subtype /Image /Alt (a \\) (b) /Height 10) /Width 100000 /Height 100000" + gray8),
         "picture of 100000 x 100000 pixels"},
        {"a comment before the keys",
         pdfDrawingPicture("/Subtype /Image % /Height 10\n/Width 100000 /Height 100000" + gray8),
         "picture of 100000 x 100000 pixels"},
        {"short keys in a picture object", pdfDrawingPicture("/Subtype /Image /W 100000 /H 100000" + gray8),
         "picture of 100000 x 100000 pixels"},
        {"a picture in the drawing", pdfDrawingInlinePicture("/W 100000 /H 100000 /BPC 8 /CS /G"),
         "picture of 100000 x 100000 pixels"},
        {"a picture in the drawing with full keys",
         pdfDrawingInlinePicture("/Width 100000 /Height 100000 /BitsPerComponent 8 /ColorSpace /DeviceGray"),
         "picture of 100000 x 100000 pixels"},
        {"a small picture", pdfDrawingPicture("/Subtype /Image /Width 8 /Height 8" + gray8), ""},
        {"a small picture in the drawing", pdfDrawingInlinePicture("/W 8 /H 8 /BPC 8 /CS /G"), ""},
        {"a string that mentions a huge size",
         pdfDrawingPicture("/Subtype /Image /Alt (/Width 999999 /Height 999999) /Width 8 /Height 8" + gray8), ""},
        {"pixels that spell out a huge picture's keys",
         pdfDrawingPicture("/Subtype /Image /Width 8 /Height 8" + gray8,
                           pixelsSpelling("<< /Subtype /Image /Width 999999 /Height 999999 >>")),
         ""},
        {"pixels in the drawing that spell out a huge picture",
         pdfDrawingInlinePicture("/W 8 /H 8 /BPC 8 /CS /G", pixelsSpelling("BI /W 999999 /H 999999 ID x")), ""},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path file = dir / "picture.pdf";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.pdf;
        test::RecordingUiBridge ui;
        scannedPagesState().pdfDocumentPath.clear();
        PdfDrawingBounds bounds;
        // A refusal comes before the drawing: a drawing that starts is ended
        // at once, with a message of its own.
        if (*c.reason) bounds.mostTime = std::chrono::seconds(1);
        // The pages that open are drawn small: what is tried is the check.
        const bool opened = openPdfDocument(file, bounds, 256.0 * 256.0);
        EXPECT_EQ(pageOpeningsRunning(), 0);
        EXPECT_EQ(childProcesses(), 0);
        if (*c.reason) {
            EXPECT_FALSE(opened);
            ASSERT_EQ(ui.boxes().size(), 1u);
            EXPECT_NE(ui.boxes()[0].text.find(c.reason), std::string::npos) << ui.boxes()[0].text;
            EXPECT_TRUE(scannedPagesState().pdfDocumentPath.empty());
        } else {
            EXPECT_TRUE(opened) << (ui.boxes().empty() ? "" : ui.boxes()[0].text);
            EXPECT_TRUE(ui.boxes().empty());
            EXPECT_EQ(scannedPagesState().pdfDocumentPath, file);
        }
    }
}

TEST(PdfPageOpen, ADrawingThatRunsOutOfMemoryGivesAMessage) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit leaves";
#else
    // A page whose text string inflates to a quarter of a gigabyte, drawn with
    // little address space to spare: its reading fails to allocate.
    test::TempDir dir;
    const std::filesystem::path file = dir / "long_string.pdf";
    std::ofstream(file, std::ios::binary)
        << pdfWithPage(612, 792, compressedLongString(std::uint64_t{1} << 28), "FlateDecode");

    test::RecordingUiBridge ui;
    scannedPagesState().pdfDocumentPath.clear();
    // The PDF reader is loaded before the address space is limited: the test
    // is about the drawing, not the loading.
    std::string loadError;
    ASSERT_NE(loadPdfLibrary(programLibraryFolder() / kPdfLibraryName, loadError), nullptr) << loadError;
    long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    ASSERT_NE(statm, nullptr);
    ASSERT_EQ(std::fscanf(statm, "%ld", &pages), 1);
    std::fclose(statm);
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &before), 0);
    rlimit tight = before;
    tight.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t{128} << 20);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    const bool opened = openPdfDocument(file);
    setrlimit(RLIMIT_AS, &before);

    EXPECT_FALSE(opened);
    ASSERT_EQ(ui.boxes().size(), 1u);
    EXPECT_NE(ui.boxes()[0].text.find("not enough memory"), std::string::npos) << ui.boxes()[0].text;
    EXPECT_TRUE(scannedPagesState().pdfDocumentPath.empty());
    EXPECT_EQ(ui.progressLog().back(), "close");
#endif
}

}  // namespace
}  // namespace cx
