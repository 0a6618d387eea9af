// The lyric lines of one note, collected as they are read and handed out
// verse by verse: verse 0 is the line with the greatest vertical position
// value, and the numbers stay 0..count-1 in whatever order the lines arrive.
#pragma once

#include <memory>
#include <vector>

#include "exchange/text_descriptions.h"

namespace cx {

class CNVLyricList {
public:
    virtual ~CNVLyricList() = default;

    // Stores a copy of the lyric and numbers it.
    void Insert(const CNiffDescriptionTextLyric& lyric);
    // Visit for every item, verse 0 first.
    void ForEachInVerseOrder();
    int count() const { return static_cast<int>(items_.size()); }
    void Clear() { items_.clear(); }
    // The items in the order they were inserted.
    const std::vector<std::unique_ptr<CNiffDescriptionTextLyric>>& items() const { return items_; }

protected:
    virtual void Visit(CNiffDescriptionTextLyric& lyric) = 0;

private:
    std::vector<std::unique_ptr<CNiffDescriptionTextLyric>> items_;
};

// Writes each lyric as its NIFF chunk with anchor and placement.
class CNiffLyricList : public CNVLyricList {
public:
    explicit CNiffLyricList(NiffOutput& out) : out_(&out) {}

protected:
    void Visit(CNiffDescriptionTextLyric& lyric) override;

private:
    NiffOutput* out_;
};

}  // namespace cx
