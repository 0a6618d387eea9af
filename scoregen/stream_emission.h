// Staff stream emission: turns the placed objects of a system into the
// records of the work staff streams (workStaffStreams(), stream = score staff
// + 1, stream 0 the page texts), staff by staff and left to right, and notes
// each record's box in scoreGenerationState().symbolBoxes. Note heads are
// handed to the chord path (scoregen/chord_assembly.h).
#pragma once

#include "scoregen/placement.h"

namespace cx {

struct ScoreModel;

// Before the first system of a page: every staff stream of the model loses
// a trailing end-of-score byte and its length becomes the start of the page
// (model.pageCount) in the page-start table. False when a stream cannot grow
// or the page number lies outside the table.
bool beginPageInStreams(ScoreModel& model);

// Moves each rest that collides with a head or an earlier rest of its staff
// to the right of it and marks it aligned.
void displaceOverlappingRests(PlacementContext& context);

// Writes one system of the model's score: its staves are
// context.systemStaves[first, end). False when a stream could not grow; what
// was written stays.
bool emitStaffStreams(PlacementContext& context, const ScoreModel& model, int first, int end);

// Writes the page texts (titles, headers) into stream 0. False, with nothing
// written, when the stream cannot grow.
bool writePageTexts(PlacementContext& context, const ScoreModel& model);

}  // namespace cx
