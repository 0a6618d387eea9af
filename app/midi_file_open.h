// Opening a Standard MIDI File as the track document, step by step: the file
// is read through once, the open document is closed, the tracks are read,
// and the first track's rhythm is analysed at the file's time signature and
// tempo before the document window shows them. The reader returns what it
// read; this road tells the user what the reading found.
#pragma once

#include <cstdint>
#include <filesystem>

#include "trackdoc/document_timing.h"
#include "trackdoc/midi_file_reader.h"

namespace cx {

struct RenderState;

// The steps of the road that other parts of the program take. The plain
// steps do what is noted; the program's (ProgramMidiOpenSteps) are the
// track editor's, the rhythm engine's and the wave view's.
class MidiOpenSteps : public MidiTrackSteps {
public:
    // Makes the file's time signature the document's, after the record of
    // the document timing holds it: here nothing more.
    virtual void setTimeSignature(const TimeSignatureRecord&) {}
    // Makes a track the current one: here the document's current track.
    virtual void selectTrack(std::uint32_t track);
    // Sets the rhythm engine's finest subdivision for the file's time
    // signature and tempo: here nothing.
    virtual void detectFinestSubdivision(const TimeSignatureRecord&) {}
    // Sorts the current track's notes, groups their chords and tidies their
    // notated times; true when the grouping changed the track's staves and
    // so analysed its rhythm already. Here nothing moves.
    virtual bool sortTrackNotes() { return false; }
    // Notates the current track's bars over [0, end] at the file's time
    // signature and tempo, the barlines of the file's grid kept: here
    // nothing.
    virtual void analyseRhythm(const TimeSignatureRecord&, float end) { (void)end; }
    // Copies the reference track's barlines to the tracks that follow it.
    virtual void propagateBarlines() {}
    // Brings the tracks' loudness flags up to date.
    virtual void updateLoudnessFlags() {}
    // Shows the document window of the tracks read.
    virtual void createWaveViewWindows() {}
};

// The program's own steps: the track editor's new track (without questions
// and without audio files), selection, note order and barline copy, time
// editing's blank time, the rhythm engine's finest subdivision and the wave
// view's window.
class ProgramMidiOpenSteps : public MidiOpenSteps {
public:
    // The wave views made for the opened tracks draw with the given state.
    explicit ProgramMidiOpenSteps(RenderState& rs) : rs_(rs) {}
    void createTrack(std::uint32_t position) override;
    void insertBlankTime(double at, double length) override;
    void setTimeSignature(const TimeSignatureRecord& timeSignature) override;
    void selectTrack(std::uint32_t track) override;
    void detectFinestSubdivision(const TimeSignatureRecord& timeSignature) override;
    bool sortTrackNotes() override;
    void analyseRhythm(const TimeSignatureRecord& timeSignature, float end) override;
    void propagateBarlines() override;
    void updateLoudnessFlags() override;
    void createWaveViewWindows() override;

private:
    RenderState& rs_;
};

// Closes the present track document and opens the file in its place. 1 when
// the file was read, 0 otherwise (the user has been told why).
int openStandardMidiFile(const std::filesystem::path& path, MidiOpenSteps& steps);

// Makes ".mid" files open through openStandardMidiFile with the program's
// steps.
void installStandardMidiFileReader(RenderState& rs);

}  // namespace cx
