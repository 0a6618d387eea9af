// What the note recognition of the frequency-table engine asks of the parts
// of the program that are built beside it: the onset segmentation and the
// note refinements of the engine, and the wave view. Each installs its entry
// at start-up; an entry left empty does nothing (or what is noted).
#pragma once

#include <cstdint>
#include <functional>

namespace cx {

struct NoteRecognitionHooks {
    // Onset segmentation: re-segments the notes over a block range by onsets
    // ((0, 0): the whole track), setting the blocks' onset bits.
    std::function<void(std::uint32_t firstBlock, std::uint32_t lastBlock)> segmentNotesByOnsets;
    // The note-pitch analysis of the segmentation over blocks first..end:
    // steady segments get their segment frequency, and blocks that are not
    // to be used get bit 0 of their flag byte.
    std::function<void(std::uint32_t first, std::uint32_t end)> flattenNotePitchSegments;
    std::function<void(std::uint32_t first, std::uint32_t end)> markUnsteadyBlocks;
    // Monophonic refinements of the notes from an index on.
    std::function<void(int firstIndex)> refineShortNotes;
    std::function<void(int firstIndex)> findSyllables;

    // Wave view: gives the current track the default instrument (empty: the
    // document's default instrument name is copied into the track).
    std::function<void()> setTrackInstrument;
    // Wave view: resets the view's selection state after the selection was
    // emptied.
    std::function<void()> resetViewSelection;
};

NoteRecognitionHooks& noteRecognitionHooks();
void resetNoteRecognitionHooks();

}  // namespace cx
