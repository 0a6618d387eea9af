/*
 * Keeps the export's texts in order and works out where each will lie in the string table. Add
 * gives out provisional offsets while texts are collected, ToArray encodes the texts for the table
 * writer, and StoreOffsets takes back the positions it used. Both of these rewind the cursor, so
 * that a following pass with Next starts at the first text.
 */
#include "exchange/niff_strings.h"

#include "Unicode/Utils/text_codec.h"
#include "exchange/niff_writer_error.h"
#include "exchange/staff_field_decoding.h"

namespace cx {

std::string niffTableText(std::u16string_view text) { return utf16ToWindows1252(text); }

void NiffStringList::Add(NiffTextRef record) {
    record.stringOffset = nextOffset_;
    // Counted in the bytes the table stores, so that the offsets given out
    // before the table is written are the offsets it ends up with.
    nextOffset_ += static_cast<std::int32_t>(niffTableText(record.text).size()) + 1;
    records_.push_back(std::move(record));
}

const NiffTextRef* NiffStringList::Next() {
    // The returned pointer refers into the vector, so a later Add can invalidate it.
    if (cursor_ >= records_.size()) return nullptr;
    return &records_[cursor_++];
}

std::int32_t NiffStringList::PeekOffset() const {
    return cursor_ < records_.size() ? records_[cursor_].stringOffset : 0;
}

std::vector<NiffStringEntry> NiffStringList::ToArray() {
    Rewind();
    std::vector<NiffStringEntry> entries;
    entries.reserve(records_.size());
    // Encoded by the same function Add measures with, which keeps the lengths in step.
    for (const NiffTextRef& record : records_) entries.push_back({0, niffTableText(record.text)});
    return entries;
}

void NiffStringList::StoreOffsets(const std::vector<NiffStringEntry>& entries) {
    Rewind();
    // Fewer entries than records are accepted; the remaining records keep the offsets from Add.
    throwWriterErrorUnless(entries.size() <= records_.size());
    for (std::size_t i = 0; i < entries.size(); ++i) records_[i].stringOffset = entries[i].offset;
}

void addNiffString(NiffStringList& list, const std::u16string& text) {
    NiffTextRef record;
    // Filtered before Add, so the offsets count only the characters that are kept.
    record.text = filteredWideCopy(text.c_str(), static_cast<int>(text.size()));
    list.Add(std::move(record));
}

}  // namespace cx
