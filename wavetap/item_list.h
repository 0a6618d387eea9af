// A singly linked list whose items carry their own link. The list never
// allocates or frees items: whoever creates an item frees it.
//
// A chain is given by its first item; a null first item is the empty chain.
// The chain operations are called through the chain's first item.
#pragma once

#include <cstdint>

namespace cx {

class ListItem {
public:
    ListItem* next() const { return next_; }
    void setNext(ListItem* item) { next_ = item; }

    // Items from first to the end; 0 for the empty chain.
    static int count(const ListItem* first);
    // Links item (with its own successors) after the chain's last item;
    // returns the chain's first item, or item when the chain was empty.
    static ListItem* appendChain(ListItem* first, ListItem* item);
    // Takes item out of the chain and returns the chain's first item: the
    // successor when item is the first (item keeps its link), else the
    // unchanged first item (item's link is cleared). A null item or one not
    // in the chain leaves the chain as it is.
    static ListItem* remove(ListItem* first, ListItem* item);
    // The item whose link is item: null when item is the first; the last
    // item when item is null or not in the chain.
    static ListItem* previous(ListItem* first, const ListItem* item);
    // The item index steps after first; null past the end and for a
    // negative index.
    static ListItem* itemAt(ListItem* first, std::int32_t index);

private:
    ListItem* next_ = nullptr;
};

class ItemList {
public:
    ListItem* head() const { return head_; }
    void addHead(ListItem* item);
    // On an empty list as addHead; otherwise appends item with its own
    // successors.
    void addTail(ListItem* item);
    void appendChain(ListItem* item);
    // The first item (null when empty); its successor becomes the head and
    // it keeps its link.
    ListItem* removeHead();
    ListItem* previous(const ListItem* item) const { return ListItem::previous(head_, item); }
    // Links newItem before item (at the tail for a null item).
    void insertBefore(ListItem* item, ListItem* newItem);
    void reverse();

private:
    ListItem* head_ = nullptr;
};

}  // namespace cx
