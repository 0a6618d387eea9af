// The program's colours, chosen by index, and the other display resources
// that are rebuilt when the display changes: the colour table of back-buffer
// bitmaps, the map from page-image sprite colours to palette indices, the
// cursors, the button-bar images and the drawing mutex.
#pragma once

#include <QCursor>
#include <QImage>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "render/draw_context.h"

namespace cx {

struct RenderState;

struct DibColour {
    std::uint8_t blue = 0;
    std::uint8_t green = 0;
    std::uint8_t red = 0;
    std::uint8_t reserved = 0;
};

struct ColourTables {
    // 0..31 display colours by display depth, 32..63 fixed colours snapped to
    // the nearest displayable colour (0x00BBGGRR).
    std::array<std::uint32_t, 64> colours{};
    std::array<DibColour, 256> dibColours{};
    std::array<std::uint8_t, 16> spriteColourMap{};
    // The program palette (palette displays only); empty on true colour.
    std::vector<std::uint32_t> palette;
};

// Cursors kept for the window procedures: the eight resource cursors first
// (destroyed before a re-run), then 208, 209 and the system cursors.
struct ProgramCursors {
    std::array<std::optional<QCursor>, 18> cursors;
};
inline constexpr std::array<int, 10> kProgramCursorResources{148, 206, 210, 211, 109, 149, 150, 212, 208, 209};
inline constexpr int kDestroyedCursorCount = 8;

// Images and masks of the button bars.
struct BarBitmaps {
    std::array<QImage, 64> bitmaps;
};

// System colours read at each build.
struct SystemColours {
    std::uint32_t buttonFace = 0xC0C0C0;
    std::uint32_t buttonHighlight = 0xFFFFFF;
    std::uint32_t buttonShadow = 0x808080;
    std::uint32_t buttonText = 0x000000;
    std::uint32_t greyText = 0x808080;
};

// Colour indices used throughout the drawing.
inline constexpr int kColourWhite = 0;
inline constexpr int kColourBlack = 7;
inline constexpr int kColourSelection = 15;

// Builds every table, the cursors, the bar images and (once) the drawing mutex.
void initColourTables(RenderState& rs);
// Steps of initColourTables that depend only on the display: colours,
// bitmap colour table and sprite colour map, for a display reporting
// `deviceColours` colours (-1 true colour, 20 a 256-colour palette display).
void buildColourTables(ColourTables& tables, int deviceColours, const SystemColours& system);
SystemColours readSystemColours();
// The number of colours the display reports (-1: true colour).
int displayColourCount();

// The nearest colour the target can show: the colour itself on a true-colour
// target, else the nearest entry of the program palette.
std::uint32_t nearestColour(const ColourTables& tables, const DrawContext* dc, std::uint32_t colour);
void loadBarBitmaps(BarBitmaps& bars);
// Drops the eight resource cursors before initColourTables runs again.
void destroyResourceCursors(ProgramCursors& cursors);

// Sets the drawing colour to colours[index]: unchanged for the system colours
// 16..19, otherwise the nearest colour the target shows. Returns 0.
int selectDrawColour(RenderState& rs, int index);
// Switches the drawing target to XOR drawing in the colour that turns the
// one entry into the other: drawn over either, it shows the other, and
// drawing the same shape again takes it away. selectDrawColour switches back
// to plain drawing.
void setXorColour(RenderState& rs, int colourIndex, int otherIndex);

}  // namespace cx
