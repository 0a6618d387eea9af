// The "Cantorixon Recorder" dialog's logic without a display: a small sound
// recorder over the command-string wave device (platform/audio/
// wave_command_device.h), separate from the program's capture road. The user
// records, plays, seeks and saves a recording; "&Cantorixon" saves it into
// the shared folder and opens it as a new input track. A free "&Command:" box
// sends any command string to the device and shows the reply. A second block
// holds the instrument-learning tools (their parameters are read here; the
// dialog runs them).
//
// Every command the dialog sends names the device's alias behind its first
// word. The device counts positions and lengths in samples.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cx {

constexpr const char* kRecorderAlias = "sampledsound";

enum RecorderControl : int {
    kRecorderScrollBar = 110,
    kRecorderPlay = 100,
    kRecorderPause = 101,
    kRecorderStop = 102,
    kRecorderStart = 103,
    kRecorderEnd = 104,
    kRecorderRecord = 105,
    kRecorderSaveAndClose = 1126,
    kRecorderIntoProgram = 3,
    kRecorderStatusLine = 115,
    kRecorderRateList = 108,
    kRecorderSizeList = 109,
    kRecorderInputList = 106,
    kRecorderOutputList = 107,
    kRecorderCommandBox = 120,
    kRecorderSend = 1127,
    kRecorderReply = 121,
    kLearnInstrumentName = 1027,
    kLearnFrom = 1164,
    kLearnFromLabel = 1168,
    kLearnTo = 1165,
    kLearnToLabel = 1169,
    kLearnNoteLength = 1167,
    kLearnLoudness = 1166,
    kLearnInstruments = 1149,
    kLearnSinglePitch = 1151,
    kDisplayInstruments = 1150,
    kPlayChromatic = 1163,
    kMakeChromatic = 1170,
};

// Scroll codes of the position bar.
enum RecorderScrollCode : int {
    kScrollLineUp = 0,
    kScrollLineDown = 1,
    kScrollPageUp = 2,
    kScrollPageDown = 3,
    kScrollThumbPosition = 4,
    kScrollThumbTrack = 5,
    kScrollTop = 6,
    kScrollBottom = 7,
    kScrollEnd = 8,
};

// The dialog's module state (the four state words are reset when the
// device is opened).
struct RecorderState {
    // The last device mode shown: -1 not open, 0 not ready or unknown, 1
    // paused, 2 playing, 3 stopped, 4 recording, 5 seeking.
    int recorderState = -1;
    bool recorderDeviceOpen = false;
    // 1 once "record insert" succeeded; cleared when the device is closed
    // without saving or the save dialog is cancelled. The dialog's end code.
    int recorderSaved = 0;
    bool recorderTimerRunning = false;
    int recorderSampleRate = 22050;
    int recorderSampleBits = 8;
    int busyCursorDepth = 0;
};
RecorderState& recorderState();
void resetRecorderState();

// What the dialog shows after a refresh.
struct RecorderView {
    std::string statusText;
    // Play, Pause, Stop, Start, End, Record.
    std::array<bool, 6> transportEnabled{};
    std::string pauseText = "Paus&e";
    int scrollMaximum = 0;
    int scrollThumb = 0;
    // The state changed: the default button becomes the dialog's own and
    // the focus goes to the command box (unless the scroll bar has it).
    bool focusCommandBox = false;
};

// (a x b + c / 2) / c in 64-bit unsigned arithmetic (0 for c = 0).
std::uint64_t mulDivRound(std::uint64_t a, std::uint64_t b, std::uint64_t c);
// "999", "1,234,567": thousands separated by commas.
std::string formatGroupedNumber(std::uint64_t value);
// The 86 command templates of the command box, in order ("" separates).
const std::vector<std::string>& recorderCommandTemplates();
// The rows of the input and output lists: the default device (-1) first,
// then the devices.
std::vector<std::string> recorderInputRows();
std::vector<std::string> recorderOutputRows();
// The rate and sample size lists.
const std::vector<std::string>& recorderRateRows();
const std::vector<std::string>& recorderSizeRows();
int recorderRateRow(int rate);  // -1 for another rate

// "(60)": the pitch of a pitch name as the labels beside From and To show it.
std::string learningPitchLabel(const std::string& text);

struct LearningParameters {
    std::u16string name;
    std::uint8_t from = 0;
    std::uint8_t to = 0;
    double noteLength = 0.0;
    int loudness = 0;
};
// The learning block's edits as the learning tools take them.
LearningParameters readLearningParameters(const std::string& name, const std::string& from, const std::string& to,
                                          const std::string& noteLength, const std::string& loudness);

// "Play Chromatic": the test scale of the parameters, written and started;
// false (after a message) when it does not play.
bool playChromatic(const LearningParameters& p);
// "Make Chromatic": a generated definition of the parameters.
bool makeChromatic(const LearningParameters& p);

// Learns instrument definitions from files; the number learned.
std::size_t learnInstrumentFiles(const std::vector<std::filesystem::path>& files, bool singlePitch);

// Asks for the file a recording is saved to (the save dialog); nothing when
// cancelled. The argument is the folder to start in ("" for none).
using RecorderSaveAsker = std::function<std::optional<std::filesystem::path>(const std::string& folder)>;

class RecorderForm {
public:
    // Sends a command with the alias put behind its first word; the reply of
    // a query in reply. With showErrors a failure shows the "MCI Wave Error"
    // box. An empty command sends nothing and gives 0.
    int sendRecorderCommand(const std::string& command, std::string* reply, bool showErrors);
    // Opens the device (resetting the state words) with its input and output
    // (-1: leave the device's own); an "Open Error" box on failure.
    bool openRecorderDevice(int input, int output);
    void setRecorderFormat(int channels, int rate, int bits);
    // Closes the device; a saved recording is first offered to the save
    // dialog (offerSave) or forgotten. True when the close succeeded.
    bool closeRecorder(bool offerSave, const RecorderSaveAsker& ask);
    // Reads the device's mode, position and length into the view.
    void refreshRecorderStatus(bool scrollBarHasFocus = false);
    // A scroll of the position bar.
    void scrollPosition(int code, int thumb);

    // The dialog opens: the device and its format.
    void initialise();

    // The transport buttons.
    void play();
    void pauseOrResume();
    void stop();
    void seekStart();
    void seekEnd();
    void record();
    // A new row of the input or output list (row 0 is the default device).
    void inputChanged(int row);
    void outputChanged(int row);
    void rateChanged(int row);
    void sizeChanged(int row);
    // "&Send": the reply (or the error's text) for the reply box.
    std::string sendFromCommandBox(const std::string& text);

    // Cancel or the close box, and "Save and &Close": the dialog's end code.
    int cancel();
    int saveAndClose(const RecorderSaveAsker& ask);
    // "&Cantorixon": saves the recording into the shared folder and opens it
    // as a new input track; false when nothing has been recorded (which it
    // says, saving nothing) or the save or the opening failed.
    bool openInProgram();

    const RecorderView& view() const { return view_; }
    // The command box's templates (each once).
    const std::vector<std::string>& commandList() const { return commandList_; }

private:
    void showBusyCursor(bool on);
    void fillCommandList();

    RecorderView view_;
    std::vector<std::string> commandList_;
};

}  // namespace cx
