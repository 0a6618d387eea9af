// Vibrato and glide marking of a group's fundamental. Before a note's pitch
// is averaged over its frames, markGroupVibrato replaces regular swings
// around a centre by their centre and markGroupGlides replaces a glide into a
// steady pitch by the pitch it leads to; both mark the frames they changed
// (kFrameVibrato, kFrameGlide, kFrameLongGlide). Both change the group in
// place and do nothing to a group without harmonics.
#pragma once

namespace cx {

struct TrackRecord;

struct HarmonicGroup;

void markGroupVibrato(const TrackRecord& track, HarmonicGroup& group);
void markGroupGlides(const TrackRecord& track, HarmonicGroup& group);

}  // namespace cx
