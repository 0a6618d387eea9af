/*
 * Holds the decisions behind the score dialogs as plain functions without widgets: typed text goes
 * in, and a checked value, an empty optional or a stored code comes out. The number fields share
 * one tolerant integer reader, after which the time, key and bar fields apply their own ranges.
 * Stored texts are turned into what the edit shows, and back, by a pair of functions that use the
 * same note-value tags. The one lasting state is the dialog memory, a single object that lives as
 * long as the program.
 */
#include "ui/score/score_dialog_forms.h"

#include <algorithm>
#include <cmath>

#include "common/string_table.h"
#include "common/text_helpers.h"
#include "score/performance_terms.h"
#include "score/instrument_catalogue.h"
#include "score/staff_record.h"
#include "score/text_encoding.h"

namespace cx {

namespace {

constexpr int kFirstTagString = 11901;

bool containsNoCase(std::u16string_view text, std::u16string_view word) { return findText(text, word, false, false); }

std::u16string decimal(long long n) {
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

}  // namespace

int timeChoiceControlId(TimeChoice choice) { return 1023 + static_cast<int>(choice); }

ScoreDialogMemory& scoreDialogMemory() {
    // Made on first use and kept at one address. A reset assigns over it, so references taken
    // earlier stay valid and then show the defaults.
    static ScoreDialogMemory memory;
    return memory;
}

void resetScoreDialogMemory() { scoreDialogMemory() = ScoreDialogMemory{}; }

int readLeadingInteger(std::u16string_view text, std::size_t maxChars) {
    // The cut comes before the parsing, so digits past maxChars do not count: with a limit of 6,
    // 1234567 reads as 123456.
    text = text.substr(0, std::min(text.size(), maxChars));
    std::size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    long long n = 0;
    // The cap of 2^40 after each digit keeps n * 10 + 9 well inside 64 bits however long the run
    // of digits is. The next line then limits the value to the int range, so 99999999999 gives
    // 2147483647.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) n = std::min(n * 10 + (text[i] - u'0'), 1LL << 40);
    n = std::min<long long>(n, 0x7FFFFFFF);
    return static_cast<int>(negative ? -n : n);
}

// ---------------------------------------------------------------- time and key signatures

std::optional<TimeSignatureChoice> readTimeSignature(TimeChoice choice, std::u16string_view numerator,
                                                     std::u16string_view denominator, bool hide) {
    // The presets bring their own numbers and ignore the two text fields. With Other, 6 and 8 give
    // numerator 6 and code 4, while 12 over 8 is refused, as is an empty field, which reads as 0.
    TimeSignatureChoice t;
    t.hidden = hide;
    auto set = [&](int n, int code, bool symbol) {
        t.numerator = n;
        t.noteValueCode = code;
        t.symbol = symbol;
    };
    switch (choice) {
        case TimeChoice::TwoTwo: set(2, 6, false); break;
        case TimeChoice::TwoFour: set(2, 5, false); break;
        case TimeChoice::ThreeFour: set(3, 5, false); break;
        case TimeChoice::FourFour: set(4, 5, false); break;
        case TimeChoice::SixEight: set(6, 4, false); break;
        case TimeChoice::Common: set(4, 5, true); break;
        case TimeChoice::Cut: set(2, 6, true); break;
        case TimeChoice::Other: {
            const int n = readLeadingInteger(numerator, 16);
            const int d = readLeadingInteger(denominator, 16);
            if (n != 2 && n != 3 && n != 4 && n != 6 && n != 9) return std::nullopt;
            if (d != 2 && d != 4 && d != 8) return std::nullopt;
            set(n, d == 2 ? 6 : d == 4 ? 5 : 4, false);
            break;
        }
    }
    return t;
}

std::optional<int> readKeySignature(bool sharps, std::u16string_view count) {
    // The index is centred on 7: three flats give 4, two sharps give 9, and a count of 0 gives 7
    // on either side. Empty text reads as 0 and is accepted.
    const int n = readLeadingInteger(count, 16);
    if (n < 0 || n > 7) return std::nullopt;
    return sharps ? 7 + n : 7 - n;
}

// ---------------------------------------------------------------- counts and tuplets

std::optional<int> readBarCount(std::u16string_view text) {
    // Text without a leading number reads as 0 and is refused by the range, so empty input needs
    // no check of its own.
    const int n = readLeadingInteger(text, 6);
    if (n < 1 || n > kMaxBarCount) return std::nullopt;
    return n;
}

int stepBarCount(int value, int direction) {
    // The callers read at most six characters, so value + 1 cannot overflow. A step down from 5000
    // lands on 1023, and one from 1 or less gives 1.
    if (direction > 0) return std::min(value + 1, kMaxBarCount);
    return value >= 2 ? std::min(value - 1, kMaxBarCount) : 1;
}

std::optional<int> multiBarRestCount(const std::uint8_t* record) {
    // The null test and the kind test come first because the multi-bar test is meant for rest
    // records. Callers can therefore pass the caret's record without looking at it.
    if (!record || recordKind(record) != SymbolKind::Rest || !restIsMultiBar(record)) return std::nullopt;
    return restBarCount(record);
}

TupletEntry readTupletText(std::u16string_view text) {
    text = text.substr(0, std::min<std::size_t>(text.size(), 8));
    TupletEntry t;
    // 7:4 gives number 7 and second 4, a plain 3 gives second 0, and :4 gives number 0. No range
    // is applied here; the tuplet dialog checks both values.
    const std::size_t colon = text.find(u':');
    if (colon == std::u16string_view::npos) {
        t.number = readLeadingInteger(text, 8);
        return t;
    }
    t.number = readLeadingInteger(text.substr(0, colon), 8);
    t.second = readLeadingInteger(text.substr(colon + 1), 8);
    return t;
}

// ---------------------------------------------------------------- fingering

int fingeringDigit(const std::uint8_t* record, int version, int i) {
    if (!record || i < 0 || i > 4) return 0;
    // Two digits share a byte, the even one in the low half and the odd one in the high half. In
    // the version 3 layout digit 3 is the high half of byte 4, and digit 4 the low half of byte 5,
    // so the record must have at least six bytes.
    const std::uint8_t b = record[(version >= 3 ? 3 : 2) + i / 2];
    return i % 2 == 0 ? (b & 0x0F) : (b >> 4);
}

void setFingeringDigit(std::uint8_t* record, int version, int i, int value) {
    if (!record || i < 0 || i > 4) return;
    std::uint8_t& b = record[(version >= 3 ? 3 : 2) + i / 2];
    const std::uint8_t v = static_cast<std::uint8_t>(value & 0x0F);
    // The other half of the byte belongs to the neighbouring digit and is kept.
    b = i % 2 == 0 ? static_cast<std::uint8_t>((b & 0xF0) | v) : static_cast<std::uint8_t>((b & 0x0F) | (v << 4));
}

// ---------------------------------------------------------------- reverb

int reverbChoiceForLevel(int level) {
    // The match is exact: level 81 picks preset 4, while level 80 opens the custom radio.
    for (std::size_t i = 0; i < kReverbPresets.size(); ++i)
        if (kReverbPresets[i].level == level) return static_cast<int>(i);
    return kReverbCustomChoice;
}

ReverbResult readReverb(int choice, std::u16string_view customText, const std::u16string& rememberedCustomText) {
    ReverbResult r;
    r.customText = rememberedCustomText;
    if (choice >= 0 && choice < static_cast<int>(kReverbPresets.size())) {
        r.level = kReverbPresets[static_cast<std::size_t>(choice)].level;
        return r;
    }
    const long long percent = readLeadingInteger(customText, 8);
    // Integer division rounds down both ways, and the remembered text is worked out again from the
    // level: 50 percent gives level 63, which is shown as 49 next time. The clamp turns negative
    // input into 0 and anything above 100 percent into 127.
    r.level = static_cast<int>(std::clamp<long long>(percent * 127 / 100, 0, 127));
    r.customText = decimal(r.level * 100 / 127);
    return r;
}

// ---------------------------------------------------------------- texts

std::u16string noteValueTag(int code) {
    if (code < 1 || code > 7) return {};
    // The seven tags are consecutive strings, so code 4 is string 11904.
    return utf8ToWide(loadResString(kFirstTagString + code - 1));
}

DialogText loadTextForDialog(std::u16string_view stored) {
    std::u16string expanded;
    for (char16_t c : stored) {
        // Tags are put in before the format codes are looked for, so a note-value code at the
        // front ends the leading run as ordinary text does.
        if (c >= 1 && c <= 7) expanded += noteValueTag(c);
        else expanded.push_back(c);
    }
    DialogText d;
    std::size_t i = 0;
    for (; i < expanded.size(); ++i) {
        const char16_t c = expanded[i];
        // Code 8 sets no box and does not end the run of leading codes.
        if (c == 8) continue;
        if (c == 13) d.bold = true;
        else if (c == 15) d.italic = true;
        else if (c == 17) d.underline = true;
        else if (c == 126) d.hide = true;
        else break;
    }
    for (; i < expanded.size(); ++i) {
        const char16_t c = expanded[i];
        // Format codes after the leading run are dropped here, since 13, 15 and 17 lie below 32
        // and 126 is in the second range.
        if (c <= 31 || (c >= 126 && c <= 159)) continue;
        d.edit.push_back(c);
    }
    return d;
}

std::u16string storeTextFromDialog(const DialogText& shown) {
    std::u16string text;
    // The format codes go in front, where loadTextForDialog looks for them.
    if (shown.hide) text.push_back(126);
    if (shown.bold) text.push_back(13);
    if (shown.italic) text.push_back(15);
    if (shown.underline) text.push_back(17);
    text += shown.edit;
    // The limit counts the format codes and the tags as typed, before tags shrink to one
    // character. With two boxes checked, 158 characters are left for the edit's text.
    if (text.size() > kMaxStoredTextLength) text.resize(kMaxStoredTextLength);
    for (int code = 1; code <= 7; ++code) {
        const std::u16string tag = noteValueTag(code);
        // An empty tag would remove nothing and insert a code at each turn, so the text would keep
        // growing.
        if (tag.empty()) continue;
        std::size_t at = 0;
        while (findText(text, tag, false, false, &at)) text.replace(at, tag.size(), 1, static_cast<char16_t>(code));
    }
    return text;
}

std::u16string describeTextEffect(bool relativeGroup, int type, std::u16string_view text) {
    if (!relativeGroup) {
        switch (type) {
            case 5: return u"Adds track name";
            case 6:
            case 7:
            case 17:
            case 25: return u"Adds general text";
            case 8: return u"Adds copyright text";
            default: return u"No effect";
        }
    }
    switch (type) {
        case 1: return u"Attaches lyric to note";
        // The word is looked for anywhere and without regard to case, so both To Coda and to coda
        // count as the jump.
        case 9: return containsNoCase(text, u"To") ? u"On repeat, jumps to the Coda section" : u"Marks the Coda section";
        case 10:
            if (text.empty()) return u"Repeats from here after a Dal Segno (D.S.) instruction";
            // The order of the tests decides: a text with both words, such as D.S. al Coda e Fine,
            // is described by its coda, and the word fine alone must be caught before the test
            // that finds it inside a longer text.
            if (containsNoCase(text, u"coda"))
                return u"Repeats back to the Segno symbol and when the Coda symbol is reached, jumps to the Coda section";
            if (compareNoCase(text, u"fine") == 0) return u"Playback stops here after a D.S. al Fine";
            if (containsNoCase(text, u"fine"))
                return u"Repeats back to the Segno symbol and ends piece at the measure marked 'fine'";
            return u"Repeats back to the Segno symbol";
        case 12: {
            std::int64_t numbers[8] = {};
            const int n = parseIntegers(text, numbers, 8);
            std::u16string out = u"Alternative repeat ending ";
            for (int i = 0; i < n; ++i) {
                if (i > 0) out += u", ";
                out += decimal(numbers[i]);
            }
            return out;
        }
        case 21: {
            int kind = 0, value = 0;
            if (!parseTempoWord(text, kind, value)) return u"Attaches marker text to note";
            switch (kind) {
                case 1: return u"Changes velocity/volume to " + decimal(value) + u"%";
                case 2:
                    return (value < 0 ? u"Decreases velocity/volume by " : u"Increases velocity/volume by ") +
                           decimal(std::abs(value)) + u"%";
                case 3: return u"Slides velocity/volume to 100%";
                case 4: return u"Changes note durations to " + decimal(value) + u"%";
                case 7:
                    if (value == -1) return u"Changes instrument to default";
                    return u"Changes instrument to " + getMidiProgramName(value + 1);
                default: return u"Attaches marker text to note";
            }
        }
        case 0:
        case 4:
        case 22: return u"Attaches marker text to note";
        case 23: {
            int value = 0, unit = 1;
            // A metronome mark is tried first, and the tempo words are a fallback. A unit outside
            // the table is described as quarter notes.
            if (parseMetronomeMark(text, value, &unit)) {
                static constexpr const char16_t* kUnits[] = {u" half notes/min",         u" quarter notes/min",
                                                             u" eighth notes/min",       u" dotted whole notes/min",
                                                             u" dotted half notes/min",  u" dotted quarter notes/min"};
                const char16_t* u = unit >= 0 && unit <= 5 ? kUnits[unit] : kUnits[1];
                return u"Changes tempo to " + decimal(value) + u;
            }
            int kind = 0;
            if (parseTempoWord(text, kind, value)) {
                if (kind == 5) return u"Changes tempo to " + decimal(value) + u" quarter notes/min";
                if (kind == 6) return u"Scales tempo to " + decimal(value) + u"%";
            }
            return u"No effect";
        }
        default: return u"No effect";
    }
}

// ---------------------------------------------------------------- chord diagram

double fretSpacing(int height) { return 13.0 * height / 96.0; }

int fretLabelSize(int height) { return height * 5 / 3; }

bool clickFretDiagram(int height, double x, double y, FretDiagram& diagram) {
    const double s = fretSpacing(height);
    if (s <= 0) return false;
    // At height 96 the spacing is 13, so a click at (28, 40) gives j = trunc(19.5 / 13) = 1 and r
    // = trunc(32.25 / 13) = 2. Truncation goes toward zero, so points a little left of the first
    // string or above the top row still count as 0.
    const int j = static_cast<int>(std::trunc((x - 2 - s / 2) / s));
    const int r = static_cast<int>(std::trunc((y + 2 - 0.75 * s) / s));
    if (j < 0 || j > 5 || r < 0 || r > 5) return false;
    int& v = diagram.strings[static_cast<std::size_t>(j)];
    if (r >= 1) v = r;
    else v = v == 7 ? 0 : 7;
    return true;
}

void keepOneChordBox(bool& symbol, bool& diagram, bool symbolClicked) {
    if (symbol || diagram) return;
    if (symbolClicked) symbol = true;
    else diagram = true;
}

int stepBaseFret(int baseFret, int direction) {
    if (direction > 0) return baseFret < 15 ? baseFret + 1 : baseFret;
    return baseFret > 0 ? baseFret - 1 : baseFret;
}

std::optional<std::pair<int, int>> placeOffSymbol(const ScreenBox& dialog, int captionHeight, const ScreenBox& symbol,
                                                  const ScreenBox& workArea) {
    // The caption is added on top, so that it counts as part of what covers the symbol. Boxes that
    // merely touch do not overlap.
    const int top = dialog.top - captionHeight;
    const bool overlaps = dialog.left < symbol.right && symbol.left < dialog.right && top < symbol.bottom &&
                          symbol.top < dialog.bottom;
    if (!overlaps) return std::nullopt;
    const int width = dialog.right - dialog.left;
    const int height = dialog.bottom - top;
    int x = symbol.right;
    if (x + width > workArea.right) x = symbol.left - width;
    // The left and top edges are applied last and win when the dialog is larger than the work
    // area.
    x = std::max(workArea.left, std::min(x, workArea.right - width));
    int y = symbol.bottom;
    if (y + height > workArea.bottom) y = symbol.top;
    y = std::max(workArea.top, std::min(y, workArea.bottom - height));
    // The caption is taken off again. A symbol at 100..120 by 200..230, a dialog 300 wide and 140
    // high and a caption of 30 give (120, 260) when there is room.
    return std::pair{x, y + captionHeight};
}

int styleAfterSeparator(int position, int separatorA, int separatorB) {
    return position == separatorA || position == separatorB ? position + 1 : position;
}

}  // namespace cx
