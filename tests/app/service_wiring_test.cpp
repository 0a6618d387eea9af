// The program's start-up composition fills every service slot, except those
// it names with their reason; and it names none that it fills.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/common/app_state.h"
#include "app/program.h"
#include "app/service_wiring.h"
#include "platform/disk_space.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "trackdoc/input_assistant_state.h"
#include "wiring/service_slots.inc"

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
    const std::set<std::string> unbuilt = listed(unbuiltServiceSlots());
    const std::set<std::string> byDesign = listed(emptyByDesignServiceSlots());

    std::set<std::string> known;
    for (const SlotState& s : states) {
        known.insert(s.name);
        const bool isListed = unbuilt.count(s.name) || byDesign.count(s.name);
        if (!s.filled)
            EXPECT_TRUE(isListed) << s.name << " is empty in the running program and no list names it";
        else
            EXPECT_FALSE(isListed) << s.name << " is filled, but a list still names it as empty";
    }
    // Every listed name is a slot that exists, listed once.
    for (const auto* list : {&unbuiltServiceSlots(), &emptyByDesignServiceSlots()})
        for (const auto& entry : *list) EXPECT_TRUE(known.count(std::string(entry.slot))) << entry.slot << " is no slot";
    EXPECT_EQ(unbuilt.size(), unbuiltServiceSlots().size()) << "a slot is listed twice";
    for (const std::string& name : unbuilt) EXPECT_FALSE(byDesign.count(name)) << name << " is in both lists";
}

}  // namespace
}  // namespace cx
