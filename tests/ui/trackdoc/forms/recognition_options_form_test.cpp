// The recognition options: edits take effect as they are typed, check boxes
// only with OK; the block-rate label follows the block duration.
#include "ui/trackdoc/forms/recognition_options_form.h"

#include "tests/ui/trackdoc/forms/dialog_fixture.h"
#include "trackdoc/wave_format.h"

namespace cx::test {
namespace {

// Checks how the form's two kinds of controls reach the shared settings: editChanged() writes a
// value as soon as it is typed, while setSwitch() waits in the form until accept(). Results are
// read back through recognitionSettings() and audioInputOptions(), which outlive each form, so a
// value left by one form is still there for the next. The block-rate label also needs the current
// track's sample rate, for which addTrackAt() supplies a track.
class RecognitionOptionsFormTest : public DialogTest {
protected:
    // Makes track 0 the only and current track, in 16-bit mono, so the label has a sample rate to
    // count with.
    static void addTrackAt(std::uint32_t rate) {
        TrackDocumentState& d = trackDocument();
        d.trackCount = 1;
        d.currentTrack = 0;
        trackRecord(0).waveFormat = makePcmFormat(rate, 16, 1);
    }
};

TEST_F(RecognitionOptionsFormTest, TheBlockRateLabelFollowsTheBlockDurationAsItIsTyped) {
    {
        RecognitionOptionsForm form;
        EXPECT_EQ(form.blockRate(), "(1/0)");  // no current track
        // The edit shows the divisor of a second and the setting holds the duration itself, so 32
        // means 1/32 s.
        EXPECT_EQ(form.editText(kBlockDurationEdit), "32");
    }
    addTrackAt(44100);
    RecognitionOptionsForm form;
    EXPECT_EQ(form.blockRate(), "(1/43)");  // 1378 samples: blocks of 1024
    form.editChanged(kBlockDurationEdit, "1");
    // A whole second is 44100 samples, cut to a block of 32768; 44100 / 32768 is 1.3, shown as 1.
    EXPECT_EQ(form.blockRate(), "(1/1)");
    form.editChanged(kBlockDurationEdit, "16");
    EXPECT_FLOAT_EQ(recognitionSettings().blockDurationSetting, 0.0625f);
    // 44100 / 16 is 2756 samples, cut to 2048; 44100 / 2048 is 21.5 and the label drops the
    // fraction.
    EXPECT_EQ(form.blockRate(), "(1/21)");
    // 0 would make the blocks endless: the duration stays.
    form.editChanged(kBlockDurationEdit, "0");
    EXPECT_FLOAT_EQ(recognitionSettings().blockDurationSetting, 0.0625f);
    // Typed values stay when the dialog is cancelled.
    EXPECT_EQ(form.reject(), 0);
    EXPECT_FLOAT_EQ(recognitionSettings().blockDurationSetting, 0.0625f);
    recognitionSettings().instrumentLearning = true;
    EXPECT_EQ(blockRateLabel(), "");
}

TEST_F(RecognitionOptionsFormTest, EachEditReadsItsNumberIntoItsSetting) {
    struct Case {
        int control;
        const char* text;
        const char* shownAfter;
    };
    // The text read back comes from the stored setting, with each control's own number of
    // decimals: 3 becomes 3.0 and 0.5 becomes 0.50. The 300 typed into control 1033 is held to
    // 255.
    const Case cases[] = {
        {1030, "3", "3.0"},      {1028, "55.5", "55.5"}, {1032, "4000", "4000.0"}, {1038, "0.25", "0.25"},
        {1037, "1.5", "1.5"},    {1036, "40", "40"},     {1034, "0.5", "0.50"},    {1033, "300", "255"},
        {1135, "96", "96"},      {1153, "800", "800.0"}, {1162, "0.1", "0.100"},
    };
    RecognitionOptionsForm form;
    for (const Case& c : cases) {
        form.editChanged(c.control, c.text);
        EXPECT_EQ(recognitionEditText(c.control), c.shownAfter) << c.control;
    }
    const RecognitionSettings& r = recognitionSettings();
    EXPECT_FLOAT_EQ(r.semitoneDivisions, 3.0f);
    EXPECT_FLOAT_EQ(r.lowFrequencyLimit, 55.5f);
    EXPECT_EQ(r.amplitudeChangeLimit, 40u);
    EXPECT_EQ(r.secondaryCutOffLevel, 255);
    EXPECT_FLOAT_EQ(r.lateHarmonicsPeriod, 0.1f);
}

TEST_F(RecognitionOptionsFormTest, WhileInstrumentsAreLearnedTheCutOffEditChangesTheLearningCopy) {
    recognitionSettings().instrumentLearning = true;
    RecognitionOptionsForm form;
    // Both levels start at 45, so only the typed 60 shows which of the two the edit is bound to.
    EXPECT_EQ(form.editText(1033), "45");
    form.editChanged(1033, "60");
    EXPECT_EQ(recognitionSettings().learningSecondaryCutOffLevel, 60);
    EXPECT_EQ(recognitionSettings().secondaryCutOffLevel, 45);
    EXPECT_EQ(form.blockRate(), "");
}

TEST_F(RecognitionOptionsFormTest, SwitchesChangeOnlyWithOk) {
    const RecognitionSettings defaults;
    {
        RecognitionOptionsForm form;
        EXPECT_FALSE(form.switchChecked(kMonophonicSwitch));
        EXPECT_TRUE(form.switchChecked(1178));  // "Find Syllables"
        form.setSwitch(kMonophonicSwitch, true);
        form.setSwitch(1178, false);
        EXPECT_EQ(form.reject(), 0);
    }
    EXPECT_FALSE(audioInputOptions().monophonicRecognition);
    EXPECT_TRUE(recognitionSettings().findSyllablesOption);
    RecognitionOptionsForm form;
    form.setSwitch(kMonophonicSwitch, true);
    form.setSwitch(1178, false);
    form.setSwitch(1159, false);  // "Analyse score"
    EXPECT_EQ(form.accept(), 1);
    EXPECT_TRUE(audioInputOptions().monophonicRecognition);
    EXPECT_FALSE(recognitionSettings().findSyllablesOption);
    EXPECT_FALSE(audioInputOptions().analyseScore);
    // Opening the dialog and cancelling changes none of the edits' values.
    RecognitionOptionsForm untouched;
    // Cancelling must not write the edits back: their texts are rounded for display and could
    // shift a value nobody typed.
    untouched.reject();
    EXPECT_FLOAT_EQ(recognitionSettings().spikeThreshold, defaults.spikeThreshold);
    // Every switch has its own setting.
    for (const RecognitionSwitchInfo& s : recognitionSwitches()) {
        setRecognitionSwitch(s.control, true);
        EXPECT_TRUE(recognitionSwitch(s.control)) << s.text;
        setRecognitionSwitch(s.control, false);
        EXPECT_FALSE(recognitionSwitch(s.control)) << s.text;
    }
}

// A frequency range typed so that it holds no frequency would stop the next
// input's analysis: OK says so and keeps the dialog open, Cancel puts back
// the range the dialog opened with.
TEST_F(RecognitionOptionsFormTest, ARangeHoldingNoFrequencyIsNotTaken) {
    struct Row {
        const char* low;
        const char* high;
        bool usable;
    };
    // Equal limits are refused as well as reversed ones. A 0 on either side lets the range
    // through, even 300 to 0, where the high number is below the low.
    const std::vector<Row> rows = {
        {"100", "4000", true}, {"500", "100", false}, {"300", "300", false}, {"0", "100", true}, {"300", "0", true},
    };
    for (const Row& row : rows) {
        resetRecognitionSettings();
        // Set before the form is built, since this is the range it must put back; 50 and 5000
        // occur in no row, so a restored value cannot be mistaken for a typed one.
        recognitionSettings().lowFrequencyLimit = 50.0f;
        recognitionSettings().highFrequencyLimit = 5000.0f;
        {
            RecognitionOptionsForm form;
            form.editChanged(1028, row.low);
            form.editChanged(1032, row.high);
            form.setSwitch(kMonophonicSwitch, true);
            // The bridge keeps its boxes from row to row, so only the growth within this row
            // counts.
            const std::size_t boxes = ui.boxes().size();
            EXPECT_EQ(form.accept(), row.usable ? 1 : -1) << row.low << " to " << row.high;
            EXPECT_EQ(ui.boxes().size(), boxes + (row.usable ? 0 : 1)) << row.low << " to " << row.high;
            EXPECT_EQ(audioInputOptions().monophonicRecognition, row.usable) << row.low << " to " << row.high;
            // Cleared by hand so that an accepted row does not leave the switch on for the next
            // one.
            audioInputOptions().monophonicRecognition = false;
            // Cancel after the refused OK.
            EXPECT_EQ(form.reject(), 0);
        }
        const RecognitionSettings& r = recognitionSettings();
        // The accepted rows went through reject() too and their typed limits still stand; only a
        // refused range goes back to 50 and 5000.
        EXPECT_FLOAT_EQ(r.lowFrequencyLimit, row.usable ? std::stof(row.low) : 50.0f) << row.low << " to " << row.high;
        EXPECT_FLOAT_EQ(r.highFrequencyLimit, row.usable ? std::stof(row.high) : 5000.0f) << row.low << " to " << row.high;
    }
}

}  // namespace
}  // namespace cx::test
