/*
 * Connects the dialog's numbered controls with the settings of the transcription engine. Two
 * tables list the controls, and switch statements map each number to its setting; the form's
 * constructor walks the tables and copies the present values as texts and states. After that edits
 * and check boxes part: editChanged writes through to the setting at once, while setSwitch changes
 * just the form's copy until accept. Because limits are already stored while typing, accept and
 * reject both test the stored frequency range before the dialog ends.
 */
#include "ui/trackdoc/forms/recognition_options_form.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/string_table.h"
#include "common/text_helpers.h"
#include "engine/analysis/recognition_settings.h"
#include "platform/ui_bridge.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/track_store.h"

namespace cx {

namespace {

// Edits are read from at most this many characters.
constexpr std::size_t kEditChars = 256;

// Each control here also needs a case in recognitionEditText and storeRecognitionEdit; without
// them its edit would open empty and drop what is typed.
const std::vector<RecognitionEditInfo> kEdits = {
    {1027, "Block duration", "secs", false, false},
    {1030, "Number of semitone divisions", "", false, false},
    {1028, "", "to", false, false},
    {1032, "", "Hz", false, false},
    {1038, "Ignore amplitude spike threshold (1 = none ignored)", "", false, false},
    {1037, "Amplitude boost", "", false, false},
    {1036, "Horz. amplitude change limiter", "%", true, false},
    {1034, "Root for magnitude fading over higher frequencies (0 = none)", "", false, false},
    {1033, "Secondary auto cut off level", "%", true, false},
    {1029, "Initial auto cut off level", "%", true, true},
    {1135, "&Beats Per Minute", "", true, false},
    {1153, "Allow weak harmonics to appear before strong harmonics in notes below", "Hz", false, false},
    {1162, "Maximum period for late harmonics to begin", "secs", false, false},
};

// Each control here needs a case in switchSetting, or its box would read as off and its state be
// dropped at OK. Hidden and disabled boxes are copied in and written back like the others.
const std::vector<RecognitionSwitchInfo> kSwitches = {
    {1173, "Monophonic recognition (Voice, trumpet etc.)", false, false},
    {1170, "Power Spectrum Analysis", false, true},
    {1163, "Remove Low Amplitudes", false, false},
    {1171, "Remove Bass Noise", false, false},
    {1174, "Remove Bass Hum (Alg 1.5)", false, false},
    {1175, "Flatten Vibrato (Alg 2+3)", false, false},
    {1177, "Flatten Glissando", false, false},
    {1178, "Find Syllables", false, false},
    {1179, "Append 'SSS' Sounds to Notes", false, false},
    {1180, "Remove Low Amplitude Notes", false, false},
    {1165, "Remove Attack Interference", false, false},
    {1167, "Strip Surrounding Amplitudes", false, false},
    {1169, "Remove Excessive Attack Noise", false, false},
    {1164, "Remove Amplitude Blips", false, false},
    {1168, "Remove Weak Note Trails", false, false},
    {1166, "Remove Note Joins", false, false},
    {1159, "Analyse score", false, false},
    {1151, "Check &pitch drop and intial noise", false, false},
    {1152, "Read &chords", false, false},
    {1154, "Allow overlapping harmonics (repeated notes)", false, false},
    {1155, "Allow harmonics containing gaps", false, false},
    {1156, "Use longest harmonic duration to calculate note length (as opposed to common average)", false, false},
    {1157, "Adjust Harmonic Fit Duration (use getNoteStrength data if close to instrument defined duration)", false,
     false},
    {1158, "Search ahead for better matches before coming to a decision", false, false},
    {1161, "Check relative harmonic amplitudes (adversly effects chords)", false, false},
    {1136, "Compand", true, true},
    {1172, "Fade out higher harmonics", true, true},
};

std::string limited(const std::string& text) { return text.substr(0, kEditChars); }
// Takes the number at the start of the text, as integer below does: "12 Hz" gives 12, while text
// with no leading number gives 0. Emptying the semitone edit, for instance, stores 0 until the
// next digit is typed.
double decimal(const std::string& text) { return std::atof(limited(text).c_str()); }
long integer(const std::string& text) { return std::strtol(limited(text).c_str(), nullptr, 10); }
std::uint8_t percentByte(const std::string& text) {
    const long v = integer(text);
    // The whole byte is the range, not 0 to 100: "300" gives 255, "-5" gives 0 and "80" stays 80.
    return v > 254 ? std::uint8_t{255} : static_cast<std::uint8_t>(std::max(0L, v));
}

// The overloads keep the value's type in step with the conversion, double for %f and long for %ld.
// Callers cast because an int would fit both equally and not compile.
std::string format(const char* f, double v) {
    std::string out;
    formatString(out, static_cast<std::size_t>(-1), f, v);
    return out;
}
std::string format(const char* f, long v) {
    std::string out;
    formatString(out, static_cast<std::size_t>(-1), f, v);
    return out;
}

// Points into the live settings, so that reading and writing share one mapping; null stands for a
// control that is no check box. The settings of 1173 and 1159 belong to the audio input options,
// the others to the recognition settings.
bool* switchSetting(int control) {
    RecognitionSettings& r = recognitionSettings();
    AudioInputOptions& a = audioInputOptions();
    switch (control) {
        case 1173: return &a.monophonicRecognition;
        case 1170: return &r.powerSpectrumAnalysis;
        case 1163: return &r.removeLowAmplitudes;
        case 1171: return &r.removeBassNoise;
        case 1174: return &r.removeBassHum;
        case 1175: return &r.flattenVibrato;
        case 1177: return &r.flattenGlissando;
        case 1178: return &r.findSyllablesOption;
        case 1179: return &r.appendSssSounds;
        case 1180: return &r.removeLowAmplitudeNotes;
        case 1165: return &r.removeAttackInterference;
        case 1167: return &r.stripSurroundingAmplitudes;
        case 1169: return &r.removeExcessiveAttackNoise;
        case 1164: return &r.removeAmplitudeBlips;
        case 1168: return &r.removeWeakNoteTrails;
        case 1166: return &r.removeNoteJoins;
        case 1159: return &a.analyseScore;
        case 1151: return &r.checkPitchDrop;
        case 1152: return &r.readChords;
        case 1154: return &r.allowOverlappingHarmonics;
        case 1155: return &r.allowHarmonicGaps;
        case 1156: return &r.useLongestHarmonicDuration;
        case 1157: return &r.adjustHarmonicFitDuration;
        case 1158: return &r.searchAhead;
        case 1161: return &r.checkRelativeHarmonicAmplitudes;
        case 1136: return &r.compandInput;
        case 1172: return &r.fadeHigherHarmonics;
        default: return nullptr;
    }
}

// While instruments are learned, the edit stands for a cut-off level of its own. Returning a
// reference lets showing and storing pick the same one.
std::uint8_t& secondaryCutOff() {
    RecognitionSettings& r = recognitionSettings();
    return r.instrumentLearning ? r.learningSecondaryCutOffLevel : r.secondaryCutOffLevel;
}

}  // namespace

const std::vector<RecognitionEditInfo>& recognitionEdits() { return kEdits; }
const std::vector<RecognitionSwitchInfo>& recognitionSwitches() { return kSwitches; }

std::string recognitionEditText(int control) {
    const RecognitionSettings& r = recognitionSettings();
    switch (control) {
        case 1027: {
            // The setting is seconds per block but the edit shows blocks per second, cut to a
            // whole number: 0.25 shows 4 and 0.4 shows 2. A duration of 0 or less shows 0 and is
            // not divided by.
            const double d = r.blockDurationSetting;
            return format("%ld", d > 0.0 ? static_cast<long>(std::trunc(1.0 / d)) : 0L);
        }
        case 1030: return format("%.1f", static_cast<double>(r.semitoneDivisions));
        case 1028: return format("%.1f", static_cast<double>(r.lowFrequencyLimit));
        case 1032: return format("%.1f", static_cast<double>(r.highFrequencyLimit));
        case 1038: return format("%.2f", static_cast<double>(r.spikeThreshold));
        case 1037: return format("%.1f", static_cast<double>(r.amplitudeBoost));
        case 1036: return format("%ld", static_cast<long>(r.amplitudeChangeLimit));
        case 1034: return format("%.2f", r.magnitudeFadingRoot);
        case 1033: return format("%ld", static_cast<long>(secondaryCutOff()));
        case 1029: return format("%ld", static_cast<long>(r.initialCutOffLevel));
        case 1135: return format("%ld", static_cast<long>(r.optionsBeatsPerMinute));
        case 1153: return format("%.1f", static_cast<double>(r.weakHarmonicsBelowFrequency));
        case 1162: return format("%.3f", static_cast<double>(r.lateHarmonicsPeriod));
        default: return {};
    }
}

void storeRecognitionEdit(int control, const std::string& text) {
    RecognitionSettings& r = recognitionSettings();
    switch (control) {
        case 1027: {
            // 1 / 0 would make the blocks endless: the duration stays.
            const double x = decimal(text);
            // Typing 4 stores 0.25. Text such as "0." on the way to "0.5" reads as 0 and changes
            // nothing.
            if (x > 0.0) r.blockDurationSetting = static_cast<float>(1.0 / x);
            break;
        }
        case 1030: r.semitoneDivisions = static_cast<float>(decimal(text)); break;
        case 1028: r.lowFrequencyLimit = static_cast<float>(decimal(text)); break;
        case 1032: r.highFrequencyLimit = static_cast<float>(decimal(text)); break;
        case 1038: r.spikeThreshold = static_cast<float>(decimal(text)); break;
        case 1037: r.amplitudeBoost = static_cast<float>(decimal(text)); break;
        // The setting is unsigned, so a negative number is raised to 0 first; -1 would otherwise
        // turn into a huge limit.
        case 1036: r.amplitudeChangeLimit = static_cast<std::uint32_t>(std::max(0L, integer(text))); break;
        case 1034: r.magnitudeFadingRoot = decimal(text); break;
        case 1033: secondaryCutOff() = percentByte(text); break;
        case 1029: r.initialCutOffLevel = percentByte(text); break;
        case 1135: r.optionsBeatsPerMinute = static_cast<std::int32_t>(integer(text)); break;
        case 1153: r.weakHarmonicsBelowFrequency = static_cast<float>(decimal(text)); break;
        case 1162: r.lateHarmonicsPeriod = static_cast<float>(decimal(text)); break;
        default: break;
    }
}

bool recognitionSwitch(int control) {
    const bool* s = switchSetting(control);
    return s && *s;
}

void setRecognitionSwitch(int control, bool on) {
    if (bool* s = switchSetting(control)) *s = on;
}

// Works out the block length in samples, takes the largest power of two that fits and turns it
// back into blocks a second. At 44100 Hz and 0.05 s there are 2205 samples, so p ends at 2048;
// 2048 / 44100 is about 0.0464 s, and the label reads (1/21). The loop stops after 14 doublings,
// so p stays between 2 and 32768.
std::string blockRateLabel() {
    const RecognitionSettings& r = recognitionSettings();
    if (r.instrumentLearning) return {};
    const TrackDocumentState& doc = trackDocument();
    // The track record is read just when a track exists; without one the rate of 0 leads to the
    // (1/0) below and not to a division by 0.
    const double rate = doc.trackCount > 0 ? currentTrackRecord().waveFormat.samplesPerSec : 0.0;
    const double n = std::trunc(rate * static_cast<double>(r.blockDurationSetting));
    double p = 2.0;
    double candidate = 4.0;
    for (int doublings = 0; candidate <= n && doublings < 14; ++doublings) {
        p = candidate;
        candidate *= 2.0;
    }
    const double blockSeconds = rate > 0.0 ? p / rate : 0.0;
    if (blockSeconds == 0.0) return "(1/0)";
    return format("(1/%ld)", static_cast<long>(std::trunc(1.0 / blockSeconds)));
}

namespace {

constexpr int kEmptyRangeText = 12339;

// A range whose high limit is not above its low one leaves the frequency
// table no bin, and the analysis of the next input could not go on. Limits
// of 0 or less stand for the engine's own and are not checked here.
bool frequencyRangeUsable() {
    const RecognitionSettings& r = recognitionSettings();
    if (!(r.lowFrequencyLimit > 0.0f) || !(r.highFrequencyLimit > 0.0f)) return true;
    // Equal limits are refused too: 100 to 100 holds nothing, 100 to 101 passes.
    return r.highFrequencyLimit > r.lowFrequencyLimit;
}

}  // namespace

RecognitionOptionsForm::RecognitionOptionsForm() {
    // Kept for reject, since typing overwrites the stored limits.
    openedLowLimit_ = recognitionSettings().lowFrequencyLimit;
    openedHighLimit_ = recognitionSettings().highFrequencyLimit;
    for (const RecognitionEditInfo& e : kEdits) edits_.emplace_back(e.control, recognitionEditText(e.control));
    for (const RecognitionSwitchInfo& s : kSwitches) switches_.emplace_back(s.control, recognitionSwitch(s.control));
    blockRate_ = blockRateLabel();
}

const std::string& RecognitionOptionsForm::editText(int control) const {
    // Static, because the function returns a reference that must outlive the call.
    static const std::string none;
    for (const auto& [c, text] : edits_)
        if (c == control) return text;
    return none;
}

bool RecognitionOptionsForm::switchChecked(int control) const {
    for (const auto& [c, on] : switches_)
        if (c == control) return on;
    return false;
}

void RecognitionOptionsForm::editChanged(int control, const std::string& text) {
    for (auto& [c, t] : edits_)
        if (c == control) t = text;
    // The store comes first, as blockRateLabel reads the duration from the settings. The form
    // keeps the text as typed, even where the setting took another value, such as 255 for "300" in
    // a cut-off level.
    storeRecognitionEdit(control, text);
    if (control == kBlockDurationEdit) blockRate_ = blockRateLabel();
}

void RecognitionOptionsForm::setSwitch(int control, bool checked) {
    for (auto& [c, on] : switches_)
        if (c == control) on = checked;
}

int RecognitionOptionsForm::accept() {
    if (!frequencyRangeUsable()) {
        uiBridge().messageBox(MessageKind::Information, "Recognition options", loadResString(kEmptyRangeText));
        return -1;
    }
    for (const auto& [control, on] : switches_) setRecognitionSwitch(control, on);
    return 1;
}

int RecognitionOptionsForm::reject() {
    // Both limits go back together, also when just one of them was edited. A range that is usable
    // stays as typed, and so do the other edits.
    if (!frequencyRangeUsable()) {
        RecognitionSettings& r = recognitionSettings();
        r.lowFrequencyLimit = openedLowLimit_;
        r.highFrequencyLimit = openedHighLimit_;
    }
    return 0;
}

}  // namespace cx
