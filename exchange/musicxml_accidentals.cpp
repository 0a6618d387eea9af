// The accidentals in force while a measure is written: per step letter and
// octave the alteration from the key signature, from earlier accidentals of
// the measure, or carried over the barline by a tie.
#include <cstdlib>
#include <string_view>

#include "exchange/musicxml_writer.h"
#include "exchange/niff_writer_error.h"

namespace cx {

namespace {
constexpr std::u16string_view kSteps = u"ABCDEFG";
constexpr std::u16string_view kSharpOrder = u"FCGDAEB";
constexpr std::u16string_view kFlatOrder = u"BEADGCF";
}  // namespace

void MusicXmlWriter::fillAccidentalMap() {
    // Creates every entry up front; later lookups never add one, so a step or octave outside this
    // range raises the error.
    for (int octave = 0; octave < kAccidentalOctaves; ++octave)
        for (char16_t step : kSteps) accidentalMap.try_emplace(AccidentalKey{step, octave});
}

AccidentalEntry& MusicXmlWriter::findAccidentalEntry(const AccidentalKey& key) {
    const auto it = accidentalMap.find(key);
    throwWriterErrorUnless(it != accidentalMap.end());
    return it->second;
}

void MusicXmlWriter::setAccidentalAlter(const AccidentalKey& key, int alter) {
    AccidentalEntry& e = findAccidentalEntry(key);
    e.alter = alter;
    // A newly set alteration is no longer one carried over the barline; held is left as it was.
    e.carried = 0;
}

void MusicXmlWriter::setAccidentalHeld(const AccidentalKey& key, bool held) {
    findAccidentalEntry(key).held = held ? 1 : 0;
}

void MusicXmlWriter::resetAccidentalToKey(const AccidentalKey& key) {
    const int n = std::abs(accidentalKey);
    throwWriterErrorUnless(n <= 7);
    int alter = 0;
    // The first n letters of the order are the altered ones: key 2 takes F and C and gives them 1,
    // while key -3 takes B, E and A and gives them -1.
    if (accidentalKey > 0 && kSharpOrder.substr(0, static_cast<std::size_t>(n)).find(key.step) != std::u16string_view::npos)
        alter = 1;
    if (accidentalKey < 0 && kFlatOrder.substr(0, static_cast<std::size_t>(n)).find(key.step) != std::u16string_view::npos)
        alter = -1;
    findAccidentalEntry(key) = AccidentalEntry{alter, 0, 0};
}

void MusicXmlWriter::resetAccidentalsToKey(bool spareHeld) {
    for (int octave = 0; octave < kAccidentalOctaves; ++octave) {
        for (char16_t step : kSteps) {
            const AccidentalKey key{step, octave};
            if (spareHeld && findAccidentalEntry(key).held) continue;
            resetAccidentalToKey(key);
        }
    }
}

void MusicXmlWriter::setKeyForAccidentals(int fifths) {
    accidentalKey = fifths;
    // A new key overrides held entries too, clearing their held and carried marks.
    resetAccidentalsToKey(false);
}

void MusicXmlWriter::startBarAccidentals() {
    // Marks the held entries as carried, then resets the others. Held entries keep their
    // alteration, and stay held until setAccidentalHeld clears them or the key is set anew.
    for (auto& [key, entry] : accidentalMap)
        if (entry.held) entry.carried = 1;
    resetAccidentalsToKey(true);
}

}  // namespace cx
