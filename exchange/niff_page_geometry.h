// Page, system and staff geometry of a NIFF export: the page size and the
// staff size of the score, the origin of the system being written and the
// offset of the staff being written from that origin, all in page units.
#pragma once

#include <cstdint>
#include <utility>

namespace cx {

struct NiffPageGeometry {
    std::int32_t pageWidth = 0;
    std::int32_t pageHeight = 0;
    std::int32_t staffWidth = 0;
    std::int32_t staffHeight = 0;
    std::int32_t systemX = 0;
    std::int32_t systemY = 0;
    std::int32_t staffDX = 0;
    std::int32_t staffDY = 0;

    void SetPageSize(std::int32_t width, std::int32_t height) {
        pageWidth = width;
        pageHeight = height;
    }
    void SetStaffSize(std::int32_t width, std::int32_t height) {
        staffWidth = width;
        staffHeight = height;
    }
    std::pair<std::int32_t, std::int32_t> GetPageSize() const { return {pageWidth, pageHeight}; }
    void SetSystemOrigin(std::int32_t x, std::int32_t y) {
        systemX = x;
        systemY = y;
    }
    // Keeps the position as an offset from the system origin.
    void SetStaffPosition(std::int32_t x, std::int32_t y) {
        staffDX = x - systemX;
        staffDY = y - systemY;
    }
    std::pair<std::int32_t, std::int32_t> GetStaffOffset() const { return {staffDX, staffDY}; }
    // A small (cue-size) staff is two thirds of the height.
    std::pair<std::int32_t, std::int32_t> GetStaffSize(bool small) const {
        return {staffWidth, small ? staffHeight * 2 / 3 : staffHeight};
    }
};

}  // namespace cx
