// What the main frame asks of the other subsystems: the states that enable
// its menu items, the track document's saved flag, the input-busy
// predicates, the tray hand-over and the writers behind Save and Save As.
// Each subsystem fills its entries at start-up. An empty entry answers as
// noted (most often "no", or nothing happens), so the frame also runs on its
// own, as it does in tests.
#pragma once

#include <functional>
#include <string>

namespace cx {

struct FrameServices {
    // Audio input (track document). Defaults: the track document's predicates.
    std::function<bool()> isAudioInputBusy;
    std::function<bool()> isRecordingAudio;  // a capture or a MIDI-device recording runs
    std::function<bool()> isOpeningAudio;    // a file is being opened

    // The track document's saved flag. Empty: the document counts as saved.
    std::function<bool()> isTrackDocumentSaved;
    std::function<void(bool)> setDocumentSavedState;

    // Plug-in and driver modes: hides the main window to the notification
    // area (true when done), then the MIDI input mode starts.
    std::function<bool()> closeMainWindowToTray;
    std::function<void()> startMidiInputMode;
    // Hands the hidden main window to the notification-area icon.
    std::function<void()> minimiseWindowToTray;

    // The score window's menu states.
    std::function<bool()> scoreHasPage;
    std::function<bool()> scoreViewLocked;

    // The wave view's menu states.
    std::function<int()> trackCount;
    std::function<bool()> currentTrackHasNotes;
    std::function<int()> selectedNoteCount;

    // Shows or hides the score view's keypad.
    std::function<void(bool)> showKeypad;

    // Writers behind Save and Save As; each returns false when nothing was
    // written (after its own message). An empty writer counts as a failure.
    // Scanned page.
    std::function<std::string()> pageImageName;
    std::function<bool(const std::string&)> savePageImageBitmap;
    std::function<bool(const std::string&)> recordPageImageName;
    // Score: the stored name of the score document.
    std::function<std::string()> scoreDocumentName;
    std::function<bool(const std::string&, int version)> writeScoreFile;  // version 0 current, 3 or 4 older
    // Track document: the timing of its MIDI saves, and the project writer.
    std::function<int()> saveTiming;  // 0 score, 1 performance, 2 the spectrum view's timing
    std::function<bool(const std::string&)> writeProjectFile;
};

FrameServices& frameServices();
// Empties every entry (tests).
void resetFrameServices();

// The answers of the entries, with their defaults.
bool frameIsAudioInputBusy();
bool frameIsRecordingAudio();
bool frameIsOpeningAudio();
bool frameIsTrackDocumentSaved();
void frameSetTrackDocumentSaved(bool saved);

}  // namespace cx
