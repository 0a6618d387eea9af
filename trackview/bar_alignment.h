// The bar alignment of the wave view: every track keeps its own barlines,
// and the view draws every track on the bar grid of the current track, a
// time of another track moved bar by bar onto the current track's bars.
// While the current track changes the grid slides from the old track's bars
// to the new one's over a few paints. Also the song's displayed end.
#pragma once

#include <cstdint>

namespace cx {

// The first track with the most barlines (0 when none has any): the
// reference for bar positions.
int mostBarredTrack();
// Seconds per bar of the document's time signature at its tempo.
float barDurationOfTimeSignature();
// t, measured in the source track's bars, moved to the same place in the
// same-numbered bar of the target track (unchanged in the spectrum view).
float mapTimeToTrackBars(float t, std::uint32_t target, std::uint32_t source);
// t of a track on the current track's bar grid, blended while a change of
// the current track animates.
float warpTimeToReferenceBars(float t, std::uint32_t track);
// The displayed end of the song: the reference track's last barline on the
// current grid, or without barlines the end of its last block.
float songDisplayEndTime();

}  // namespace cx
