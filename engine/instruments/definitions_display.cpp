#include "engine/instruments/definitions_display.h"

#include <algorithm>

#include "Unicode/Utils/text_codec.h"
#include "common/message_boxes.h"
#include "platform/ui_bridge.h"
#include "common/text_helpers.h"
#include "engine/instruments/instrument_definition.h"
#include "engine/instruments/instrument_definitions_file.h"

namespace cx {

namespace {

constexpr int kDeleteOneQuestion = 12330;
constexpr int kDeleteAllQuestion = 12331;
constexpr int kShowingText = 12332;
constexpr int kSummaryText = 12333;

DefinitionsDisplayState displayState;

std::size_t definitionCount() { return instrumentDefinitions().count(); }

}  // namespace

DefinitionsDisplayState& definitionsDisplayState() { return displayState; }
void resetDefinitionsDisplayState() { displayState = DefinitionsDisplayState{}; }

DefinitionsTextPlace definitionsTextPlace(DefinitionsRowText text, int harmonic) {
    constexpr int kNumberX = 2;
    constexpr int kNoteNameX = 18;
    constexpr int kFrequencyBefore = 40;
    const int column = kDefinitionsFirstColumnX + kDefinitionsColumnWidth * std::max(harmonic, 0);
    // Each text reaches to the next one's place, less the gap.
    auto upTo = [](int x, int next) { return DefinitionsTextPlace{x, std::max(0, next - x - kDefinitionsTextGap)}; };
    switch (text) {
        case DefinitionsRowText::Number: return upTo(kNumberX, kNoteNameX);
        case DefinitionsRowText::NoteName: return upTo(kNoteNameX, kDefinitionsFirstColumnX - kFrequencyBefore);
        case DefinitionsRowText::Frequency: return upTo(column - kFrequencyBefore, column);
        case DefinitionsRowText::PitchName:
            return upTo(column, column + kDefinitionsColumnWidth - kFrequencyBefore);
    }
    return {};
}

TextFit fitTextToRoom(int pixelSize, int width, int room, int smallestPixelSize) {
    TextFit fit{pixelSize, 1.0};
    if (width <= room || pixelSize <= 0 || width <= 0) return fit;
    const int smallest = std::clamp(smallestPixelSize, 1, pixelSize);
    // The largest size whose width (width x size / pixelSize) fits the room.
    const int fitting = static_cast<int>(static_cast<long long>(std::max(room, 0)) * pixelSize / width);
    fit.pixelSize = std::clamp(fitting, smallest, pixelSize);
    const double scaledWidth = static_cast<double>(width) * fit.pixelSize / pixelSize;
    if (scaledWidth > room) fit.horizontalScale = std::max(0.0, room / scaledWidth);
    return fit;
}

DefinitionsHeaderButton definitionsHeaderButton(int x, int y) {
    if (y < 0 || y >= kDefinitionsHeaderHeight || x < 0) return DefinitionsHeaderButton::None;
    if (x < 32) return DefinitionsHeaderButton::Previous;
    if (x < 64) return DefinitionsHeaderButton::Next;
    if (x >= 96 && x < 128) return DefinitionsHeaderButton::DeleteOne;
    if (x >= 128 && x <= 155) return DefinitionsHeaderButton::DeleteAll;
    return DefinitionsHeaderButton::None;
}

bool definitionsButtonDimmed(DefinitionsHeaderButton button) {
    const std::size_t shown = instrumentDefinitionsState().shownIndex;
    const std::size_t count = definitionCount();
    switch (button) {
        case DefinitionsHeaderButton::Previous: return shown == 0;
        case DefinitionsHeaderButton::Next: return shown + 1 >= count;
        case DefinitionsHeaderButton::DeleteOne:
        case DefinitionsHeaderButton::DeleteAll: return count == 0;
        default: return false;
    }
}

bool definitionsWindowClick(int x, int y) {
    std::size_t& shown = instrumentDefinitionsState().shownIndex;
    switch (definitionsHeaderButton(x, y)) {
        case DefinitionsHeaderButton::Previous:
            if (shown > 0) --shown;
            return false;
        case DefinitionsHeaderButton::Next:
            if (shown + 1 < definitionCount()) ++shown;
            return false;
        case DefinitionsHeaderButton::DeleteOne:
            if (askYesNoString(kDeleteOneQuestion) == kAnswerYes) {
                removeInstrumentDefinition(shown);
                saveInstrumentDefinitions();
            }
            return true;
        case DefinitionsHeaderButton::DeleteAll:
            if (askYesNoString(kDeleteAllQuestion) == kAnswerYes) {
                freeInstrumentDefinitions();
                shown = 0;
                saveInstrumentDefinitions();
            }
            return true;
        case DefinitionsHeaderButton::None: return false;
    }
    return false;
}

std::string definitionsHeaderLine() {
    std::string text;
    formatString(text, static_cast<std::size_t>(-1), loadResString(kShowingText).c_str(),
                 static_cast<int>(instrumentDefinitionsState().shownIndex + 1), static_cast<int>(definitionCount()));
    return text;
}

std::string definitionsSummaryLine() {
    const std::size_t shown = instrumentDefinitionsState().shownIndex;
    if (shown >= definitionCount()) return {};
    const InstrumentDefinition& d = *instrumentDefinitions().definitions[shown];
    std::string text;
    formatString(text, static_cast<std::size_t>(-1), loadResString(kSummaryText).c_str(), utf16ToUtf8(d.name).c_str(),
                 utf16ToUtf8(d.family).c_str(), utf16ToUtf8(d.description).c_str(), static_cast<int>(d.midiVoice),
                 static_cast<int>(d.maxChordNotes), static_cast<double>(d.middleA), static_cast<int>(d.lowestSemitone),
                 static_cast<int>(d.highestSemitone), static_cast<double>(d.scoreThresholds[0]),
                 static_cast<double>(d.scoreThresholds[1]), static_cast<double>(d.scoreThresholds[2]));
    return text;
}

int scrolledDefinitionsPosition(int position, int range, int page, int code, int thumb) {
    page = std::max(page, 1);
    int target = position;
    switch (code) {
        case 0: target = position - kDefinitionsScrollLine; break;
        case 1: target = position + kDefinitionsScrollLine; break;
        case 2: target = position - page; break;
        case 3: target = position + page; break;
        case 4:
        case 5: target = thumb; break;
        case 6: target = 0; break;
        case 7: target = range; break;
        default: break;
    }
    return std::clamp(target, 0, range);
}

}  // namespace cx
