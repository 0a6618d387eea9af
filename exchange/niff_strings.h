// A text with its place in the NIFF string table, and the ordered list of
// such texts that an export builds. The table stores each text as
// Windows-1252 bytes followed by a zero byte, so a string's offset is the sum
// of the encoded lengths (plus one terminator each) of the strings before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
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

// The bytes a text takes in the string table, without the terminator.
std::string niffTableText(std::u16string_view text);

// One string handed to the string-table writer: the bytes to store, and the
// offset the writer stored them at.
struct NiffStringEntry {
    std::int32_t offset = 0;
    std::string narrow;
};

class NiffStringList {
public:
    // Sets the record's offset to the next offset, which then grows by the
    // length of the text's table bytes plus 1, and appends it.
    void Add(NiffTextRef record);
    void Rewind() { cursor_ = 0; }
    // The record at the cursor, then the cursor moves on; null at the end.
    const NiffTextRef* Next();
    // Offset of the record at the cursor; 0 at the end.
    std::int32_t PeekOffset() const;
    // Where the cursor stands, and putting it back there.
    std::size_t Cursor() const { return cursor_; }
    void SetCursor(std::size_t cursor) { cursor_ = cursor < records_.size() ? cursor : records_.size(); }
    int count() const { return static_cast<int>(records_.size()); }
    std::int32_t nextOffset() const { return nextOffset_; }
    const std::vector<NiffTextRef>& records() const { return records_; }

    // Rewinds, then one entry per record in list order with the record's
    // table bytes (the offsets are left for the string-table writer).
    std::vector<NiffStringEntry> ToArray();
    // Rewinds, then gives each record the offset of its entry; an entry
    // without a record raises CNiffWriterError.
    void StoreOffsets(const std::vector<NiffStringEntry>& entries);

private:
    std::vector<NiffTextRef> records_;
    std::size_t cursor_ = 0;
    std::int32_t nextOffset_ = 0;
};

// Appends the text without the program's hidden regions and control
// characters.
void addNiffString(NiffStringList& list, const std::u16string& text);

}  // namespace cx
