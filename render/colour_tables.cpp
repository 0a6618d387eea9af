/*
 * Fills the 64-entry colour array and derives the bitmap colour table from it, then serves colours
 * out of it to the drawing. initColourTables asks the display for its depth and Qt for the system
 * colours, passes both to buildColourTables, and afterwards sets the coordinate mode, cursors, bar
 * images and mutex. On a palette display ColourTables::palette must be filled beforehand, because
 * it is read here but not written. selectDrawColour and setXorColour leave their result in
 * DrawingState::drawColour and switch the painter's composition mode, so the mode set by one lasts
 * into later drawing until the other changes it.
 */
#include "render/colour_tables.h"

#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <limits>

#include "Unicode/Utils/os_mode.h"
#include "render/drawing_state.h"
#include "render/render_state.h"

namespace cx {

namespace {

// Values are 0x00BBGGRR, red in the lowest byte: 0x0000DD at index 11 is a red, 0x800000 at index
// 8 a dark blue.
constexpr std::array<std::uint32_t, 16> kTrueColour{0xFFFFFF, 0xD8D8D8, 0xAAAAAA, 0x999999, 0x777777, 0x555555,
                                                    0x333333, 0x000000, 0x800000, 0x00EEEE, 0x229922, 0x0000DD,
                                                    0xDAE5F2, 0x008855, 0x00BBFF, 0xFAAAB4};
// Replaces entries 0..15 when the display reports 16 colours or fewer. Greys fall together here:
// 4, 5 and 6 are all 0x808080.
constexpr std::array<std::uint32_t, 16> kSixteenColour{0xFFFFFF, 0xC0C0C0, 0xC0C0C0, 0xA0A0A0, 0x808080, 0x808080,
                                                       0x808080, 0x000000, 0x800000, 0x00FFFF, 0x00FF00, 0x0000FF,
                                                       0xFFFFFF, 0x008000, 0x008080, 0xFF0000};
constexpr std::array<std::uint32_t, 32> kFixedColours{
    0xFFFFFF, 0xC0C0C0, 0xA0A0A0, 0xA0A0A0, 0x808080, 0x808080, 0x808080, 0x000000, 0x800000, 0x00FFFF, 0x00FF00,
    0x0000FF, 0xDAE5ED, 0x008000, 0x008080, 0xFAAAB4, 0x000080, 0x778BDB, 0xC88278, 0xF9697A, 0x808080, 0x404040,
    0,        0,        0xFF6E3C, 0x00C833, 0x0099FF, 0xDB7BFF, 0x8C0E0E, 0x007120, 0x0060A0, 0x800080};
constexpr std::array<std::uint8_t, 16> kSpriteColourMap{255, 7, 247, 31, 248, 248, 248, 0, 4, 251, 250, 249, 246, 2, 3, 9};

int channel(std::uint32_t c, int shift) { return int((c >> shift) & 0xFF); }

// Compares by the sum of squared channel differences. The strict comparison keeps the earlier
// entry on a tie: for 0x404040, entries 0x000000 and 0x808080 both score 3 * 64 * 64 = 12288, so
// whichever comes first wins. An empty palette gives the colour back unchanged.
std::uint32_t nearestPaletteEntry(const std::vector<std::uint32_t>& palette, std::uint32_t colour) {
    if (palette.empty()) return colour;
    std::uint32_t best = palette.front();
    long bestDistance = std::numeric_limits<long>::max();
    for (std::uint32_t entry : palette) {
        long d = 0;
        for (int shift : {0, 8, 16}) {
            const long diff = channel(entry, shift) - channel(colour, shift);
            d += diff * diff;
        }
        if (d < bestDistance) {
            bestDistance = d;
            best = entry;
        }
    }
    return best;
}

}  // namespace

int displayColourCount() {
    const QScreen* screen = qGuiApp ? QGuiApplication::primaryScreen() : nullptr;
    // With no application or screen to ask, the answer is true colour. Depths 5 to 8 count as 20
    // colours, 4 and below as 16.
    if (!screen || screen->depth() > 8) return -1;
    return screen->depth() > 4 ? 20 : 16;
}

SystemColours readSystemColours() {
    SystemColours c;
    // Without an application the defaults of SystemColours stand.
    if (!qGuiApp) return c;
    const QPalette pal = QGuiApplication::palette();
    c.buttonFace = fromQColor(pal.color(QPalette::Active, QPalette::Button));
    c.buttonHighlight = fromQColor(pal.color(QPalette::Active, QPalette::Light));
    c.buttonShadow = fromQColor(pal.color(QPalette::Active, QPalette::Dark));
    c.buttonText = fromQColor(pal.color(QPalette::Active, QPalette::ButtonText));
    c.greyText = fromQColor(pal.color(QPalette::Disabled, QPalette::Text));
    return c;
}

// The order of the steps matters: the base colours come first, the low-depth replacements
// overwrite some of them, and the bitmap table is derived last from the final values.
void buildColourTables(ColourTables& t, int deviceColours, const SystemColours& system) {
    std::array<std::uint32_t, 64>& c = t.colours;
    for (int i = 0; i < 16; ++i) c[i] = kTrueColour[i];
    const bool trueColour = deviceColours == -1;

    c[16] = system.buttonFace;
    c[17] = system.buttonHighlight;
    c[18] = system.buttonShadow;
    if (trueColour) {
        std::uint32_t light = 0;
        // Moves each channel two parts in three towards the button face's own value and one part
        // towards white: 192 becomes (2 * 192 + 255) / 3 = 213.
        for (int shift : {0, 8, 16}) light |= std::uint32_t((2 * channel(system.buttonFace, shift) + 255) / 3) << shift;
        c[19] = light;
    } else {
        c[19] = system.buttonFace;
    }
    c[20] = system.buttonText;
    c[21] = system.greyText;
    c[22] = c[23] = 0;
    c[24] = 0xBBFFFF;
    c[25] = 0xFFBB00;
    c[26] = 0xFF00FF;
    c[27] = 0x975508;
    c[28] = 0x555555;
    c[29] = c[30] = c[31] = 0;

    if (!trueColour) {
        c[1] = 0xC0C0C0;
        c[2] = 0x808080;
        c[12] = 0xFFFFFF;
        c[15] = 0xFF0000;
        c[27] = 0x000000;
        c[28] = 0x000000;
        // At 16 colours or fewer the whole first row is replaced, including the entries 1, 2, 12
        // and 15 just set; 27 and 28 stay black.
        if (deviceColours <= 16)
            for (int i = 0; i < 16; ++i) c[i] = kSixteenColour[i];
    }

    // Only this upper half is snapped to the palette while building. Entries 0..31 are stored as
    // they are and go through nearestColour when selected.
    for (int k = 0; k < 32; ++k)
        c[32 + k] = trueColour ? kFixedColours[k] : nearestPaletteEntry(t.palette, kFixedColours[k]);

    t.dibColours.fill(DibColour{});
    for (int i = 0; i < 64; ++i) {
        // DibColour starts with blue, which sits in bits 16..23: 0x00EEEE becomes blue 0, green
        // 238, red 238.
        t.dibColours[i] = DibColour{std::uint8_t(channel(c[i], 16)), std::uint8_t(channel(c[i], 8)),
                                    std::uint8_t(channel(c[i], 0)), 0};
    }
    // Slot 1 differs from colours[1] on purpose of this table alone, so it must be set after the
    // loop that would overwrite it.
    t.dibColours[1] = DibColour{224, 230, 233, 0};
    for (int k = 0; k < 32; ++k) {
        // A ramp from black in slots 64..95. Step 16 gives blue 103 and green and red 119; the
        // last step, 31, stops at 199 and 230. Slots from 96 up stay zero.
        const auto rg = std::uint8_t(238 * k / 32);
        t.dibColours[64 + k] = DibColour{std::uint8_t(206 * k / 32), rg, rg, 0};
    }
    t.spriteColourMap = kSpriteColourMap;
}

std::uint32_t nearestColour(const ColourTables& tables, const DrawContext* dc, std::uint32_t colour) {
    if (!dc || dc->colourCount() == -1) return colour;
    return nearestPaletteEntry(tables.palette, colour);
}

void loadBarBitmaps(BarBitmaps& bars) {
    // The program ships no bar pictures: the bars draw their faces
    // themselves, so every slot stays empty and the drawing skips it.
    for (QImage& image : bars.bitmaps) image = QImage();
}

void destroyResourceCursors(ProgramCursors& pc) {
    for (int i = 0; i < kDestroyedCursorCount; ++i) pc.cursors[i].reset();
}

void initColourTables(RenderState& rs) {
    ColourTables& t = rs.colourTables;
    buildColourTables(t, displayColourCount(), readSystemColours());

    DrawingState& s = rs.drawing;
    // The 16-bit coordinate rules apply only to the narrow platform mode.
    s.narrowMode = !uniIsNT();
    s.viewCursor = QCursor(Qt::ArrowCursor);
    // The program ships no cursor pictures: the views take the system's
    // shapes, so the resource cursors stay empty.
    ProgramCursors& pc = rs.cursors;
    for (std::size_t i = 0; i < kProgramCursorResources.size(); ++i) pc.cursors[i].reset();
    constexpr Qt::CursorShape kSystemCursors[8] = {Qt::ArrowCursor,    Qt::IBeamCursor,    Qt::BusyCursor,
                                                   Qt::SizeAllCursor,  Qt::SizeVerCursor,  Qt::SizeHorCursor,
                                                   Qt::SizeBDiagCursor, Qt::SizeFDiagCursor};
    // The ten resource slots come first, so the system shapes fill slots 10..17 and end the array.
    for (int i = 0; i < 8; ++i) pc.cursors[10 + i] = QCursor(kSystemCursors[i]);

    loadBarBitmaps(rs.barBitmaps);
    // Called for its side effect: the first call stores the mutex in the drawing state, and a
    // re-run keeps the same one.
    paintMutex(s);
}

int selectDrawColour(RenderState& rs, int index) {
    // An index outside the table leaves both the colour and the composition mode as they were.
    if (index < 0 || index >= 64) return 0;
    DrawingState& s = rs.drawing;
    const std::uint32_t c = rs.colourTables.colours[index];
    s.drawColour = (index >= 16 && index <= 19) ? c : nearestColour(rs.colourTables, s.drawDc, c);
    // Ends any XOR drawing begun by setXorColour; otherwise later shapes would still be combined
    // with the pixels below them.
    if (s.drawDc && s.drawDc->painter().compositionMode() != QPainter::CompositionMode_SourceOver)
        s.drawDc->painter().setCompositionMode(QPainter::CompositionMode_SourceOver);
    return 0;
}

void setXorColour(RenderState& rs, int colourIndex, int otherIndex) {
    if (colourIndex < 0 || colourIndex >= 64 || otherIndex < 0 || otherIndex >= 64) return;
    DrawingState& s = rs.drawing;
    const auto& c = rs.colourTables.colours;
    // Works on the raw table values, without snapping. For entries 0 and 15 on true colour,
    // 0xFFFFFF ^ 0xFAAAB4 = 0x05554B; drawn over white this yields 0xFAAAB4, and a second time
    // white again.
    s.drawColour = c[std::size_t(colourIndex)] ^ c[std::size_t(otherIndex)];
    if (s.drawDc) s.drawDc->painter().setCompositionMode(QPainter::RasterOp_SourceXorDestination);
}

}  // namespace cx
