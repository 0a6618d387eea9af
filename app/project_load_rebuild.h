// What a project, crash-backup or undo load rebuilds from the document it has
// read, before the views are made: the tempo from the barlines, the bars of
// the current track, the engine's live-recorded flag, the wave level envelope
// and the loudness flags.
#pragma once

namespace cx {

void rebuildTrackDocumentAfterLoad();

}  // namespace cx
