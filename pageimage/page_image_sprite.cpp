/*
 * Keeps one sprite in a flat byte buffer and reads it back, passing each multi-byte field through
 * areaWord and setAreaWord so that the layout does not depend on the machine's byte order.
 * newSpriteArea must come first, because createSprite relies on the size and first-sprite fields
 * it writes. Lookups by name go through findSprite, which uses spriteAt to locate the header and
 * compares the stored name. The buffer is the only state, so a row pointer from spriteRows holds
 * only until the vector is resized or destroyed.
 */
#include "pageimage/page_image_sprite.h"

#include <algorithm>
#include <new>

namespace cx {

namespace {

// Offsets inside the area and the sprite.
constexpr std::size_t kAreaSize = 0;
constexpr std::size_t kAreaCount = 4;
constexpr std::size_t kAreaFirst = 8;
constexpr std::size_t kAreaFree = 12;
// From here on the offsets count from the sprite's own start, so the sprite's position in the area
// has to be added.
constexpr std::size_t kNext = 0;
constexpr std::size_t kName = 4;
constexpr std::size_t kWidth = 16;
constexpr std::size_t kHeight = 20;
constexpr std::size_t kFirstBit = 24;
constexpr std::size_t kLastBit = 28;
constexpr std::size_t kImage = 32;
constexpr std::size_t kMask = 36;
constexpr std::size_t kMode = 40;

// The first sprite's offset when the area holds one that fits in it.
bool spriteAt(const SpriteArea& area, std::size_t& at) {
    if (area.size() < kSpriteAreaHeaderBytes) return false;
    at = areaWord(area, kAreaFirst);
    // Only the header is known to fit after this; the pixel rows are checked separately in
    // spriteRows.
    return at >= kSpriteAreaHeaderBytes && at + kSpriteHeaderBytes <= area.size();
}

// A name that fills all 12 bytes has no terminating zero, so the end of the field also ends it.
std::string nameAt(const SpriteArea& area, std::size_t at) {
    std::string name;
    for (std::size_t i = 0; i < kSpriteNameBytes && at + kName + i < area.size(); ++i) {
        const char c = static_cast<char>(area[at + kName + i]);
        if (c == '\0') break;
        name.push_back(c);
    }
    return name;
}

// Names compare as the area stores them: at most 12 bytes.
std::string storedName(const std::string& name) { return name.substr(0, kSpriteNameBytes); }

}  // namespace

int spriteModeBits(int mode) {
    switch (mode) {
        case 18: case 25: return 1;
        case 20: case 27: return 4;
        case 21: case 28: return 8;
        default: return 0;
    }
}

int spriteRowBytes(int width, int bits) {
    const long long rowBits = static_cast<long long>(std::max(width, 0)) * bits;
    // Rounds up to whole 32-bit words: 33 one-bit pixels give (33 + 31) / 32 * 4 = 8 bytes.
    return static_cast<int>((rowBits + 31) / 32 * 4);
}

std::uint32_t areaWord(const SpriteArea& area, std::size_t offset) {
    if (offset + 4 > area.size()) return 0;
    return std::uint32_t(area[offset]) | std::uint32_t(area[offset + 1]) << 8 | std::uint32_t(area[offset + 2]) << 16 |
           std::uint32_t(area[offset + 3]) << 24;
}

void setAreaWord(SpriteArea& area, std::size_t offset, std::uint32_t value) {
    if (offset + 4 > area.size()) return;
    for (int i = 0; i < 4; ++i) area[offset + std::size_t(i)] = std::uint8_t(value >> (8 * i));
}

SpriteArea newSpriteArea(std::size_t bytes) {
    SpriteArea area;
    // The size field has 32 bits, so a larger area could not state its own size.
    if (bytes < kSpriteAreaHeaderBytes || bytes > 0xFFFFFFFFu) return area;
    try {
        area.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
        return SpriteArea{};
    }
    setAreaWord(area, kAreaSize, std::uint32_t(bytes));
    setAreaWord(area, kAreaFirst, kSpriteAreaHeaderBytes);
    return area;
}

int createSprite(SpriteArea& area, const std::string& name, int width, int height, int mode) {
    if (area.size() < kSpriteAreaHeaderBytes) return kSpriteNameNotFound;
    const int bits = spriteModeBits(mode);
    if (bits == 0) return kSpriteModeNotSupported;
    // Also keeps usedBits - 1 below from going negative.
    if (width < 1 || height < 1) return kSpriteAreaTooSmall;
    const std::size_t rowBytes = std::size_t(spriteRowBytes(width, bits));
    const std::size_t pixelBytes = rowBytes * std::size_t(height);
    // The smaller of the stated and the real size is the limit, so a size field that claims too
    // much cannot lead writes past the buffer.
    const std::size_t areaSize = std::min<std::size_t>(areaWord(area, kAreaSize), area.size());
    const std::size_t first = areaWord(area, kAreaFirst);
    // The second and third tests matter when the first-sprite field is not 16: the sprite must lie
    // behind the area header and end inside the area from wherever it starts.
    if (areaSize < pixelBytes + kSpriteAreaHeaderBytes + kSpriteHeaderBytes || first < kSpriteAreaHeaderBytes ||
        first + kSpriteHeaderBytes + pixelBytes > areaSize)
        return kSpriteAreaTooSmall;
    const std::size_t spriteBytes = kSpriteHeaderBytes + pixelBytes;
    setAreaWord(area, kAreaCount, 1);
    setAreaWord(area, kAreaFree, std::uint32_t(first + spriteBytes));
    // Relative to the sprite's start, so it equals the sprite's whole length.
    setAreaWord(area, first + kNext, std::uint32_t(spriteBytes));
    const std::string stored = storedName(name);
    for (std::size_t i = 0; i < kSpriteNameBytes; ++i)
        area[first + kName + i] = i < stored.size() ? std::uint8_t(stored[i]) : 0;
    setAreaWord(area, first + kWidth, std::uint32_t(rowBytes / 4 - 1));
    setAreaWord(area, first + kHeight, std::uint32_t(height - 1));
    setAreaWord(area, first + kFirstBit, 0);
    const long long usedBits = static_cast<long long>(width) * bits;
    // Width is stored as whole words plus the last bit used in the final word. For 10 pixels at 4
    // bits, 40 bits are used: the words less 1 are 1 and the last bit is 39 % 32 = 7.
    setAreaWord(area, first + kLastBit, std::uint32_t((usedBits - 1) % 32));
    setAreaWord(area, first + kImage, kSpriteHeaderBytes);
    // Equal image and mask offsets: no separate mask rows are laid out.
    setAreaWord(area, first + kMask, kSpriteHeaderBytes);
    setAreaWord(area, first + kMode, std::uint32_t(mode));
    std::fill(area.begin() + std::ptrdiff_t(first + kSpriteHeaderBytes),
              area.begin() + std::ptrdiff_t(first + spriteBytes), std::uint8_t(0));
    return kSpriteOk;
}

int findSprite(const SpriteArea& area, const std::string& name, SpriteHeader& header) {
    std::size_t at = 0;
    // An area fresh from newSpriteArea can pass spriteAt, but its count is still 0 until
    // createSprite has run.
    if (!spriteAt(area, at) || areaWord(area, kAreaCount) < 1) return kSpriteNameNotFound;
    // The wanted name is cut to 12 bytes as well, so longer names that differ only after the
    // twelfth byte match the same sprite.
    if (nameAt(area, at) != storedName(name)) return kSpriteNameNotFound;
    header.nextOffset = areaWord(area, at + kNext);
    header.name = nameAt(area, at);
    header.widthWordsLess1 = std::int32_t(areaWord(area, at + kWidth));
    header.heightLess1 = std::int32_t(areaWord(area, at + kHeight));
    header.firstBit = std::int32_t(areaWord(area, at + kFirstBit));
    header.lastBit = std::int32_t(areaWord(area, at + kLastBit));
    header.imageOffset = areaWord(area, at + kImage);
    header.maskOffset = areaWord(area, at + kMask);
    header.mode = std::int32_t(areaWord(area, at + kMode));
    return kSpriteOk;
}

int getSpriteName(const SpriteArea& area, std::string& name, int number) {
    name.clear();
    std::size_t at = 0;
    if (number != 1 || !spriteAt(area, at)) return 0;
    name = nameAt(area, at);
    return static_cast<int>(name.size());
}

int getSpriteInfo(const SpriteArea& area, const std::string& name, SpriteInfo& info) {
    SpriteHeader h;
    if (findSprite(area, name, h) != kSpriteOk) return kSpriteNameNotFound;
    const int bits = spriteModeBits(h.mode);
    if (bits == 0) return kSpriteModeNotSupported;
    // Undoes the packing in createSprite: with words less 1 = 1, last bit 7, first bit 0 and 4
    // bits per pixel, (32 + 7 + 1 - 0) / 4 = 10 pixels.
    info.width = static_cast<int>((static_cast<long long>(h.widthWordsLess1) * 32 + h.lastBit + 1 - h.firstBit) / bits);
    info.height = h.heightLess1 + 1;
    info.mask = 0;
    info.mode = h.mode;
    return kSpriteOk;
}

int getSpritePalette(const SpriteArea& area, std::array<int, 4>& factors, std::vector<int>& translation) {
    // Set before the checks, so the caller gets unit factors and an empty table even when an error
    // is returned.
    factors = {1, 1, 1, 1};
    translation.clear();
    std::size_t at = 0;
    if (!spriteAt(area, at)) return kSpriteNameNotFound;
    const int bits = spriteModeBits(std::int32_t(areaWord(area, at + kMode)));
    if (bits == 0) return kSpriteModeNotSupported;
    // Paper and ink of a one-bit image; the deeper images run through the
    // 32 steps of the grey ramp of the bitmap colour table (64 black .. 95).
    if (bits == 1) {
        translation = {12, 7};
    } else {
        const int count = 1 << bits;
        translation.resize(std::size_t(count));
        // With 16 entries the index drops by two each time, from 95 to 95 - 15 * 32 / 16 = 65;
        // with 256 entries eight neighbours share an index and the last is 64.
        for (int v = 0; v < count; ++v) translation[std::size_t(v)] = 95 - v * 32 / count;
    }
    return kSpriteOk;
}

std::uint8_t* spriteRows(SpriteArea& area, const std::string& name, int& stride) {
    SpriteHeader h;
    stride = 0;
    if (findSprite(area, name, h) != kSpriteOk) return nullptr;
    std::size_t at = 0;
    // Cannot fail here, since findSprite has just located the same sprite.
    spriteAt(area, at);
    const int bits = spriteModeBits(h.mode);
    // Negative sizes must be refused before the casts below, which would turn them into huge
    // unsigned values.
    if (bits == 0 || h.widthWordsLess1 < 0 || h.heightLess1 < 0) return nullptr;
    const std::size_t rowBytes = (std::size_t(h.widthWordsLess1) + 1) * 4;
    const std::size_t start = at + h.imageOffset;
    // The offset and sizes come from the area's own bytes, so the rows must be shown to end inside
    // the buffer; stride stays 0 when they do not.
    if (start + rowBytes * (std::size_t(h.heightLess1) + 1) > area.size()) return nullptr;
    stride = static_cast<int>(rowBytes);
    return area.data() + start;
}

const std::uint8_t* spriteRows(const SpriteArea& area, const std::string& name, int& stride) {
    // The cast lets both overloads share one body, which writes nothing to the area; the rows go
    // back to the caller as const.
    return spriteRows(const_cast<SpriteArea&>(area), name, stride);
}

}  // namespace cx
