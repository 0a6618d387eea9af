/*
 * Answers the frame's questions from one shared table of callbacks, using a fallback where an
 * entry is empty.
 */
#include "app/frame_services.h"

#include "trackdoc/input_busy.h"

namespace cx {

FrameServices& frameServices() {
    static FrameServices services;
    return services;
}

// Assigns over the same object, so references to the table stay valid while its callbacks go.
void resetFrameServices() { frameServices() = FrameServices(); }

bool frameIsAudioInputBusy() {
    const auto& s = frameServices();
    return s.isAudioInputBusy ? s.isAudioInputBusy() : isAudioInputBusy();
}

bool frameIsRecordingAudio() {
    const auto& s = frameServices();
    return s.isRecordingAudio ? s.isRecordingAudio() : isRecordingAudio();
}

bool frameIsOpeningAudio() {
    const auto& s = frameServices();
    return s.isOpeningAudio ? s.isOpeningAudio() : isOpeningAudio();
}

bool frameIsTrackDocumentSaved() {
    const auto& s = frameServices();
    // With no entry, closing the frame asks no question about the track document.
    return s.isTrackDocumentSaved ? s.isTrackDocumentSaved() : true;
}

void frameSetTrackDocumentSaved(bool saved) {
    if (const auto& set = frameServices().setDocumentSavedState) set(saved);
}

}  // namespace cx
