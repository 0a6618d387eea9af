#include "exchange/niff_strings.h"

#include "exchange/staff_field_decoding.h"

namespace cx {

void NiffStringList::Add(NiffTextRef record) {
    record.stringOffset = nextOffset_;
    nextOffset_ += static_cast<std::int32_t>(record.text.size()) + 1;
    records_.push_back(std::move(record));
}

const NiffTextRef* NiffStringList::Next() {
    if (cursor_ >= records_.size()) return nullptr;
    return &records_[cursor_++];
}

std::int32_t NiffStringList::PeekOffset() const {
    return cursor_ < records_.size() ? records_[cursor_].stringOffset : 0;
}

void addNiffString(NiffStringList& list, const std::u16string& text) {
    NiffTextRef record;
    record.text = filteredWideCopy(text.c_str(), static_cast<int>(text.size()));
    list.Add(std::move(record));
}

}  // namespace cx
