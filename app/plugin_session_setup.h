// Connects the plug-in session and the Input Assistant's modes to the road
// from audio to score: the session's poke handlers for the conversation
// server, its growing wave file and note export for the wave-feed thread and
// the recognition, its barlines for the real-time bar analysis, the bar
// analysis and MIDI writers it uses, and the Input Assistant's part of the
// track and audio module's start-up and shutdown. No widget is touched.
#pragma once

namespace cx {

void installPluginSessionServices();

}  // namespace cx
