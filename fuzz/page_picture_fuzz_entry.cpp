#include "fuzz/page_picture_fuzz_entry.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "fuzz/fuzz_streams.h"
#include "pageimage/page_image_files.h"
#include "pageimage/pdf_picture_sizes.h"
#include "pageimage/scanned_page_state.h"
#include "score/page_store.h"

namespace cx {

namespace {

using fuzzing::check;

// A page holds at most this many pixels (a PDF page is drawn within them, a
// larger picture reduced to them): the readers and the reduction are what is
// tried, and a whole page at the page resolution would make each run last
// tens of milliseconds (most of it clearing and scanning the pixels).
constexpr double kMostFuzzPagePixels = 256.0 * 256.0;

std::filesystem::path& fuzzFolder() {
    static std::filesystem::path path;
    return path;
}

// The threads of the process.
std::ptrdiff_t threadCount() {
    std::error_code ec;
    std::filesystem::directory_iterator tasks("/proc/self/task", ec);
    return ec ? 0 : std::distance(tasks, std::filesystem::directory_iterator());
}

// A page is read on a thread of its own that ends after handing over what
// it read; on its way out it frees the toolkit's data about itself. Waiting
// for it to end (a second at most) keeps that memory from being taken for a
// leak of the run, and every run starts with the threads of the one before.
void awaitThreadsEnded(std::ptrdiff_t before) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (threadCount() > before && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
}

}  // namespace

void preparePagePictureFuzzing(const std::filesystem::path& folder) { fuzzFolder() = folder; }

int fuzzPagePictureReader(const std::uint8_t* data, std::size_t size) {
    const bool pdf = size >= 5 && std::memcmp(data, "%PDF-", 5) == 0;
    // The check of the pictures' declared sizes reads any bytes, a PDF
    // document's or not; a document it refuses never opens.
    const std::string sizeProblem = declaredPdfPictureProblem(
        std::string_view(reinterpret_cast<const char*>(data), size), PdfDrawingBounds{}.mostBytes);
    const std::filesystem::path path = fuzzFolder() / (pdf ? "page.pdf" : "page.img");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);

    ScannedPagesState& st = scannedPagesState();
    st.imageDocumentPath.clear();
    st.pdfDocumentPath.clear();
    const std::ptrdiff_t threads = threadCount();
    const bool opened = pdf ? openPdfDocument(path, kMostFuzzPagePixels) : openImageDocument(path, kMostFuzzPagePixels);
    awaitThreadsEnded(threads);
    if (opened) {
        check(!pdf || sizeProblem.empty());
        const PageImageRecord& page = st.view;
        check(page.hasImage());
        check(page.width <= kMaxPageImageSide && page.height <= kMaxPageImageSide);
        // A drawn page's sides are its size at the resolution rounded up.
        check(double(page.width - 1) * (page.height - 1) <= kMostFuzzPagePixels);
        check(page.resolution > 0);
        check((pdf ? st.pdfDocumentPath : st.imageDocumentPath) == path);
        check(page.outlines.count >= 0 && page.outlines.count <= kMaxStaffOutlines);
    }
    // Each opened page adds to the page list: it starts empty again.
    pageStore().scannedPages.clear();
    st.currentScannedPage = -1;
    return 0;
}

}  // namespace cx
