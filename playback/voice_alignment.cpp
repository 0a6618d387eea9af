/*
 * Moves the voices that have a note in the current column to one common clock, then records which
 * voices count as active for the next call, so columns must be passed in time order.
 */
#include "playback/voice_alignment.h"

#include <algorithm>

namespace cx {

void syncVoiceStartTimes(VoiceAlignmentState& state, std::array<int, 4>& clocks,
                         const std::array<int, 4>& noteLengths, const std::array<int, 4>& restLengths,
                         std::array<int, 4>* graceTimes, bool align) {
    if (std::all_of(clocks.begin(), clocks.end(), [](int c) { return c == 0; })) state.active = {};
    bool anyNote = false;
    for (int v = 0; v < 4; ++v) anyNote = anyNote || noteLengths[static_cast<std::size_t>(v)] > 0;
    if (align && anyNote) {
        int common = 0;
        for (std::size_t v = 0; v < 4; ++v) {
            // With active voices at 256 and 512 both starting a note, common becomes 512 and the
            // earlier voice moves up.
            if (noteLengths[v] > 0 && state.active[v]) common = std::max(common, clocks[v]);
        }
        if (common == 0) common = *std::max_element(clocks.begin(), clocks.end());
        for (std::size_t v = 0; v < 4; ++v) {
            if (noteLengths[v] <= 0) continue;
            clocks[v] = common;
            if (graceTimes) (*graceTimes)[v] = std::max((*graceTimes)[v], 0);
        }
    }
    std::array<bool, 4> inColumn{};
    for (std::size_t v = 0; v < 4; ++v) inColumn[v] = noteLengths[v] > 0 || restLengths[v] > 0;
    for (std::size_t v = 0; v < 4; ++v) {
        bool ahead = false;
        // Compares the clocks after alignment, so a voice with nothing here stays active while its
        // clock is past that of a voice in the column.
        for (std::size_t u = 0; u < 4; ++u) ahead = ahead || (inColumn[u] && clocks[v] > clocks[u]);
        state.active[v] = inColumn[v] || ahead;
    }
}

}  // namespace cx
