// The program asks for the first track's tempo and time signature whenever a
// track is recorded, created or opened into an empty document. Tests of
// other things that do this in the running program have nobody to answer the
// page; while the answering is on (the default in every Qt test), the page is
// closed as soon as it shows, as with its close box: it goes on and applies
// nothing. Tests of the page itself turn the answering off and drive it.
//
// The instrument page that follows ("Please choose an Instrument") is
// answered, while its answering is on (the default), as a user who presses
// its Continue button without changing anything: the track takes the name
// the page starts with. Tests of the page turn that answering off.
#pragma once

namespace cx::test {

void setNewTrackPagesAnsweredByClosing(bool on);
bool newTrackPagesAnsweredByClosing();
void setInstrumentPagesAnsweredByDefault(bool on);
// Installs the answering on the application (the Qt test main does this).
void installNewTrackPageAnswerer();

}  // namespace cx::test
