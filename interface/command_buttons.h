// The command button table: every button a bar can carry, by its button
// key, with the icon resource it shows, the string of its label (0 for
// none), the command it sends to the main frame (0 for a button that acts
// through its key) and the string of its tooltip. Keys below 4096 belong to
// the score and scanned-page side, keys from 4096 on to the track side.
#pragma once

#include <span>

namespace cx {

struct CommandButtonInfo {
    int key = 0;
    int icon = 0;
    int label = 0;
    int command = 0;
    int tooltip = 0;
};

inline constexpr int kCommandButtonCount = 71;

// The rows in table order.
std::span<const CommandButtonInfo> commandButtonTable();
// The first row of a key, or null for a key the table does not hold.
const CommandButtonInfo* findCommandButton(int key);

}  // namespace cx
