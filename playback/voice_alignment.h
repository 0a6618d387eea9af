// Aligning the start times of the voices of a staff at each column of notes:
// the voices that sound in a column start together, at the latest time among
// those that were sounding before.
#pragma once

#include <array>

namespace cx {

// Which voices were active after the previous column; kept from call to call
// and forgotten at the start of each bar (all clocks 0).
struct VoiceAlignmentState {
    std::array<bool, 4> active{};
};

// clocks: each voice's time from the bar start; noteLengths and restLengths:
// the length of each voice's note and rest in this column (0 when it has
// none); graceTimes may be null. With align set, the voices with a note get
// one common clock (the latest clock among those of them that were active
// after the previous column, or when that is 0 the latest clock of any
// voice) and a grace time of at least 0. Afterwards a voice is active when it
// has a note or rest here, or is ahead of an active voice.
void syncVoiceStartTimes(VoiceAlignmentState& state, std::array<int, 4>& clocks,
                         const std::array<int, 4>& noteLengths, const std::array<int, 4>& restLengths,
                         std::array<int, 4>* graceTimes, bool align = true);

}  // namespace cx
