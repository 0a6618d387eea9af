// Finding the percussion events of the track document and their times, as
// playback and the resynthesis need them.
#pragma once

#include <cstdint>

#include "trackdoc/percussion_event.h"

namespace cx {

// The event with that id in any track; null for -1 or an unknown id.
PercussionEvent* findTrackPercussionEvent(std::int32_t id);
// Start and end in seconds of an event of the track: its frames on the
// current track's time base, offset by the sounding start of the note it is
// attached to. False when the event is attached but no note holds its id.
bool percussionEventSeconds(const PercussionEvent& event, double& start, double& end);
// The earliest start and latest end of the current track's selected events
// that are not attached to a note; false (both -1) when there is none.
bool selectedPercussionSeconds(double& start, double& end);

}  // namespace cx
