// The tempo and time signature page: what it opens with for the document's
// signature and tempo, what the user's choices store, and the entries it
// refuses without ending.
#include "ui/trackdoc/forms/tempo_dialog_form.h"

#include "common/string_table.h"
#include "platform/audio/output_presence.h"
#include "tests/ui/trackdoc/forms/dialog_fixture.h"

namespace cx::test {
namespace {

// Drives the form without a window: a test writes the document's timing and metronome state,
// constructs the form, makes choices, and reads the view or what finish stored. The state has to
// be set before construction, since the form takes its opening radios and texts from it. An empty
// result from finish means the entry was refused and the form goes on, so the same form can be
// corrected and finished again. The message boxes and texts recorded by the fixture show whether
// the user was told.
class TempoDialogFormTest : public DialogTest {
protected:
    static void setSignature(int n, int d, int type) {
        documentTiming().timeSignature.numerator = n;
        documentTiming().timeSignature.denominator = d;
        documentTiming().timeSignatureType = type;
    }
};

TEST_F(TempoDialogFormTest, ThreeFourAtNinetyIsStoredAsAFixedMetronomeTempo) {
    newTrackFlowState().newTrackInputKind = kNewTrackRecord;
    TempoDialogForm form;
    EXPECT_EQ(form.view().finishButtonText, loadResString(304));  // "&Record"
    form.chooseSignature(kSignatureThreeFour);
    form.chooseTempo(kTempoCustom);
    EXPECT_TRUE(form.view().tempoEditEnabled);
    form.tempoTextChanged("90");
    EXPECT_EQ(form.view().noteText, "NOTE: Minimum note value at this tempo: 1/16");
    EXPECT_TRUE(form.view().previewEnabled);
    EXPECT_FALSE(form.view().metronomeAfterFirstEnabled);

    // Comparing with a filled optional checks two things at once: that the form did not refuse,
    // and that it ended as finished.
    ASSERT_EQ(form.finish(false), std::optional<TempoDialogResult>(kTempoDialogFinished));
    const DocumentTiming& t = documentTiming();
    EXPECT_EQ(t.timeSignature.numerator, 3);
    EXPECT_EQ(t.timeSignature.denominator, 4);
    // Type 0 is a signature written as plain numbers; the cases of the next test use type 1 for
    // common time and cut time.
    EXPECT_EQ(t.timeSignatureType, 0);
    EXPECT_EQ(t.metronomeTempo, 90);
    EXPECT_EQ(t.timeSignature.tempo, 90);
    // State 2 stands for a fixed tempo, state 1 for one calculated from the performance.
    EXPECT_EQ(trackDocument().metronomeState, 2);
    EXPECT_TRUE(ui.boxes().empty());
}

TEST_F(TempoDialogFormTest, TheRadiosOfTheDocumentsSignatureAndTempoAreChecked) {
    // The first six values go into the document and the flow state; the last three are what the
    // form must show for them.
    struct Case {
        int n, d, type, state, tempo;
        bool allowed;
        int signatureRadio, tempoRadio;
        bool listsEnabled;
    };
    // A tempo of 60, 100 or 120 picks its named radio, while 77 matches none and falls to the
    // custom one. In the same way 5/4 has no radio of its own and opens the lists.
    const Case cases[] = {
        {4, 4, 1, 2, 60, true, kSignatureCommonTime, kTempoAdagio, false},
        {2, 2, 1, 2, 100, true, kSignatureCutTime, kTempoModerato, false},
        {6, 8, 0, 2, 77, true, kSignatureSixEight, kTempoCustom, false},
        {5, 4, 0, 2, 120, true, kSignatureOther, kTempoAllegro, true},
        // Calculated from the performance unless the tempo is fixed or the
        // choice is not offered.
        {3, 4, 0, 1, 120, true, kSignatureThreeFour, kTempoCalculated, false},
        {3, 4, 0, 1, 120, false, kSignatureThreeFour, kTempoAllegro, false},
    };
    for (const Case& c : cases) {
        setSignature(c.n, c.d, c.type);
        trackDocument().metronomeState = c.state;
        documentTiming().metronomeTempo = c.tempo;
        newTrackFlowState().tempoFromPerformanceAllowed = c.allowed;
        // A new form for each case, because the opening choice is made from the state found at
        // construction.
        TempoDialogForm form;
        EXPECT_EQ(form.view().signatureRadio, c.signatureRadio) << c.n << "/" << c.d;
        EXPECT_EQ(form.view().tempoRadio, c.tempoRadio) << c.tempo;
        EXPECT_EQ(form.view().listsEnabled, c.listsEnabled);
        EXPECT_EQ(form.view().calculatedEnabled, c.allowed);
        EXPECT_EQ(form.view().tempoEditEnabled, c.tempoRadio == kTempoCustom);
        EXPECT_EQ(form.view().previewShown, c.tempoRadio != kTempoCalculated);
    }
}

TEST_F(TempoDialogFormTest, AnUnlistedSignatureStaysUntilTheListsAreEdited) {
    setSignature(5, 4, 0);
    trackDocument().metronomeState = 2;
    {
        // Nothing is edited here, so finish accepts the document's 5/4 although the lists would
        // not.
        TempoDialogForm form;
        EXPECT_EQ(form.view().numeratorText, "5");
        ASSERT_TRUE(form.finish(false).has_value());
        EXPECT_EQ(documentTiming().timeSignature.numerator, 5);
    }
    TempoDialogForm form;
    // The same 5/4 now counts as an edit: the numerator becomes 0, which marks the entry as
    // invalid and makes finish refuse.
    form.signatureTextChanged("5", "4");
    EXPECT_EQ(form.numerator(), 0);
    EXPECT_FALSE(form.finish(false).has_value());
    EXPECT_EQ(ui.texts().back(), loadResString(11519));
    form.signatureTextChanged("9", "8");
    ASSERT_TRUE(form.finish(true).has_value());
    EXPECT_EQ(documentTiming().timeSignature.numerator, 9);
    EXPECT_EQ(documentTiming().timeSignature.denominator, 8);
}

TEST_F(TempoDialogFormTest, ATempoOutsideThirtyToTwoHundredFortyIsRefusedUnlessTheTempoIsCalculated) {
    trackDocument().metronomeState = 2;
    TempoDialogForm form;
    form.chooseTempo(kTempoCustom);
    form.tempoTextChanged("25");
    // 25 lies below the limit of 30, and 0 stands for no usable tempo.
    EXPECT_EQ(form.tempo(), 0);
    EXPECT_EQ(form.view().noteText, loadResString(11520));
    EXPECT_FALSE(form.finish(false).has_value());
    EXPECT_EQ(ui.texts().back(), loadResString(11519));
    form.playPreview();  // without a tempo the preview only explains
    // One box came from the refused finish and one from the preview.
    EXPECT_EQ(ui.boxes().size(), 2u);

    // The rejected 25 no longer matters once the tempo is calculated, so the same form can now
    // finish.
    form.chooseTempo(kTempoCalculated);
    form.setMetronomeAfterFirst(true);
    EXPECT_EQ(form.view().noteText, loadResString(11521));
    EXPECT_FALSE(form.view().tempoEditEnabled);
    ASSERT_EQ(form.finish(false), std::optional<TempoDialogResult>(kTempoDialogFinished));
    EXPECT_EQ(trackDocument().metronomeState, 1);
    EXPECT_EQ(documentTiming().metronomeTempo, 120);  // the fixed tempo is kept for later
}

TEST_F(TempoDialogFormTest, AFileBeingOpenedTakesItsStartAndRefusesOneAtTheEnd) {
    newTrackFlowState().newTrackInputKind = kNewTrackOpenFile;
    trackDocument().metronomeState = 2;
    // 64.6 seconds is shown rounded to whole seconds: 65, or 1 min 5 sec. The song's 125 seconds
    // are the 2min 5sec of the message below.
    importRangeState().importRangeStart = 64.6f;
    importRangeState().songDuration = 125.0f;
    {
        TempoDialogForm cancelled;
        // Opening a file calculates the tempo, also when cancelled.
        EXPECT_EQ(trackDocument().metronomeState, 1);
        EXPECT_EQ(cancelled.cancel(), kTempoDialogCancelled);
    }
    // Cancelling does not bring back the fixed state 2 that was set before the form was made.
    EXPECT_EQ(trackDocument().metronomeState, 1);

    TempoDialogForm form;
    const TempoDialogView& v = form.view();
    EXPECT_EQ(v.finishButtonText, loadResString(307));  // "&Open"
    EXPECT_EQ(v.tempoRadio, kTempoCalculated);
    EXPECT_FALSE(v.tempoRadiosEnabled);
    EXPECT_FALSE(v.previewEnabled);
    EXPECT_TRUE(v.openFromShown);
    EXPECT_TRUE(v.openFromEnabled);
    EXPECT_EQ(v.minutesText, "1");
    EXPECT_EQ(v.secondsText, "5");
    EXPECT_TRUE(v.noteText.empty());
    form.chooseTempo(kTempoCalculated);  // nothing for a file being opened

    // 2 min 4 sec is 124 seconds, refused although the song ends at 125: a start one second before
    // the end is already too late.
    form.openFromTextChanged("2", "4");
    EXPECT_FALSE(form.finish(false).has_value());
    ASSERT_FALSE(ui.boxes().empty());
    EXPECT_EQ(ui.boxes().back().kind, MessageKind::Error);
    EXPECT_EQ(ui.boxes().back().text,
              "Please ensure you have entered a valid start time that is earlier than the end of the song (2min 5sec).");
    form.openFromTextChanged("1", "30");
    ASSERT_TRUE(form.finish(false).has_value());
    // 1 min 30 sec is stored as 60 + 30 = 90 seconds.
    EXPECT_FLOAT_EQ(importRangeState().importRangeStart, 90.0f);
}

TEST_F(TempoDialogFormTest, ThePreviewPutsTheDocumentsValuesBack) {
    // The document's 4/4 at 120 differs from the 2/4 and Adagio chosen below, so a value left
    // behind by the preview would show.
    setSignature(4, 4, 0);
    documentTiming().timeSignature.tempo = 120;
    documentTiming().metronomeTempo = 120;
    trackDocument().metronomeState = 2;
    TempoDialogForm form;
    form.chooseSignature(kSignatureTwoFour);
    form.chooseTempo(kTempoAdagio);
    // With a sound output device the preview plays without a word.
    audio::setOutputDevicePresence([] { return true; });
    form.playPreview();
    // The presence check is not part of the form, so it is put back here; otherwise the lambda
    // would go on answering for later tests.
    audio::setOutputDevicePresence(nullptr);
    EXPECT_EQ(documentTiming().timeSignature.numerator, 4);
    EXPECT_EQ(documentTiming().timeSignature.tempo, 120);
    EXPECT_EQ(documentTiming().metronomeTempo, 120);
    EXPECT_TRUE(ui.boxes().empty());
}

}  // namespace
}  // namespace cx::test
