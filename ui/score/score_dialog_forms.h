// What the score dialogs decide, apart from their widgets: the values they
// remember between openings, how the typed numbers are read and checked,
// the texts and codes they show and store, and the chord diagram's clicks.
// The Qt dialogs (ui/score/score_dialogs.h) feed these and apply what they
// answer; the answers can be checked without a display.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "score/chord_symbol.h"

namespace cx {

// ---------------------------------------------------------------- memory

// The radio buttons of the Time Signature dialog, in the order of their
// control ids 1023..1030 (common time is 1029, cut time 1028).
enum class TimeChoice { TwoTwo, TwoFour, ThreeFour, FourFour, SixEight, Cut, Common, Other };
int timeChoiceControlId(TimeChoice choice);

// The choices the dialogs keep from one opening to the next while the
// program runs.
struct ScoreDialogMemory {
    TimeChoice timeChoice = TimeChoice::FourFour;
    bool hideTimeSignature = false;
    bool keySharps = false;
    int keyCount = 1;
    int clefChoice = 0;
    int multirestCount = 2;
    int createBarsCount = 2;
    int createBarsTarget = 0;  // 0 current, 1 selected, 2 all tracks
    bool createBarsFill = true;
    int tupletNumber = 3;
    // The custom reverb percent last accepted, as shown.
    std::u16string reverbCustomText;
    // Find and replace.
    std::u16string findText;
    std::u16string replaceText;
    int findStyle = 0;
    int replaceStyle = 0;
    bool matchCase = false;
    bool wholeWords = false;
};
ScoreDialogMemory& scoreDialogMemory();
void resetScoreDialogMemory();

// The integer at the start of the first maxChars characters of a text, as
// the C library reads it (spaces, a sign, digits; 0 when there is none).
int readLeadingInteger(std::u16string_view text, std::size_t maxChars);

// ---------------------------------------------------------------- time and key signatures

struct TimeSignatureChoice {
    int numerator = 4;
    int noteValueCode = 5;  // 7 - log2(denominator): 2 -> 6, 4 -> 5, 8 -> 4
    bool symbol = false;    // common or cut time symbol
    bool hidden = false;
};
// The time signature of the dialog's choice; with Other the numerator must
// be 2, 3, 4, 6 or 9 and the denominator 2, 4 or 8 (nothing: the dialog
// beeps and stays open).
std::optional<TimeSignatureChoice> readTimeSignature(TimeChoice choice, std::u16string_view numerator,
                                                     std::u16string_view denominator, bool hide);
// The key index 0..14 (7 flats .. 7 sharps) of the typed count; nothing
// outside 0..7 (the dialog beeps and closes).
std::optional<int> readKeySignature(bool sharps, std::u16string_view count);

// ---------------------------------------------------------------- counts and tuplets

inline constexpr int kMaxBarCount = 1023;
// The most bars the tracks take in one insertion.
inline constexpr int kMaxInsertedBarCount = 255;
// The count of a number field with its spin buttons: 1..1023, nothing
// otherwise (the first six characters are read).
std::optional<int> readBarCount(std::u16string_view text);
// One step of the spin buttons or the Up and Down keys.
int stepBarCount(int value, int direction);
// The bar count of a multi-bar rest record; nothing for other records.
std::optional<int> multiBarRestCount(const std::uint8_t* record);

struct TupletEntry {
    int number = 0;
    int second = 0;  // after the ":", 0 without one
};
// Reads "n" or "n:m" from the first eight characters.
TupletEntry readTupletText(std::u16string_view text);

// ---------------------------------------------------------------- fingering

// Digit i (0..4) of a fingering record in the layout of the version: five
// 4-bit values from record offset 3 (2 below version 3).
int fingeringDigit(const std::uint8_t* record, int version, int i);
void setFingeringDigit(std::uint8_t* record, int version, int i, int value);

// ---------------------------------------------------------------- reverb

struct ReverbPreset {
    int controlId;
    int percent;
    int level;
};
inline constexpr std::array<ReverbPreset, 6> kReverbPresets = {{
    {1022, 0, 0}, {1023, 16, 20}, {1024, 32, 40}, {1025, 48, 60}, {1026, 64, 81}, {1027, 80, 101}}};
inline constexpr int kReverbCustomChoice = 6;
// The radio the dialog opens with for a level: the first preset of that
// level, else the custom one.
int reverbChoiceForLevel(int level);
struct ReverbResult {
    int level = 0;
    std::u16string customText;  // what the custom edit shows next time
};
// The level of the chosen radio (0..5 a preset, 6 the custom percent).
ReverbResult readReverb(int choice, std::u16string_view customText, const std::u16string& rememberedCustomText);

// ---------------------------------------------------------------- texts

// The stored text as the Text dialog shows it: note-value codes 1..7 as
// their tags, the leading format codes as the four boxes.
struct DialogText {
    std::u16string edit;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool hide = false;
};
inline constexpr std::size_t kMaxStoredTextLength = 160;
DialogText loadTextForDialog(std::u16string_view stored);
// The text to store: the format codes of the boxes, the edit's text (160
// characters in all) and the tags turned back into their codes.
std::u16string storeTextFromDialog(const DialogText& shown);
// What a text of the type does on playback and in MIDI files.
std::u16string describeTextEffect(bool relativeGroup, int type, std::u16string_view text);
// The tag of a note-value code 1..7 ("<32nd>" .. "<Dotted>").
std::u16string noteValueTag(int code);

// ---------------------------------------------------------------- chord diagram

// The diagram control's height: 96 pixels, where the spacing of strings
// and frets is 13 pixels.
inline constexpr int kFretDiagramHeight = 96;
// The spacing s = 13 H / 96 of strings and frets in a diagram H pixels high.
double fretSpacing(int height);
// The size of the base-fret label ("3fr") of a diagram H pixels high, in
// tenths of a point: 5 H / 3.
int fretLabelSize(int height);
// A click at (x, y) of a diagram H pixels high: a fret row sets the string
// to it, the row above the nut toggles muted and open. False when the point
// hits no string.
bool clickFretDiagram(int height, double x, double y, FretDiagram& diagram);
// A chord record shows something: when neither box is checked after a
// click, the clicked box is checked again.
void keepOneChordBox(bool& symbol, bool& diagram, bool symbolClicked);
// The base fret after one step of the scroll bar (0..15).
int stepBaseFret(int baseFret, int direction);

// ---------------------------------------------------------------- find and replace

struct ScreenBox {
    int left = 0, top = 0, right = 0, bottom = 0;
};
// Where the find-and-replace dialog goes when it covers the matched symbol
// (screen pixels; the dialog's box without its caption, which is
// captionHeight high above it): beside the symbol (right, else left) and
// just below it, or level with its top when below would leave the work
// area, kept inside the work area. The new top-left of the dialog's box, or
// nothing when it does not cover the symbol.
std::optional<std::pair<int, int>> placeOffSymbol(const ScreenBox& dialog, int captionHeight, const ScreenBox& symbol,
                                                  const ScreenBox& workArea);

// ---------------------------------------------------------------- style lists

// A separator of a style list picks the position after it.
int styleAfterSeparator(int position, int separatorA, int separatorB);

}  // namespace cx
