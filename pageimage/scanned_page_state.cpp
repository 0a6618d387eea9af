/*
 * Keeps the one state of the scanned-page view and copies the sprite's size, mode and rows into
 * its page record, which needs a new refresh whenever the image or its name changes.
 */
#include "pageimage/scanned_page_state.h"

#include "score/page_store.h"

namespace cx {

void PageImageRecord::refreshFromSprite() {
    SpriteInfo info;
    if (getSpriteInfo(image, spriteName, info) == kSpriteOk) {
        width = info.width;
        height = info.height;
        mode = info.mode;
    } else {
        width = height = mode = 0;
    }
    positions.resolution = resolution;
    positions.clearPositions();
    int stride = 0;
    // Line tracking gets rows only from a one-bit image; another depth, or a null row pointer,
    // leaves it an empty image while the width and height read above still stand.
    const std::uint8_t* rows = spriteModeBits(mode) == 1 ? spriteRows(image, spriteName, stride) : nullptr;
    if (rows) positions.image = PageImageBits{rows, width, height, stride};
    else positions.image = PageImageBits{};
}

ScannedPagesState& scannedPagesState() {
    static ScannedPagesState state;
    return state;
}

void resetScannedPagesState() { scannedPagesState() = ScannedPagesState{}; }

std::uint32_t currentScannedPageFlags() {
    const int index = scannedPagesState().currentScannedPage;
    const auto& pages = pageStore().scannedPages;
    if (index < 0 || index >= static_cast<int>(pages.size())) return 0;
    return pages[std::size_t(index)].flags;
}

}  // namespace cx
