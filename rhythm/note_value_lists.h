// The two stored value lists of a note record (its own notated values and the
// rests standing before it) as the notation writes them: insertion, removal,
// rewriting and copying, each bounded by the list's capacity.
//
// An entry may carry an attachment (symbolBytes, allocated with std::malloc
// and owned by the note record that holds the entry). Moving entries around
// must never leave one attachment in two slots, or the track document would
// free it twice. Entries leaving a list hand their attachment to a ledger;
// an entry entering a list takes its attachment back only from the ledger (so
// a value written back after a re-analysis keeps it), otherwise it enters
// without one. What no list took back is freed with the ledger.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "trackdoc/note_record.h"

namespace cx {

class AttachmentLedger {
public:
    AttachmentLedger() = default;
    AttachmentLedger(const AttachmentLedger&) = delete;
    AttachmentLedger& operator=(const AttachmentLedger&) = delete;
    // Frees every attachment no list took back.
    ~AttachmentLedger();

    // The entry leaves its list: the ledger keeps its attachment.
    void release(NoteValueEntry& entry);
    // The entry enters a list: it keeps its attachment when the ledger holds
    // it, otherwise it enters without one.
    void adopt(NoteValueEntry& entry);

    std::size_t heldCount() const { return held_.size(); }

private:
    std::unordered_set<std::uint8_t*> held_;
};

// The ledger of the running bar update, or null.
AttachmentLedger* activeAttachmentLedger();

// Makes a ledger the active one for its lifetime (the previous one returns
// afterwards).
class ScopedAttachmentLedger {
public:
    ScopedAttachmentLedger();
    ~ScopedAttachmentLedger();
    ScopedAttachmentLedger(const ScopedAttachmentLedger&) = delete;
    ScopedAttachmentLedger& operator=(const ScopedAttachmentLedger&) = delete;
    AttachmentLedger& ledger() { return ledger_; }

private:
    AttachmentLedger ledger_;
    AttachmentLedger* previous_;
};

// One value list of a note record.
struct ValueList {
    NoteValueEntry* entries;
    std::int32_t* count;  // -1: never notated (note values) or carries no rests
    int capacity;

    // The number of entries in use: a count of -1 (or below) reads as 0, and
    // no count reads beyond the capacity.
    int size() const;
};

ValueList noteValueList(NoteRecord& note);
ValueList restList(NoteRecord& note);

// Inserts n entries at index (0..size); the entries after it move up. Takes
// no more than the list has room for; returns how many were inserted.
int insertEntries(ValueList list, int index, const NoteValueEntry* source, int n, AttachmentLedger& ledger);
// Removes the entry at index; the entries after it move down.
void removeEntry(ValueList list, int index, AttachmentLedger& ledger);
// Replaces the whole list by entries (at most its capacity). Entries taken
// from this list keep their attachments; every other attachment of the list
// goes to the ledger.
void rewriteList(ValueList list, const std::vector<NoteValueEntry>& entries, AttachmentLedger& ledger);
// Makes target a copy of source (count and entries) without attachments.
void copyListInto(ValueList target, const ValueList source, AttachmentLedger& ledger);

// A value entry with every field cleared.
NoteValueEntry emptyValueEntry();

}  // namespace cx
