// The readers of the scanned page's pictures and PDF documents driven by
// arbitrary bytes: shared by the libFuzzer target and the unit test that runs
// the seeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace cx {

// The files the bytes are written to, in folder (which must exist). The
// caller installs a user-interface bridge.
void preparePagePictureFuzzing(const std::filesystem::path& folder);

// Writes the bytes as a file and opens it as the scanned page: bytes that
// start like a PDF document through the PDF reader, others (Windows bitmaps,
// TIFF and the other pictures) through the picture reader; either page is
// kept small (a PDF page drawn small, a larger picture reduced). A page that
// opens holds a one-bit image within those pixels. The check of the sizes
// of a PDF document's pictures reads the bytes too, whatever they start
// with; a document it refuses does not open. Returns 0; a fault shows as a
// crash, a sanitizer report or an abort.
int fuzzPagePictureReader(const std::uint8_t* data, std::size_t size);

}  // namespace cx
