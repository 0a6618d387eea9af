// The page image of a scanned page as the page store keeps it: a memory area
// holding one sprite. The area starts with a 16-byte header (area size, sprite
// count, offset of the first sprite, offset of the free space), then the
// sprite: a 44-byte header (offset of the next sprite, a 12-byte name, width
// in 32-bit words less 1, height less 1, first and last bit used, offsets of
// the image and of the mask, screen mode) followed by its pixel rows, top row
// first, each a whole number of 32-bit words, the leftmost pixel in the
// lowest bit. Screen mode 18 is one bit per pixel (a set bit is ink), 20 four
// bits and 21 eight bits; 25, 27 and 28 are read as the same depths.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace cx {

using SpriteArea = std::vector<std::uint8_t>;

inline constexpr int kSpriteAreaHeaderBytes = 16;
inline constexpr int kSpriteHeaderBytes = 44;
inline constexpr int kSpriteNameBytes = 12;
inline constexpr int kSpriteModeOneBit = 18;
inline constexpr int kSpriteModeFourBits = 20;
inline constexpr int kSpriteModeEightBits = 21;

// Sprite errors carry the string-table id of their text; 0 is no error.
inline constexpr int kSpriteOk = 0;
inline constexpr int kSpriteAreaTooSmall = 10267;
inline constexpr int kSpriteModeNotSupported = 10269;
inline constexpr int kSpriteNameNotFound = 10275;

// The fields of a sprite header.
struct SpriteHeader {
    std::uint32_t nextOffset = 0;
    std::string name;
    std::int32_t widthWordsLess1 = 0;
    std::int32_t heightLess1 = 0;
    std::int32_t firstBit = 0;
    std::int32_t lastBit = 0;
    std::uint32_t imageOffset = 0;
    std::uint32_t maskOffset = 0;
    std::int32_t mode = 0;
};

struct SpriteInfo {
    int width = 0;   // pixels
    int height = 0;  // pixels
    int mask = 0;
    int mode = 0;
};

// Bits per pixel of a screen mode; 0 for a mode that is not supported.
int spriteModeBits(int mode);
// Bytes of a row of `width` pixels at that depth (whole 32-bit words).
int spriteRowBytes(int width, int bits);

// Little-endian 32-bit fields of an area; out-of-range offsets read 0 and
// write nothing.
std::uint32_t areaWord(const SpriteArea& area, std::size_t offset);
void setAreaWord(SpriteArea& area, std::size_t offset, std::uint32_t value);

// Makes an area buffer of `bytes` bytes (zeroed) whose size field says so
// and whose first sprite starts at 16, ready for createSprite. Empty when
// the memory cannot be had.
SpriteArea newSpriteArea(std::size_t bytes);

// Fills the area header (one sprite, the free offset) and the sprite header
// and clears the pixels. The area size field must be at least the pixel
// bytes + 60.
int createSprite(SpriteArea& area, const std::string& name, int width, int height, int mode);
// The header of the area's sprite when the area exists and the sprite has
// that name.
int findSprite(const SpriteArea& area, const std::string& name, SpriteHeader& header);
// Sprite number 1's name and its length; 0 and an empty name otherwise.
int getSpriteName(const SpriteArea& area, std::string& name, int number);
int getSpriteInfo(const SpriteArea& area, const std::string& name, SpriteInfo& info);
// The sprite's unit scale factors (x multiplier, y multiplier, x divisor, y
// divisor) and its translation table of colour indices: 2, 16 or 256 entries
// by its depth, paper to ink.
int getSpritePalette(const SpriteArea& area, std::array<int, 4>& factors, std::vector<int>& translation);

// The first pixel row of the named sprite and the row stride; null when the
// sprite is not there.
const std::uint8_t* spriteRows(const SpriteArea& area, const std::string& name, int& stride);
std::uint8_t* spriteRows(SpriteArea& area, const std::string& name, int& stride);

}  // namespace cx
