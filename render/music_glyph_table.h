#pragma once

namespace cx {

void initMusicGlyphTable();
void freeMusicGlyphTable();
// Stores the running font counter in slot and advances it; returns 0.
int takeNextFontCounter(int& slot);

}  // namespace cx
