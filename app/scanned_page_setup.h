// Connects the scanned-page window to the program: pictures, PDF documents
// and scanned images open in it; its painters, the main frame's page-image
// menu states and writers, the score view's questions about page images, and
// the commands it answers while it is active (zoom, turning, locating
// staves). Also the scanner: its events pass through the loop's filter first,
// and each image it transfers opens in the window. No menu command starts a
// scan; startScannerAcquisition does.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/command_map.h"

namespace cx {

class MainFrame;
class ScannedPageWindow;
class ScanSourceManager;
struct RenderState;

// The painters, the slots and the windows made later draw with rs.
std::vector<std::pair<int, std::optional<DocumentKind>>> installScannedPageServices(MainFrame& frame,
                                                                                     RenderState& rs);

// Opens the scanned-page window in the frame (or brings it up) and shows the
// scanned page; nothing without a frame or a page image. A new window draws
// with rs.
void openScannedPageWindow(RenderState& rs);
ScannedPageWindow* openScannedPageWindowWidget();

// Opens a document of a page-image kind (bitmap, TIFF, PDF) as the scanned
// page and shows it; false when it could not be opened (the user was told).
bool openPageImageDocument(RenderState& rs, int kind, const std::filesystem::path& path);

// Acquires an image from the default scanner: true when the acquisition has
// started (its image arrives through the loop and opens as the scanned page,
// in a window that draws with rs); false after an error box. The manager
// defaults to the system's scanner library.
bool startScannerAcquisition(RenderState& rs, std::unique_ptr<ScanSourceManager> manager = nullptr);

}  // namespace cx
