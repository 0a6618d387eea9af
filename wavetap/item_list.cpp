/*
 * Walks and relinks chains of items through the link each item carries, without allocating
 * anything. ItemList adds a head pointer and builds on the chain functions of ListItem. A chain
 * has to end in null, and an item can be in only one chain at a time because it has a single link.
 */
#include "wavetap/item_list.h"

namespace cx {

int ListItem::count(const ListItem* first) {
    int n = 0;
    for (const ListItem* i = first; i; i = i->next_) ++n;
    return n;
}

ListItem* ListItem::appendChain(ListItem* first, ListItem* item) {
    if (!first) return item;
    ListItem* last = first;
    while (last->next_) last = last->next_;
    last->next_ = item;
    return first;
}

ListItem* ListItem::remove(ListItem* first, ListItem* item) {
    if (!item || !first) return first;
    if (item == first) return first->next_;
    for (ListItem* i = first; i->next_; i = i->next_) {
        if (i->next_ == item) {
            i->next_ = item->next_;
            item->next_ = nullptr;
            break;
        }
    }
    return first;
}

ListItem* ListItem::previous(ListItem* first, const ListItem* item) {
    ListItem* prev = nullptr;
    for (ListItem* i = first; i; i = i->next_) {
        if (i == item) return prev;
        prev = i;
    }
    return prev;  // the last item
}

ListItem* ListItem::itemAt(ListItem* first, std::int32_t index) {
    if (index < 0) return nullptr;
    ListItem* i = first;
    while (i && index-- > 0) i = i->next_;
    return i;
}

void ItemList::addHead(ListItem* item) {
    item->setNext(head_);
    head_ = item;
}

void ItemList::addTail(ListItem* item) {
    if (!head_) addHead(item);
    else head_ = ListItem::appendChain(head_, item);
}

void ItemList::appendChain(ListItem* item) { head_ = ListItem::appendChain(head_, item); }

ListItem* ItemList::removeHead() {
    ListItem* first = head_;
    if (first) head_ = first->next();
    return first;
}

// When item is null or not in the list, previous gives the last item, so newItem goes after that
// one. A null result, for the first item or an empty list, makes newItem the head.
void ItemList::insertBefore(ListItem* item, ListItem* newItem) {
    newItem->setNext(item);
    ListItem* prev = ListItem::previous(head_, item);
    if (prev) prev->setNext(newItem);
    else head_ = newItem;
}

// Moves items one by one; removeHead reads the successor before addHead overwrites the link.
void ItemList::reverse() {
    ItemList reversed;
    while (ListItem* item = removeHead()) reversed.addHead(item);
    head_ = reversed.head_;
}

}  // namespace cx
