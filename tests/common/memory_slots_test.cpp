#include "common/memory_slots.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace cx {
namespace {

std::string contents(const MemSlot& slot) {
    return std::string(reinterpret_cast<const char*>(slot.data()), slot.size());
}

void fill(MemSlot& slot, const std::string& text) {
    ASSERT_TRUE(memAlloc(slot, text.size()));
    std::memcpy(slot.data(), text.data(), text.size());
}

TEST(MemInsert, GrowsAndShrinksAtTheOffset) {
    struct Case {
        std::string before;
        std::size_t offset;
        std::ptrdiff_t count;
        bool ok;
        std::string after;  // '?' marks bytes whose value is undefined
    };
    const Case cases[] = {
        {"abcdefgh", 3, -2, true, "abcfgh"},   // removes two bytes starting at the offset
        {"abcd", 2, 2, true, "ab??cd"},
        {"abcd", 4, 2, true, "abcd??"},        // at the end: only grows
        {"abcd", 4, 0, true, "abcd"},
        {"abcd", 2, -2, true, "ab"},           // at the end: only shrinks
        {"abcd", 0, -4, true, ""},
        {"abcd", 3, -2, false, "abcd"},        // would remove past the end
        {"abcd", 5, 1, false, "abcd"},         // offset past the end
        {"abcd", 5, -1, false, "abcd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before + " " + std::to_string(c.offset) + " " + std::to_string(c.count));
        MemSlot slot;
        fill(slot, c.before);
        EXPECT_EQ(memInsert(slot, c.offset, c.count), c.ok);
        ASSERT_EQ(memSize(slot), c.after.size());
        const std::string got = contents(slot);
        for (std::size_t i = 0; i < got.size(); ++i) {
            if (c.after[i] != '?') {
                EXPECT_EQ(got[i], c.after[i]) << "byte " << i;
            }
        }
    }
}

TEST(MemInsert, AnEmptySlotGrowsIntoANewBlock) {
    MemSlot slot;
    EXPECT_TRUE(slot.empty());
    EXPECT_EQ(memSize(slot), 0u);
    EXPECT_TRUE(memInsert(slot, 0, 32));
    EXPECT_FALSE(slot.empty());
    EXPECT_EQ(memSize(slot), 32u);
    EXPECT_FALSE(memInsert(slot, 0, PTRDIFF_MAX));  // cannot be had: the block stays
    EXPECT_EQ(memSize(slot), 32u);
}

TEST(MemSlots, HandOverMovesTheBlockAndFreeEmpties) {
    MemSlot a, b;
    fill(a, "xyz");
    fill(b, "old");
    memHandOver(a, b);
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(contents(b), "xyz");
    memHandOver(a, b);  // nothing to hand over: b keeps its block
    EXPECT_EQ(contents(b), "xyz");
    memFree(b);
    EXPECT_TRUE(b.empty());
    memFree(b);
    std::uint64_t p = 0, v = 0, o = 0;
    getMemoryAvailable(p, v, o);
    EXPECT_EQ(o, 1073741824u);
    EXPECT_TRUE(memHeapOK());
}

}  // namespace
}  // namespace cx
