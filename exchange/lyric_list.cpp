/*
 * Ranks each lyric by y on arrival, leaving the storage order alone, and visits by verse number.
 */
#include "exchange/lyric_list.h"

namespace cx {

void CNVLyricList::Insert(const CNiffDescriptionTextLyric& lyric) {
    auto copy = std::make_unique<CNiffDescriptionTextLyric>(lyric);
    // With y 30 and 10 stored, 20 becomes verse 1 and 10 moves to 2. An equal y puts the newcomer
    // first.
    int above = 0;
    for (const auto& item : items_)
        if (item->y > copy->y) ++above;
    copy->verse = static_cast<std::uint8_t>(above);
    for (auto& item : items_)
        if (item->verse >= above) ++item->verse;
    items_.push_back(std::move(copy));
}

void CNVLyricList::ForEachInVerseOrder() {
    const int n = count();
    for (int v = 0; v < n; ++v) {
        for (auto& item : items_)
            if (item->verse == v) Visit(*item);
    }
}

void CNiffLyricList::Visit(CNiffDescriptionTextLyric& lyric) { lyric.WriteNiff(*out_); }

}  // namespace cx
