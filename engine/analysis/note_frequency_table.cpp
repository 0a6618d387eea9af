/*
 * Fills a table of natural-log note frequencies kept in the shared segmentation state when its
 * flag asks for it, and searches it linearly for the closest entry.
 */
#include "engine/analysis/note_frequency_table.h"

#include <cmath>

#include "engine/notes/note_segmentation_state.h"

namespace cx {

void initNoteFrequencyTable() {
    NoteSegmentationState& s = noteSegmentationState();
    if (!s.noteTableNeedsFill) return;
    // Entry 9 is log(13.75), and entry 69, five octaves higher, is log(440).
    for (int i = 0; i < 128; ++i)
        s.noteLogFrequencies[static_cast<std::size_t>(i)] = std::log(13.75 * std::pow(2.0, (i - 9) / 12.0));
    s.noteTableNeedsFill = false;
}

float nearestNoteLogFrequency(float lnf) {
    initNoteFrequencyTable();
    const auto& table = noteSegmentationState().noteLogFrequencies;
    // Anything no entry comes near (no frequency at all) gives note 1.
    double best = table[1];
    double distance = 80000.0;
    for (std::size_t i = 1; i < table.size(); ++i) {
        const double d = std::fabs(table[i] - static_cast<double>(lnf));
        if (d < distance) {
            distance = d;
            best = table[i];
        }
    }
    return static_cast<float>(best);
}

// A frequency of 0 has the logarithm minus infinity, at no distance below 80000, so it returns
// note 1.
float nearestNoteFrequency(float f) {
    return static_cast<float>(std::exp(static_cast<double>(nearestNoteLogFrequency(std::log(f)))));
}

}  // namespace cx
