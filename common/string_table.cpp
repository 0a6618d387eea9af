/*
 * Builds a constant array of user texts from an included list and finds ids in it by binary
 * search, which is only correct because sortedUnique makes the build fail unless the ids strictly
 * ascend.
 */
#include "common/string_table.h"

#include <algorithm>
#include <iterator>

namespace cx {

namespace {
struct Entry {
    int id;
    std::string_view text;
};

constexpr Entry kTable[] = {
#define CX_STRING(id, text) {id, text},
#include "resources/string_table.inc"
#undef CX_STRING
};

constexpr bool sortedUnique() {
    for (std::size_t i = 1; i < std::size(kTable); ++i) {
        if (kTable[i - 1].id >= kTable[i].id) return false;
    }
    return true;
}
static_assert(sortedUnique(), "string table ids must be unique and ascending");

const Entry* find(int id) {
    auto it = std::lower_bound(std::begin(kTable), std::end(kTable), id,
                               [](const Entry& e, int value) { return e.id < value; });
    // lower_bound gives the first id not below the wanted one, so the equality test rejects gaps:
    // with ids 10 and 20, asking for 15 lands on 20.
    return (it != std::end(kTable) && it->id == id) ? it : nullptr;
}
}  // namespace

std::string_view stringTableText(int id) {
    const Entry* e = find(id);
    // A missing id looks the same as an empty text here; hasResString tells them apart.
    return e ? e->text : std::string_view();
}

std::string loadResString(int id) { return std::string(stringTableText(id)); }

bool hasResString(int id) { return find(id) != nullptr; }

}  // namespace cx
