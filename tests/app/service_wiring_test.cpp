// The program's start-up composition fills every service slot, except those
// it names with their reason; and it names none that it fills.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/render_under_test.h"
#include "common/app_state.h"
#include "app/program.h"
#include "app/service_wiring.h"
#include "platform/disk_space.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "trackdoc/input_assistant_state.h"
#include "wiring/service_slots.inc"

// The drawing state's slots are read on the state the program runs with:
// the test hands it to the program.
#define CX_RENDER_STATE renderUnderTest()

namespace cx {
namespace {

struct SlotState {
    std::string name;
    const void* address;
    bool filled;
};

// Every slot with its state. A table that is also a member of another table
// is reached by two names; each slot is kept once, under its shorter name.
std::vector<SlotState> slotStates() {
    std::vector<SlotState> all;
#define CX_SLOT_STATE(name, slot) all.push_back({name, static_cast<const void*>(&(slot)), static_cast<bool>(slot)});
    CX_SERVICE_SLOTS(CX_SLOT_STATE)
#undef CX_SLOT_STATE
    std::map<const void*, SlotState> byAddress;
    for (const SlotState& s : all) {
        auto [it, inserted] = byAddress.emplace(s.address, s);
        if (!inserted && s.name.size() < it->second.name.size()) it->second = s;
    }
    std::vector<SlotState> unique;
    for (const auto& [address, s] : byAddress) unique.push_back(s);
    std::sort(unique.begin(), unique.end(), [](const SlotState& a, const SlotState& b) { return a.name < b.name; });
    return unique;
}

// Runs the program's own start-up (offscreen) and reads the states once its
// main loop runs.
std::vector<SlotState> slotsOfTheRunningProgram() {
    resetAppState();
    resetInputAssistantState();
    setFreeSpaceQuery([](const std::filesystem::path&) { return std::optional<std::uint64_t>(1ull << 33); });
    test::TempHome home;
    test::RecordingUiBridge bridge;
    std::vector<SlotState> seen;
    ProgramHooks hooks;
    hooks.bridge = &bridge;
    hooks.loopStarted = [&] {
        seen = slotStates();
        setQuitFlag(0);
    };
    {
        hooks.render = &renderUnderTest();
        Program program(hooks);
        program.run("");
    }
    setFreeSpaceQuery(nullptr);
    resetAppState();
    return seen;
}

std::set<std::string> listed(const std::vector<UnfilledServiceSlot>& list) {
    std::set<std::string> names;
    for (const auto& entry : list) names.emplace(entry.slot);
    return names;
}

TEST(ServiceWiring, TheProgramFillsEverySlotButTheListedOnes) {
    const std::vector<SlotState> states = slotsOfTheRunningProgram();
    ASSERT_FALSE(states.empty());
    const std::vector<const std::vector<UnfilledServiceSlot>*> emptyLists = {
        &unbuiltServiceSlots(), &productDefaultServiceSlots(), &unspecifiedServiceSlots()};
    std::map<std::string, int> timesListed;
    for (const auto* list : emptyLists)
        for (const auto& entry : *list) ++timesListed[std::string(entry.slot)];

    std::set<std::string> known;
    for (const SlotState& s : states) {
        known.insert(s.name);
        const bool isListed = timesListed.count(s.name) != 0;
        if (!s.filled)
            EXPECT_TRUE(isListed) << s.name << " is empty in the running program and no list names it";
        else
            EXPECT_FALSE(isListed) << s.name << " is filled, but a list still names it as empty";
    }
    // Every listed name is a slot that exists, listed once in one list.
    for (const auto& [name, times] : timesListed) {
        EXPECT_TRUE(known.count(name)) << name << " is no slot";
        EXPECT_EQ(times, 1) << name << " is listed more than once";
    }
    // The product defaults name their default.
    for (const auto& entry : productDefaultServiceSlots())
        EXPECT_EQ(entry.reason.rfind("default: ", 0), 0u) << entry.slot;
}

// Every slot that a composition fills with a function doing nothing is
// listed as such with its reason, and the list names no other.
TEST(ServiceWiring, SlotsFilledWithAFunctionThatDoesNothingAreListed) {
    std::vector<std::pair<std::string, std::string>> fills;
#define CX_DO_NOTHING_FILL(member, where) fills.emplace_back(member, where);
    CX_DO_NOTHING_FILLS(CX_DO_NOTHING_FILL)
#undef CX_DO_NOTHING_FILL
    const auto endsWithMember = [](std::string_view slot, const std::string& member) {
        return slot.size() > member.size() && slot.substr(slot.size() - member.size()) == member &&
               slot[slot.size() - member.size() - 1] == '.';
    };
    for (const auto& fill : fills) {
        const std::string& member = fill.first;
        const auto& where = fill.second;
        const auto& listed = doNothingServiceSlots();
        EXPECT_TRUE(std::any_of(listed.begin(), listed.end(),
                                [&](const UnfilledServiceSlot& e) { return endsWithMember(e.slot, member); }))
            << member << " at " << where << " does nothing and is not listed";
    }
    for (const auto& entry : doNothingServiceSlots())
        EXPECT_TRUE(std::any_of(fills.begin(), fills.end(),
                                [&](const auto& f) { return endsWithMember(entry.slot, f.first); }))
            << entry.slot << " is listed as doing nothing, but no composition fills it so";
}

// The listing stops with an error on a table whose slots it cannot read,
// and lists a do-nothing fill of a slot it reads.
TEST(ServiceWiring, TheListingFailsOnATableItCannotRead) {
    test::TempDir tree;
    const std::filesystem::path app = tree.path() / "app";
    std::filesystem::create_directories(app);
    const auto write = [](const std::filesystem::path& path, const std::string& text) {
        std::ofstream(path) << text;
    };
    write(app / "hooks.h",
          "struct Hooks {\n    std::function<void()> redraw;\n    std::function<int(int)> count = nullptr;\n};\n"
          "Hooks& hooks();\n");
    write(app / "setup.cpp", "void install() {\n    hooks().redraw = [] {};\n    hooks().count = [](int n) { return n; };\n}\n");
    const std::filesystem::path out = tree.path() / "slots.inc";
    const std::string script = (test::sourceDir() / "tools/wiring/service_slots.py").string();
    const auto run = [&] {
        return std::system(("/usr/bin/python3 '" + script + "' '" + tree.path().string() + "' '" + out.string() +
                            "' 2>/dev/null")
                               .c_str());
    };
    ASSERT_EQ(run(), 0);
    std::ifstream in(out);
    const std::string listing((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(listing.find("X(\"Hooks.count\", hooks().count)"), std::string::npos) << listing;
    EXPECT_NE(listing.find("X(\"redraw\", \"app/setup.cpp:2\")"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("X(\"count\", \"app/setup.cpp"), std::string::npos) << listing;

    for (const char* unreadable : {"    std::array<std::function<void()>, 2> handlers;\n",
                                   "    std::function<void()> first, second;\n"}) {
        write(app / "more.h", std::string("struct More {\n") + unreadable + "};\nMore& more();\n");
        EXPECT_NE(run(), 0) << unreadable;
    }
}

}  // namespace
}  // namespace cx
