// The editing state of the wave view: modes, layouts and their change-over,
// the note filter and grid, the note, barline and time selections and the
// edit range, the caption and the cursor.
#include "tests/trackview/view_fixture.h"
#include "trackview/bars_and_tempo.h"
#include "trackview/note_order.h"

namespace cx {
namespace {

using EditorState = test::ViewTest;

TEST_F(EditorState, TheSpectrumViewIsChromaticAndLeavingItRestoresDiatonic) {
    setPitchLayout(kLayoutDiatonic, false);
    EXPECT_EQ(pitchLayoutValue(), kLayoutDiatonic);
    setViewMode(kViewModeVivisonic, false);
    EXPECT_EQ(viewModeValue(), kViewModeVivisonic);
    EXPECT_EQ(pitchLayoutValue(), kLayoutChromatic);
    EXPECT_TRUE(isViewCommandChecked(kCommandVivisonic));
    EXPECT_FALSE(isViewCommandChecked(kCommandTranscription));
    // Diatonic is refused there.
    setPitchLayout(kLayoutDiatonic, false);
    EXPECT_EQ(pitchLayoutValue(), kLayoutChromatic);
    EXPECT_TRUE(isViewCommandChecked(kCommandChromatic));
    EXPECT_TRUE(editorState().toolbarGreyedForSpectrum);
    setViewMode(kViewModeTranscription, false);
    EXPECT_EQ(pitchLayoutValue(), kLayoutDiatonic);
    EXPECT_FALSE(editorState().toolbarGreyedForSpectrum);
    // Entered from Chromatic, the layout stays Chromatic on the way back.
    setPitchLayout(kLayoutChromatic, false);
    toggleViewMode();
    toggleViewMode();
    EXPECT_EQ(pitchLayoutValue(), kLayoutChromatic);
    // menuOnly sets the ticks alone.
    setViewMode(kViewModeVivisonic, true);
    EXPECT_TRUE(isViewCommandChecked(kCommandVivisonic));
    EXPECT_EQ(viewModeValue(), kViewModeTranscription);
}

TEST_F(EditorState, LeavingTheSpectrumViewWithoutHavingEnteredItRestoresDiatonic) {
    // A project opened in the spectrum view: the layout to return to is
    // Diatonic until the view is entered from the Transcription mode.
    EXPECT_EQ(trackAudioSettings().notePitchLayout, static_cast<std::int32_t>(kLayoutDiatonic));
    setViewMode(kViewModeVivisonic, true);
    projectViewState().viewMode = kViewModeVivisonic;
    projectViewState().pitchLayout = kLayoutChromatic;
    setViewMode(kViewModeTranscription, false);
    EXPECT_EQ(pitchLayoutValue(), kLayoutDiatonic);
}

TEST_F(EditorState, WithAViewChangesAnimateForTenTicks) {
    oneTrack(10.0);
    showView();
    setPitchLayout(kLayoutDiatonic, false);
    EXPECT_EQ(pitchLayoutValue(), kLayoutDiatonic | kLayoutChromatic);
    EXPECT_EQ(editorState().viewAnimation.layout.target, kLayoutDiatonic);
    now += 3;
    setViewMode(kViewModeVivisonic, false);
    // Entering the spectrum view asks for Chromatic again while the layout
    // change is under way: both change-overs start now.
    EXPECT_EQ(viewModeValue(), kViewModeTranscription | kViewModeVivisonic);
    EXPECT_EQ(pitchLayoutValue(), kLayoutDiatonic | kLayoutChromatic);
    EXPECT_EQ(editorState().viewAnimation.layout.target, kLayoutChromatic);
    EXPECT_EQ(ticksUntilChangeOverDue(now), 10);
    now += 9;
    EXPECT_FALSE(completeViewChangeOvers(now));
    EXPECT_EQ(ticksUntilChangeOverDue(now), 1);
    now += 1;
    EXPECT_TRUE(completeViewChangeOvers(now));
    EXPECT_EQ(pitchLayoutValue(), kLayoutChromatic);
    EXPECT_EQ(viewModeValue(), kViewModeVivisonic);
    EXPECT_FALSE(editorState().viewAnimation.pending());
    EXPECT_EQ(ticksUntilChangeOverDue(now), -1);
}

TEST_F(EditorState, TheNoteStyleAlwaysBecomesOneWhateverIsAsked) {
    projectViewState().noteDisplayStyle = 2;
    setNoteDisplayStyle(2, false);
    EXPECT_EQ(noteDisplayStyleValue(), 1u);
    EXPECT_TRUE(isViewCommandChecked(kCommandStyleAudio));
    EXPECT_FALSE(isViewCommandChecked(kCommandStyleMidi));
    // With a view the change from style 2 animates.
    oneTrack(2.0);
    showView();
    projectViewState().noteDisplayStyle = 2;
    toggleNoteDisplayStyle();
    EXPECT_EQ(noteDisplayStyleValue(), 3u);
    now += 10;
    EXPECT_TRUE(completeViewChangeOvers(now));
    EXPECT_EQ(noteDisplayStyleValue(), 1u);
}

TEST_F(EditorState, TheNoteFilterDecidesWhichNotesAreShown) {
    oneTrack(4.0);
    NoteRecord& n = addNote(0.0f, 1.0f, 60);
    const struct {
        float filter;
        std::uint8_t overlap, masking;
        bool valid;
    } cases[] = {
        {100.0f, 122, 64, true}, {100.0f, 123, 64, false}, {100.0f, 122, 65, false},
        {0.0f, 0, 0, true},      {0.0f, 1, 0, false},      {0.0f, 0, 1, false},
        {200.0f, 255, 255, true}, {50.0f, 61, 32, true},    {50.0f, 62, 32, false},
    };
    for (const auto& c : cases) {
        projectViewState().noteFilterPercent = c.filter;
        n.confidence[kOverlapConfidence] = c.overlap;
        n.confidence[kMaskingConfidence] = c.masking;
        EXPECT_EQ(isNoteValid(n), c.valid) << c.filter << " " << int(c.overlap) << " " << int(c.masking);
    }
    // The slider: control value v stores 200 - 2 v.
    projectViewState().noteFilterPercent = 100.0f;
    EXPECT_EQ(noteFilterControlValue(), 50);
    EXPECT_FALSE(setNoteFilterPercent(50));
    EXPECT_TRUE(setNoteFilterPercent(80));
    EXPECT_FLOAT_EQ(noteFilterPercent(), 40.0f);
    EXPECT_EQ(noteFilterControlValue(), 80);
    EXPECT_TRUE(setNoteFilterPercent(150));  // clamped
    EXPECT_FLOAT_EQ(noteFilterPercent(), 0.0f);
    projectViewState().noteFilterPercent = 250.0f;
    EXPECT_EQ(noteFilterControlValue(), 0);
    // The grid.
    EXPECT_EQ(finestNoteValue(), 32);
    EXPECT_EQ(finestNoteValueIndex(), 4);
    EXPECT_TRUE(setFinestNoteValue(2));
    EXPECT_EQ(finestNoteValue(), 8);
    EXPECT_FALSE(setFinestNoteValue(2));
    EXPECT_TRUE(setFinestNoteValue(7));
    EXPECT_EQ(finestNoteValue(), 32);
    rhythmState().finestNoteValue = 16;  // as a fresh rhythm analysis finds it
    EXPECT_EQ(finestNoteValueIndex(), 3);
}

// The slider's value is the one the grid and the snapping divide bars by.
TEST_F(EditorState, TheFinestNoteValueSetsTheGrid) {
    documentTiming().timeSignature = {120, 4, 4};
    TrackRecord& t = oneTrack(8.0, 2.0);
    EXPECT_EQ(gridStepsPerBar(documentTiming().timeSignature), 32);
    EXPECT_TRUE(setFinestNoteValue(1));  // quarters
    EXPECT_EQ(gridStepsPerBar(documentTiming().timeSignature), 4);
    EXPECT_EQ(projectViewState().verticalZoom, 4) << "the document keeps the choice";
    // A note starting 0.17 s before the barline at 2 s: within half a
    // quarter (0.25 s) of it, so its notated start moves past the barline;
    // on the thirty-second grid it would stay.
    const NoteRecord& n = addNote(1.83f, 2.45f, 60);
    sortTrackNotes(false, 0, true, 0, false);
    EXPECT_NEAR(n.start, 2.0f, 0.001f);
    EXPECT_FLOAT_EQ(n.soundStart, 1.83f);
    EXPECT_EQ(t.noteCount, 1u);
}

TEST_F(EditorState, TheSelectionStaysSortedWithoutDoubles) {
    oneTrack(10.0);
    for (int i = 0; i < 6; ++i) addNote(static_cast<float>(i), i + 0.5f, 60 + i, 3);
    selectNoteEntry(currentTrackRecord(), 4, 2);
    selectNoteEntry(currentTrackRecord(), 1, 0);
    selectNoteEntry(currentTrackRecord(), 4, 0);
    selectNoteEntry(currentTrackRecord(), 1, 0);
    selectNoteChord(currentTrackRecord(), 2);
    const std::vector<NoteSelectionEntry> expected = {{1, 0}, {2, 0}, {2, 1}, {2, 2}, {4, 0}, {4, 2}};
    EXPECT_EQ(editorState().noteSelection, expected);
    EXPECT_TRUE(isNoteSelected(0, 2));
    EXPECT_FALSE(isNoteSelected(0, 4));
    EXPECT_TRUE(isNoteSelectedInCurrentTrack(currentTrackRecord(), 4));
    EXPECT_FALSE(isNoteSelectedInCurrentTrack(currentTrackRecord(), 3));
    EXPECT_EQ(selectedNoteCount(), 3);
    std::int32_t lo = -1, hi = -1;
    getSelectedNoteRange(lo, hi);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 4);
    int plo = 0, phi = 0;
    getSelectedPitchRange(currentTrackRecord(), 4, plo, phi);
    EXPECT_EQ(plo, 64);
    EXPECT_EQ(phi, 72);
    EXPECT_EQ(deselectNoteEntry(2, 1), 2u);
    EXPECT_EQ(deselectNoteEntry(3, 0), editorState().noteSelection.size());
    toggleNoteChord(currentTrackRecord(), 4);  // partly selected: the whole chord
    EXPECT_TRUE(isNoteSelected(0, 4));
    toggleNoteChord(currentTrackRecord(), 4);
    EXPECT_FALSE(isNoteSelectedInCurrentTrack(currentTrackRecord(), 4));
    // Other tracks are never selected by the note selection.
    EXPECT_FALSE(isNoteEntrySelected(1, 1, 0));
    std::int32_t note = -1;
    int entry = -1;
    EXPECT_TRUE(findNoteEntryByAddress(0, &currentTrackRecord().notes[2].chordEntries[2], note, entry));
    EXPECT_EQ(note, 2);
    EXPECT_EQ(entry, 2);
    EXPECT_TRUE(isEntryAddressSelected(0, &currentTrackRecord().notes[1].chordEntries[0]));
    selectAllNotes();
    EXPECT_EQ(editorState().noteSelection.size(), 18u);
}

TEST_F(EditorState, AFullSelectionTakesNoMore) {
    oneTrack(10.0);
    addNote(0.0f, 1.0f, 60);
    auto& sel = editorState().noteSelection;
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(kMaxNoteSelection); ++i)
        sel.push_back({i + 10, 0});
    selectNoteEntry(currentTrackRecord(), 0, 0);
    EXPECT_EQ(sel.size(), kMaxNoteSelection);
    EXPECT_FALSE(isNoteEntrySelectedInCurrentTrack(0, 0));
}

TEST_F(EditorState, RangeSelectionSelectsByStartTimeOnSelectedTracks) {
    oneTrack(10.0);
    addNote(1.0f, 2.0f, 60);
    addNote(3.0f, 4.0f, 62);
    CXAddTrack(1, false, false);
    trackDocument().currentTrack = 1;
    addNote(3.5f, 4.0f, 64);
    trackDocument().currentTrack = 0;
    TimeSelection& ts = editorState().timeSelection;
    ts.rangeMode = true;
    ts.start = 2.9999f;
    ts.end = 3.6f;
    // No track selected: every track's entries count.
    EXPECT_FALSE(isNoteEntrySelected(0, 0, 0));
    EXPECT_TRUE(isNoteEntrySelected(0, 1, 0));
    EXPECT_TRUE(isNoteEntrySelected(1, 0, 0));
    trackDocument().trackSelected[0] = 1;
    EXPECT_FALSE(isNoteEntrySelected(1, 0, 0));
    EXPECT_TRUE(isNoteEntrySelected(0, 1, 0));
    ts.end = ts.start;
    EXPECT_FALSE(isNoteEntrySelected(0, 1, 0));
    EXPECT_FALSE(isNoteEntrySelected(0, -1, 0));
    EXPECT_EQ(firstSelectedTrack(), 0);
    EXPECT_EQ(selectedTrackCount(), 1);
}

TEST_F(EditorState, TheRangeAnEditAppliesTo) {
    oneTrack(10.0);
    addNote(1.0f, 2.0f, 60);
    addNote(3.0f, 4.5f, 62);
    currentTrackRecord().barCount = 3;
    currentTrackRecord().barEndTimes[0] = 2.0f;
    currentTrackRecord().barEndTimes[1] = 4.0f;
    currentTrackRecord().barEndTimes[2] = 6.0f;
    double start = 0, end = 0;
    EXPECT_EQ(getEditTimeRange(start, end), kEditRangeNone);
    EXPECT_EQ(start, -1.0);
    editorState().barlineSelection = {2, 1};
    EXPECT_EQ(getEditTimeRange(start, end), kEditRangeNotes);
    EXPECT_EQ(start, 4.0);
    EXPECT_EQ(end, 6.0);
    selectNoteChord(currentTrackRecord(), 1);
    selectNoteChord(currentTrackRecord(), 0);
    EXPECT_EQ(getEditTimeRange(start, end), kEditRangeNotes);
    EXPECT_EQ(start, 1.0);
    EXPECT_EQ(end, 4.5);
    setTimeSelection(2.5, 3.5);
    EXPECT_EQ(getEditTimeRange(start, end), kEditRangeTime);
    EXPECT_EQ(start, 2.5);
    // Shorter than half a block: nothing to edit, though the times are given.
    setTimeSelection(2.5, 2.51);
    EXPECT_EQ(getEditTimeRange(start, end), kEditRangeNone);
    EXPECT_FLOAT_EQ(static_cast<float>(end), 2.51f);
    // Range mode alone leaves the times unset.
    editorState().timeSelection.active = false;
    editorState().timeSelection.rangeMode = true;
    editorState().timeSelection.end = 3.5f;
    EXPECT_EQ(getEditTimeRange(start, end), kEditRangeTime);
    EXPECT_EQ(start, -1.0);
}

TEST_F(EditorState, SelectionTimesAndJoinableNotes) {
    oneTrack(10.0);
    addNote(1.0f, 2.0f, 60);
    addNote(2.9f, 4.0f, 62);
    addNote(5.5f, 6.0f, 64);
    EXPECT_FLOAT_EQ(selectionStartTime(true), 10.0f);
    EXPECT_FLOAT_EQ(selectionStartTime(false), 0.0f);
    EXPECT_FLOAT_EQ(selectionEndTime(), 10.0f);
    selectNoteChord(currentTrackRecord(), 0);
    EXPECT_FALSE(canJoinSelectedNotes(currentTrackRecord()));
    selectNoteChord(currentTrackRecord(), 1);
    EXPECT_TRUE(canJoinSelectedNotes(currentTrackRecord()));
    EXPECT_FLOAT_EQ(selectionStartTime(false), 1.0f);
    EXPECT_FLOAT_EQ(selectionEndTime(), 4.0f);
    selectNoteChord(currentTrackRecord(), 2);  // starts 1.5 s after the note before ends
    EXPECT_FALSE(canJoinSelectedNotes(currentTrackRecord()));
    setTimeSelectionFromNotes(currentTrackRecord(), true);
    EXPECT_FLOAT_EQ(editorState().timeSelection.start, 1.0f);
    EXPECT_FLOAT_EQ(editorState().timeSelection.end, 6.0f);
    EXPECT_TRUE(isTimeSelectionActive());
    setTimeSelection(2.0, 5.0);
    selectNotesInTimeSelection(currentTrackRecord(), false);
    EXPECT_EQ(editorState().noteSelection, (std::vector<NoteSelectionEntry>{{1, 0}}));
    selectNotesInTimeSelection(currentTrackRecord(), true);
    EXPECT_EQ(editorState().noteSelection.size(), 2u);
    collapseTimeSelection();
    EXPECT_EQ(editorState().timeSelection.end, editorState().timeSelection.start);
    // Without bar conversions, bar positions are the times themselves.
    EXPECT_FLOAT_EQ(selectionStartBar(), 2.0f);
}

// The notated times are rounded to the grid and may run past the sound: the
// selection and the edit range go by where the note is heard.
TEST_F(EditorState, SelectionsAndEditRangesUseTheSoundingTimes) {
    oneTrack(10.0);
    NoteRecord& a = addNote(1.0f, 2.0f, 60);
    a.start = 0.9f;
    NoteRecord& b = addNote(3.0f, 3.9999f, 62);
    b.soundStart = 3.05f;
    b.soundEnd = 3.8f;
    selectNoteChord(currentTrackRecord(), 1);
    double start = 0, end = 0;
    EXPECT_EQ(getEditTimeRange(start, end), kEditRangeNotes);
    EXPECT_FLOAT_EQ(static_cast<float>(start), 3.05f);
    EXPECT_FLOAT_EQ(static_cast<float>(end), 3.8f);
    EXPECT_FLOAT_EQ(selectionStartTime(false), 3.05f);
    EXPECT_FLOAT_EQ(selectionEndTime(), 3.8f);
    setTimeSelectionFromNotes(currentTrackRecord(), true);
    EXPECT_FLOAT_EQ(editorState().timeSelection.start, 3.05f);
    EXPECT_FLOAT_EQ(editorState().timeSelection.end, 3.8f);
    // A time selection lying only in the silence after the sound.
    setTimeSelection(3.85, 3.95);
    selectNotesInTimeSelection(currentTrackRecord(), true);
    EXPECT_TRUE(editorState().noteSelection.empty());
    // One that holds the sound but not the notated span.
    setTimeSelection(3.02, 3.82);
    selectNotesInTimeSelection(currentTrackRecord(), false);
    EXPECT_EQ(editorState().noteSelection, (std::vector<NoteSelectionEntry>{{1, 0}}));
    // Range mode selects by the sounding start.
    editorState().timeSelection.rangeMode = true;
    setTimeSelection(3.01, 3.5);
    EXPECT_TRUE(isNoteEntrySelected(0, 1, 0));
    setTimeSelection(0.85, 0.95);
    EXPECT_FALSE(isNoteEntrySelected(0, 0, 0));
    editorState().timeSelection.rangeMode = false;
    // Joinable only when the second sounds within a second of the first's end.
    a.end = 2.1f;
    a.soundEnd = 2.0f;
    b.start = 3.05f;
    b.soundStart = 3.06f;
    clearNoteSelection();
    editorState().timeSelection = {};
    selectNoteChord(currentTrackRecord(), 0);
    selectNoteChord(currentTrackRecord(), 1);
    EXPECT_FALSE(canJoinSelectedNotes(currentTrackRecord()));
}

TEST_F(EditorState, TheCaptionNamesTheDocumentAndItsZoom) {
    oneTrack(2.0);
    showView();
    trackDocumentFile().documentPath = "/music/take.qcx";
    storeHorizontalZoom(8.0f);
    setDocumentSavedState(true);
    updateWaveViewCaption();
    EXPECT_EQ(port.caption, "take.qcx - at 200%");
    setDocumentSavedState(false);
    updateWaveViewCaption();
    EXPECT_EQ(port.caption, "take.qcx - at 200% *");
    trackDocumentFile().documentPath.clear();
    trackDocumentFile().documentTitle = "Backup";
    storeHorizontalZoom(kMinHorizontalZoom);
    EXPECT_EQ(waveViewCaption(), "Backup - at 43% *");
    // Not in the tray mode.
    inputAssistantState().mainWindowOpen = false;
    port.caption.clear();
    updateWaveViewCaption();
    EXPECT_EQ(port.caption, "");
}

TEST_F(EditorState, TheCursorFollowsDialogsTheTimeBandAndInput) {
    oneTrack(2.0);
    showView();
    EXPECT_EQ(waveViewCursor(false), ViewCursor::Standard);
    EXPECT_EQ(waveViewCursor(true), ViewCursor::TimeBand);
    waveViewInputServices().hoverCursor = [] { return ViewCursor::Move; };
    EXPECT_EQ(waveViewCursor(false), ViewCursor::Move);
    port.modal = true;
    EXPECT_EQ(waveViewCursor(true), ViewCursor::Standard);
    port.modal = false;
    waveViewLayout().mouseY = port.client.bottom - 3;
    updateWaveViewCursor();
    EXPECT_EQ(port.cursor, ViewCursor::TimeBand);
}

TEST(MinutesAndSeconds, Formatting) {
    EXPECT_EQ(formatMinSec(0.0), "0:00.00");
    EXPECT_EQ(formatMinSec(-4.0), "0:00.00");
    EXPECT_EQ(formatMinSec(65.25), "1:05.25");
    EXPECT_EQ(formatMinSec(600.0), "10:00.00");
}

}  // namespace
}  // namespace cx
