/*
 * Checks a singly linked list whose links live inside the items. The items are locals of each test
 * and the list never frees them, so they have to outlive its use. ItemList works on a head it
 * keeps, while the static ListItem functions take the first item of a bare chain and, where the
 * chain may change, return its new first item.
 */
#include "wavetap/item_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace cx {
namespace {

struct Named : ListItem {
    explicit Named(char c) : name(c) {}
    char name;
};

// Spells a chain as letters, "" for null. The cast is unchecked, so each linked item must be a
// Named.
std::string order(const ListItem* first) {
    std::string s;
    for (const ListItem* i = first; i; i = i->next()) s += static_cast<const Named*>(i)->name;
    return s;
}

TEST(ItemList, HeadTailReverseAndRemoveHead) {
    Named a('A'), b('B'), c('C');
    ItemList list;
    EXPECT_EQ(list.removeHead(), nullptr);
    EXPECT_EQ(list.head(), nullptr);
    list.addHead(&a);
    list.addHead(&b);
    list.addHead(&c);
    EXPECT_EQ(order(list.head()), "CBA");
    list.reverse();
    EXPECT_EQ(order(list.head()), "ABC");
    EXPECT_EQ(ListItem::count(list.head()), 3);
    EXPECT_EQ(ListItem::count(nullptr), 0);

    EXPECT_EQ(list.removeHead(), &a);
    EXPECT_EQ(a.next(), &b);  // the removed item keeps its link
    EXPECT_EQ(order(list.head()), "BC");

    Named d('D'), e('E');
    d.setNext(&e);
    list.addTail(&d);  // keeps its own successors
    EXPECT_EQ(order(list.head()), "BCDE");
    ItemList empty;
    Named f('F');
    f.setNext(&e);
    // The link from f to e is dropped, so the result is "F" and not "FE", unlike the addTail on a
    // filled list above.
    empty.addTail(&f);  // on an empty list: as addHead, the link is cleared
    EXPECT_EQ(order(empty.head()), "F");
}

TEST(ItemList, ChainOperations) {
    Named a('A'), b('B'), c('C'), x('X');
    a.setNext(&b);
    b.setNext(&c);

    EXPECT_EQ(ListItem::previous(&a, &a), nullptr);
    EXPECT_EQ(ListItem::previous(&a, &c), &b);
    // Null or an item outside the chain matches nothing, so the walk ends at the last item, c.
    EXPECT_EQ(ListItem::previous(&a, nullptr), &c);
    EXPECT_EQ(ListItem::previous(&a, &x), &c);
    EXPECT_EQ(ListItem::itemAt(&a, 0), &a);
    EXPECT_EQ(ListItem::itemAt(&a, 2), &c);
    EXPECT_EQ(ListItem::itemAt(&a, 5), nullptr);
    EXPECT_EQ(ListItem::itemAt(&a, -1), nullptr);
    EXPECT_EQ(ListItem::appendChain(nullptr, &x), &x);

    EXPECT_EQ(ListItem::remove(&a, &x), &a);  // not in the chain
    EXPECT_EQ(ListItem::remove(&a, nullptr), &a);
    EXPECT_EQ(ListItem::remove(&a, &b), &a);
    EXPECT_EQ(order(&a), "AC");
    EXPECT_EQ(b.next(), nullptr);
    // Removing the first item changes where the chain starts, so callers must go on with the
    // returned pointer. Here b is already out, which makes c the new first item.
    EXPECT_EQ(ListItem::remove(&a, &a), &c);
    EXPECT_EQ(a.next(), &c);  // the removed first item keeps its link
}

TEST(ItemList, InsertBefore) {
    Named a('A'), b('B'), n('N'), t('T');
    ItemList list;
    list.addHead(&b);
    list.addHead(&a);
    list.insertBefore(&a, &n);  // before the head: the new head
    EXPECT_EQ(order(list.head()), "NAB");
    list.insertBefore(nullptr, &t);  // before null: at the tail
    EXPECT_EQ(order(list.head()), "NABT");
    Named m('M');
    list.insertBefore(&b, &m);
    EXPECT_EQ(order(list.head()), "NAMBT");
}

}  // namespace
}  // namespace cx
