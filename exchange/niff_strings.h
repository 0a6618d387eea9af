// A text with its place in the NIFF string table, and the ordered list of
// such texts that an export builds: each string's offset is the sum of the
// lengths (plus one terminator each) of the strings before it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cx {

struct NiffTextRef {
    std::u16string text;
    std::int32_t stringOffset = 0;

    void FreeText() { text.clear(); }
    std::unique_ptr<NiffTextRef> Clone() const { return std::make_unique<NiffTextRef>(*this); }
    void AssignClone(const NiffTextRef& other) { *this = other; }
    bool TextEquals(const NiffTextRef& other) const { return text == other.text; }
};

class NiffStringList {
public:
    // Sets the record's offset to the next offset, which then grows by the
    // text's length plus 1, and appends it.
    void Add(NiffTextRef record);
    void Rewind() { cursor_ = 0; }
    // The record at the cursor, then the cursor moves on; null at the end.
    const NiffTextRef* Next();
    // Offset of the record at the cursor; 0 at the end.
    std::int32_t PeekOffset() const;
    int count() const { return static_cast<int>(records_.size()); }
    std::int32_t nextOffset() const { return nextOffset_; }
    const std::vector<NiffTextRef>& records() const { return records_; }

private:
    std::vector<NiffTextRef> records_;
    std::size_t cursor_ = 0;
    std::int32_t nextOffset_ = 0;
};

// Appends the text without the program's hidden regions and control
// characters.
void addNiffString(NiffStringList& list, const std::u16string& text);

}  // namespace cx
