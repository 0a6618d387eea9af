#include "app/plugin_session_setup.h"

#include "engine/notes/recognition_hooks.h"
#include "playback/note_velocity.h"
#include "playback/tracks_midi_writer.h"
#include "rhythm/barline_list.h"
#include "rhythm/rhythm_reanalysis.h"
#include "rhythm/rhythm_state.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/input_assistant.h"
#include "trackdoc/recording_commands.h"
#include "trackdoc/track_audio_module.h"
#include "trackdoc/vst_barline_container.h"
#include "trackdoc/vst_session.h"
#include "trackdoc/vst_session_services.h"
#include "trackdoc/wave_feed.h"

namespace cx {

void installPluginSessionServices() {
    // The pokes of the plug-in and the MIDI input driver.
    VstSessionServices& pokes = vstSessionServices();
    pokes.trayVstConnect = [] { return trayVstConnect(); };
    pokes.beginVstSession = [](const VstNewSessionPayload& p) { return beginVstSession(p); };
    pokes.vstAudioDataWritten = [](const VstAudioDataPayload& p) { return vstAudioDataWritten(p); };
    pokes.endVstSession = [] { return endVstSession(); };
    pokes.finishVstNotes = [](const std::filesystem::path& notes) { return finishVstNotes(notes); };
    pokes.trayVstDisconnect = [] { return trayVstDisconnect(); };

    // The wave-feed thread reads the plug-in's file as far as the plug-in
    // has written it, sends the notes after each recognition pass and the
    // rest with the MIDI files when the input ends; the live recognition
    // sends them as new notes start.
    WaveFeedServices& feed = waveFeedServices();
    feed.pluginBytesWritten = [] { return pluginBytesWritten(); };
    feed.exportNotesToPlugin = [](double t) { exportNotesToPlugin(t); };
    feed.writeNotesForPlugin = [] { writeVstNotesBack(); };
    groupPipelineHooks().extendVstBarlinesForNote = [](std::uint32_t note) { extendVstBarlinesForNote(note); };

    // Bar by bar: the session's bars are analysed in real time, and the
    // analysis pulls the notes at each barline onto it.
    VstSessionHooks& session = vstSessionHooks();
    // The bars are analysed in the time signature and tempo the session
    // began with (the plug-in's, made the document's).
    session.analyseBarRealTime = [](TrackRecord& track, std::uint32_t bar, float offset) {
        analyseBarRealTime(bar, offset, {track, documentTiming().timeSignature});
    };
    session.timeToNextBarline = [](float t, float bar) { return timeToNextBarline(t, bar); };
    rhythmServices().applyPluginBarlineEvents = [](TrackRecord& track, float barEnd, float barLength) {
        applyPluginBarlineEvents(track, barEnd, barLength);
    };
    // The notes' velocities and the session's two MIDI files come from playback.
    session.levelToMidiVelocity = [](float level) { return levelToMidiVelocity(level, false); };
    session.writeTrackMidiFile = [](const std::filesystem::path& path, bool withBends) {
        return writeTracksMidiFile(path, false, withBends, false, true, 0.0f, -1.0f, -1.0f, false);
    };

    // The tray's state follows each capture of the MIDI-input mode.
    recordingServices().updateTrayState = [] { updateTrayState(); };
    // The module's start-up shows the icon and starts the mode; its shutdown
    // ends a capture of the MIDI-input mode.
    TrackAudioModuleServices& module = trackAudioModuleServices();
    module.startInputAssistant = [] { startInputAssistant(); };
    module.stopInputForShutdown = [] { stopRecordingOrOpening(true); };
}

}  // namespace cx
