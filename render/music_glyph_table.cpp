#include "render/music_glyph_table.h"

#include <atomic>

namespace cx {

namespace {
std::atomic<int> fontCounter{0};
}

void initMusicGlyphTable() {}  // the glyph table is not in place yet
void freeMusicGlyphTable() {}

int takeNextFontCounter(int& slot) {
    slot = fontCounter++;
    return 0;
}

}  // namespace cx
