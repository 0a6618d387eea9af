// Note ends cut where their groups decay: a note made from a harmonic group
// ends where the group's harmonics leave the analysis, usually long after
// the audible note has faded. Each chord entry's group is cut where its level
// stays below a tenth of its sustained peak, and the note's end follows. Each
// group is trimmed once (it is marked afterwards).
#pragma once

#include <cstdint>

namespace cx {

// track -1: the current track. timeLimit <= 0: every note, else only notes
// ending before timeLimit seconds. Does nothing on a live-input track. The
// caller holds groupPipelineMutex().
void trimNoteEndsByDecay(std::int32_t track, float timeLimit);

// The same trim, once, over the notes of the current track from firstNote on
// when its live input has ended: while it records, a live track's notes end
// where the next begins or where their group fades, so the last note of a
// take would otherwise keep the whole release of its sound. The caller holds
// groupPipelineMutex().
void trimLiveNoteEndsAtTheEnd(std::uint32_t firstNote);

// The releases of notes let go as the next note of their line was played
// are cut at that note's onset (a note held on under it keeps its end).
// Once the analysis of the track has ended and its notes are complete; does
// nothing on a track recorded live. The caller holds groupPipelineMutex().
void cutReleasesIntoNextNotes(std::int32_t track);

}  // namespace cx
