// The "Recognition options" dialog's logic without a display: the settings
// that steer the transcription engine, each shown in an edit or a check box.
//
// An edit's text is read at once, as it is typed, and stored into its
// setting (such settings stay changed when the dialog is cancelled); the
// check boxes are read into their settings only when the dialog ends with
// OK. The block duration's edit also shows, beside it, the block rate the
// current track would get. Nothing here is stored in the settings tree: the
// settings start at their defaults in every run of the program.
#pragma once

#include <string>
#include <vector>

namespace cx {

// The dialog's OK and Cancel, and the block-rate label.
constexpr int kRecognitionOk = 1134;
constexpr int kRecognitionCancel = 1137;
constexpr int kBlockRateLabel = 1176;
constexpr int kBlockDurationEdit = 1027;
constexpr int kMonophonicSwitch = 1173;

// One edit: its control, the label beside it and whether it takes digits
// only, is hidden or disabled.
struct RecognitionEditInfo {
    int control;
    const char* label;
    const char* unit;  // the text after the edit ("" for none)
    bool digitsOnly;
    bool hidden;
};
// One check box.
struct RecognitionSwitchInfo {
    int control;
    const char* text;
    bool hidden;
    bool disabled;
};
const std::vector<RecognitionEditInfo>& recognitionEdits();
const std::vector<RecognitionSwitchInfo>& recognitionSwitches();

// The text an edit shows for its setting's present value.
std::string recognitionEditText(int control);
// Reads the text (at most 256 characters) as the edit's number and stores it
// into its setting. A block duration of 0 or less keeps the previous
// duration.
void storeRecognitionEdit(int control, const std::string& text);
// The setting of a check box.
bool recognitionSwitch(int control);
void setRecognitionSwitch(int control, bool on);
// "(1/n)": the blocks per second the current track would get with the block
// duration setting ("(1/0)" without a track); empty while instruments are
// learned.
std::string blockRateLabel();

class RecognitionOptionsForm {
public:
    // The edits' texts and the check boxes' states from the settings.
    RecognitionOptionsForm();

    const std::string& editText(int control) const;
    bool switchChecked(int control) const;
    const std::string& blockRate() const { return blockRate_; }

    // The user changed an edit: its setting follows at once.
    void editChanged(int control, const std::string& text);
    void setSwitch(int control, bool checked);
    // OK: every check box goes into its setting. Returns the dialog's result
    // 1; or, while the frequency range holds no frequency (its high limit
    // not above its low one), tells the user and returns -1: the dialog
    // stays open and nothing is taken.
    int accept();
    // Cancel or the close box: the switches stay as they were; a frequency
    // range left holding no frequency goes back to the one the dialog
    // opened with. Returns 0.
    int reject();

private:
    float openedLowLimit_ = 0.0f;
    float openedHighLimit_ = 0.0f;
    std::vector<std::pair<int, std::string>> edits_;
    std::vector<std::pair<int, bool>> switches_;
    std::string blockRate_;
};

}  // namespace cx
