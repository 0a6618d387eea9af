// The passes that edit the one-peak pitch track of the monophonic engine
// after the fundamentals have been chosen (engine/block_fundamentals.h).
// Each takes the block range [start, end) of the track analysed and works
// in place on the working peak frames. A pitch segment is a run of blocks
// whose frequencies stay near the run's centre.
#pragma once

#include <cstdint>

namespace cx {

struct TrackRecord;


// Sibilant sounds (energy above 3.3 kHz outweighing the energy below) are
// given the pitch of the steady note just before or after them.
void appendSibilants(const TrackRecord& track, std::uint32_t start, std::uint32_t end);
// A short run an octave above its neighbour is moved down to it.
void repairOctaveJumps(const TrackRecord& track, std::uint32_t start, std::uint32_t end);
// The detected-pitch record of every block from fillFrom to end - 1 from
// its peak, or from the nearest block with a peak.
void writeDetectedPitches(const TrackRecord& track, std::uint32_t fillFrom, std::uint32_t end);
// Oscillations around a centre pitch become steady half-cycle values.
void flattenVibrato(const TrackRecord& track, std::uint32_t start, std::uint32_t end);
// The same segments for the frequency of one note: every block of a vibrato
// segment takes the segment's centre (the level-weighted mean of ln f) and
// the mark kBlockVibratoFlattened, so that the note's frequency is that of
// its steady pitch and not pulled towards the half-cycles' values.
void flattenNotePitchSegments(const TrackRecord& track, std::uint32_t start, std::uint32_t end);
// A glide into a steady note takes the note's pitch.
void flattenGlissando(const TrackRecord& track, std::uint32_t start, std::uint32_t end);
// Segments whose loudest block stays below half the level threshold go.
void removeLowAmplitudeNotes(const TrackRecord& track, std::uint32_t start, std::uint32_t end);
// Each segment is shifted by up to 7/16 semitone onto the semitone grid.
void retuneSegments(const TrackRecord& track, std::uint32_t start, std::uint32_t end);
// Segments are set to the frequency of their nearest note; short ones join
// the next long one unless they are very short and clearly another note.
void snapSegmentsToSemitones(const TrackRecord& track, std::uint32_t start, std::uint32_t end, bool updateWidths);

}  // namespace cx
