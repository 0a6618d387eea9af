/*
 * Edits the fixed-capacity note value and rest lists of a note record so that a symbolBytes buffer
 * keeps a single owner. Overwritten or removed entries hand their buffer to a ledger, and an entry
 * written from a source keeps its pointer only when it can take that buffer back from the ledger.
 * Whatever remains there is freed with the ledger, so moving an entry means releasing it before
 * writing it again through the same ledger.
 */
#include "rhythm/note_value_lists.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace cx {

namespace {

AttachmentLedger* active = nullptr;

void clearAttachment(NoteValueEntry& e) {
    e.symbolBytes = nullptr;
    e.symbolByteCount = 0;
}

// Slots past the count hold nothing the list uses; an attachment left there
// goes to the ledger before the slots are written.
void releaseTail(ValueList list, AttachmentLedger& ledger) {
    for (int i = list.size(); i < list.capacity; ++i) ledger.release(list.entries[i]);
}

}  // namespace

AttachmentLedger::~AttachmentLedger() {
    for (std::uint8_t* p : held_) std::free(p);
}

void AttachmentLedger::release(NoteValueEntry& entry) {
    if (entry.symbolBytes != nullptr) held_.insert(entry.symbolBytes);
    clearAttachment(entry);
}

// Erasing the pointer hands ownership to the entry; a second entry with the same pointer finds
// nothing to erase and loses it, which prevents a double free.
void AttachmentLedger::adopt(NoteValueEntry& entry) {
    if (entry.symbolBytes != nullptr && held_.erase(entry.symbolBytes) == 1) return;
    clearAttachment(entry);
}

AttachmentLedger* activeAttachmentLedger() { return active; }

ScopedAttachmentLedger::ScopedAttachmentLedger() : previous_(active) { active = &ledger_; }

ScopedAttachmentLedger::~ScopedAttachmentLedger() { active = previous_; }

int ValueList::size() const { return std::clamp<std::int32_t>(*count, 0, capacity); }

ValueList noteValueList(NoteRecord& note) { return {note.noteValues, &note.noteValueCount, kMaxNoteValues}; }

ValueList restList(NoteRecord& note) {
    return {note.extraNoteValues, &note.extraNoteValueCount, kMaxExtraNoteValues};
}

int insertEntries(ValueList list, int index, const NoteValueEntry* source, int n, AttachmentLedger& ledger) {
    releaseTail(list, ledger);
    const int used = list.size();
    index = std::clamp(index, 0, used);
    // Surplus entries are dropped: with capacity 8 and 6 used, n = 5 inserts 2.
    const int k = std::clamp(n, 0, list.capacity - used);
    if (k == 0) {
        *list.count = used;
        return 0;
    }
    std::memmove(static_cast<void*>(list.entries + index + k), list.entries + index,
                 static_cast<std::size_t>(used - index) * sizeof(NoteValueEntry));
    // Overwritten slots need no release: their pointers now live k places further on, or were
    // released with the tail.
    for (int i = 0; i < k; ++i) {
        list.entries[index + i] = source[i];
        ledger.adopt(list.entries[index + i]);
    }
    *list.count = used + k;
    return k;
}

void removeEntry(ValueList list, int index, AttachmentLedger& ledger) {
    const int used = list.size();
    if (index < 0 || index >= used) return;
    releaseTail(list, ledger);
    ledger.release(list.entries[index]);
    std::memmove(static_cast<void*>(list.entries + index), list.entries + index + 1,
                 static_cast<std::size_t>(used - index - 1) * sizeof(NoteValueEntry));
    // After a shift this slot duplicates the entry moved down, so it is cleared, not released, to
    // leave one owner.
    clearAttachment(list.entries[used - 1]);
    *list.count = used - 1;
}

void rewriteList(ValueList list, const std::vector<NoteValueEntry>& entries, AttachmentLedger& ledger) {
    // Releasing before copying lets entries taken from this list get their buffers back.
    for (int i = 0; i < list.capacity; ++i) ledger.release(list.entries[i]);
    const int n = std::min<int>(static_cast<int>(entries.size()), list.capacity);
    for (int i = 0; i < n; ++i) {
        list.entries[i] = entries[static_cast<std::size_t>(i)];
        ledger.adopt(list.entries[i]);
    }
    *list.count = n;
}

void copyListInto(ValueList target, const ValueList source, AttachmentLedger& ledger) {
    for (int i = 0; i < target.capacity; ++i) ledger.release(target.entries[i]);
    const int n = std::min(source.size(), target.capacity);
    for (int i = 0; i < n; ++i) {
        target.entries[i] = source.entries[i];
        // The source still owns the buffer, so the copy must not share it.
        clearAttachment(target.entries[i]);
    }
    // A never-notated source stays never notated.
    *target.count = *source.count < 0 ? *source.count : n;
}

NoteValueEntry emptyValueEntry() {
    NoteValueEntry e;
    std::memset(static_cast<void*>(&e), 0, sizeof e);
    return e;
}

}  // namespace cx
