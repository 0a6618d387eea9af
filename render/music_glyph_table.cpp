/*
 * Holds the fixed list of symbol names with their character codes and serves lookups from a heap
 * copy of it. The copy must be built before any lookup can succeed, and the entries handed out
 * point into it, so they last only until it is freed.
 */
#include "render/music_glyph_table.h"

#include <cstring>
#include <string>

#include "render/render_state.h"

namespace cx {

namespace {

// Names and codes in table order. "dot", "rdot" and "staccato" share a code;
// flags alternate between down (odd) and up (even) stems; the next code of a
// note head is its stem-up form.
constexpr MusicGlyph kGlyphs[kMusicGlyphCount] = {
    {"chead", 65},       {"mhead", 67},        {"sbhead", 69},       {"bhead", 70},        {"xhead", 71},
    {"sharp", 35},       {"flat", 36},         {"dsharp", 37},       {"dflat", 38},        {"natural", 39},
    {"natsharp", 40},    {"natflat", 41},      {"tclef", 93},        {"aclef", 92},        {"bclef", 91},
    {"tab", 107},        {"tabs", 108},        {"dot", 46},          {"rdot", 46},         {"staccato", 46},
    {"accent", 116},     {"tenuto", 120},      {"plus", 119},        {"upbow", 122},       {"downbow", 121},
    {"fermatau", 118},   {"fermatad", 117},    {"marcatou", 113},    {"marcatod", 112},    {"staccatissu", 115},
    {"staccatissd", 114}, {"harmonic", 111},   {"xrest", 43},        {"brest", 44},        {"sbrest", 45},
    {"mrest", 47},       {"crest", 48},        {"qrest", 49},        {"sqrest", 50},       {"dsqrest", 51},
    {"hdsqrest", 52},    {"shdsqrest", 53},    {"flagd1", 97},       {"flagd2", 99},       {"flagd3", 101},
    {"flagd4", 103},     {"flagd5", 105},      {"flagu1", 98},       {"flagu2", 100},      {"flagu3", 102},
    {"flagu4", 104},     {"flagu5", 106},      {"repeatdots", 125},  {"bracket1", 123},    {"clefs8", 78},
    {"clefs15", 79},     {"44", 80},           {"24", 81},           {"timecount0", 90},   {"timecount1", 89},
    {"timecount2", 88},  {"timecount3", 87},   {"timecount4", 86},   {"timecount5", 85},   {"timecount6", 84},
    {"timecount7", 83},  {"timecount8", 82},   {"ts0", 54},          {"ts1", 55},          {"ts2", 56},
    {"ts3", 57},         {"ts4", 58},          {"ts5", 59},          {"ts6", 60},          {"ts7", 61},
    {"ts8", 62},         {"ts9", 63},          {"pedalengage", 161}, {"pedalrelease", 162}, {"trill", 168},
    {"mordentu", 169},   {"mordentl", 170},    {"turn", 172},        {"turni", 174},       {"coda", 176},
    {"segno", 177},      {"ts+", 42},
};

}  // namespace

// The constant list must fill all kMusicGlyphCount places: a missing entry would leave a null
// name, which the lookup would pass to strcmp.
void initMusicGlyphTable(MusicGlyphTable& t) {
    if (t.entries) return;
    t.entries = std::make_unique<MusicGlyph[]>(kMusicGlyphCount);
    for (int i = 0; i < kMusicGlyphCount; ++i) t.entries[i] = kGlyphs[i];
    t.count = kMusicGlyphCount;
}

// Frees the array only, as the names are string literals. Entry pointers still held become
// invalid; a later initMusicGlyphTable builds the table afresh.
void freeMusicGlyphTable(MusicGlyphTable& t) {
    t.entries.reset();
    t.count = 0;
}

// Searches from the start and returns the first match. Names sharing a code keep separate entries,
// so "dot" and "staccato" both lead to 46. A null name or an unbuilt table gives null, as does an
// unknown name.
const MusicGlyph* findMusicGlyph(const MusicGlyphTable& t, const char* name) {
    if (!name || !t.entries) return nullptr;
    for (int i = 0; i < t.count; ++i)
        if (std::strcmp(t.entries[i].name, name) == 0) return &t.entries[i];
    return nullptr;
}

// Unlike drawGlyphAt, this neither negates y nor touches the font, so the caller selects the music
// font beforehand. A null entry returns 0, which lets a failed lookup be passed straight in.
int drawMusicGlyphChar(const MusicGlyph* entry, DrawContext& dc, int x, int y) {
    if (!entry) return 0;
    const char16_t text[1] = {char16_t(entry->code)};
    // The length is given explicitly because the single character has no terminator.
    gdiTextOut(dc, x, y, std::u16string_view(text, 1));
    return 1;
}

}  // namespace cx
