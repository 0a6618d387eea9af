/*
 * Converts the shared table of instrument definitions to and from its binary file, and builds
 * definitions from computed harmonics. Loading fills a separate set first and moves it into the
 * table once the format byte and body have passed their checks; saving streams the table through
 * SafeSave. Both generators pass a harmonic-shaping function to one template, which walks the
 * pitches, and the result is appended unless the table is full. Reader and writer mirror each
 * other field by field, so a layout change must be made in both. Code that shortens or replaces
 * the table also keeps the shown index within it.
 */
#include "engine/instruments/instrument_definitions_file.h"

#include <cmath>
#include <limits>

#include "common/app_state.h"
#include "common/data_folders.h"
#include "common/file_helpers.h"
#include "common/message_boxes.h"
#include "common/safe_save.h"
#include "common/string_table.h"
#include "engine/analysis/pitch_arithmetic.h"
#include "score/instrument_catalogue.h"

namespace cx {

namespace {

constexpr int kUnusableFileText = 12301;
constexpr int kTableFullText = 12302;
constexpr int kChordLimitText = 12303;
constexpr std::uint8_t kMaxNotesInChordLimit = 12;  // MAX_CX_NOTESINCHORD

// Holds just the shown index; the definitions themselves are reached through
// instrumentDefinitions(), so code that changes their number has to adjust this index too.
InstrumentDefinitionsState definitionsState;

// Bytes of the fixed part of a definition and of an entry's head.
constexpr std::int64_t kDefinitionHeadBytes = 3 * 2 * kDefinitionTextLength + 2 + 4 * 4 + 2;
// The float, the 32-bit total and the harmonic count make 9 bytes. The definition head above comes
// to 192 bytes of text + 2 + 16 + 2 = 212. Both must follow the fields readDefinitionsBody reads
// after testing them.
constexpr std::int64_t kEntryHeadBytes = 4 + 4 + 1;

// Writes a field of constant width, 32 units or 64 bytes, whatever the length of the text: shorter
// texts are padded with zeros and longer ones cut to 31 units. The fixed width is what lets the
// reader check a definition head with one size test.
void writeText(std::FILE* f, const std::u16string& text) {
    for (std::size_t i = 0; i < kDefinitionTextLength; ++i) {
        // The last character always stays the terminating zero.
        const char16_t c = i + 1 < kDefinitionTextLength && i < text.size() ? text[i] : u'\0';
        fileWriteInt16(f, static_cast<std::uint16_t>(c));
    }
}

// Reads all 32 units even after the terminator, so the stream ends up at the start of the next
// field. The last unit is dropped whatever it holds, so a field without a zero still gives at most
// 31 characters.
std::u16string readText(std::FILE* f) {
    std::u16string text;
    bool ended = false;
    for (std::size_t i = 0; i < kDefinitionTextLength; ++i) {
        const auto c = static_cast<char16_t>(fileReadInt16(f));
        if (c == u'\0' || i + 1 == kDefinitionTextLength) ended = true;
        if (!ended) text.push_back(c);
    }
    return text;
}

// The record is written field by field, not as a block of memory, so padding and byte order of the
// struct do not reach the file. The sizes add up to 12 + 8 + 4 + 5 + 3 + 12 = 44 bytes, which must
// stay equal to kHarmonicRecordBytes. The reserved bytes are carried through to keep that size.
void writeHarmonic(std::FILE* f, const SampleHarmonic& h) {
    fileWriteFloat(f, h.frequency);
    fileWriteFloat(f, h.nominalFrequency);
    fileWriteInt32(f, h.amplitude);
    fileWriteByte(f, h.startFraction);
    fileWriteByte(f, h.endFraction);
    fileWriteByte(f, h.reserved1[0]);
    fileWriteByte(f, h.reserved1[1]);
    fileWriteByte(f, h.onsetA);
    fileWriteByte(f, h.onsetB);
    fileWriteByte(f, h.attackShape);
    fileWriteByte(f, h.reserved2);
    fileWriteInt32(f, h.attackLevel);
    fileWriteByte(f, h.tremolo);
    fileWriteByte(f, h.tremoloRegularity);
    fileWriteByte(f, h.vibrato);
    fileWriteByte(f, h.vibratoRegularity);
    fileWriteByte(f, h.sustainShape);
    for (std::uint8_t b : h.reserved3) fileWriteByte(f, b);
    fileWriteInt32(f, h.sustainLevel);
    fileWriteInt32(f, h.releaseShape);
    fileWriteInt32(f, h.releaseLevel);
}

std::uint8_t readU8(std::FILE* f) { return static_cast<std::uint8_t>(fileReadByte(f) & 0xFF); }

// Must take the fields in exactly the order and widths of writeHarmonic. It makes no size check
// itself: readDefinitionsBody has already made sure that the bytes of the sample's records are
// there.
void readHarmonic(std::FILE* f, SampleHarmonic& h) {
    h.frequency = fileReadFloat(f);
    h.nominalFrequency = fileReadFloat(f);
    h.amplitude = fileReadInt32(f);
    h.startFraction = readU8(f);
    h.endFraction = readU8(f);
    h.reserved1[0] = readU8(f);
    h.reserved1[1] = readU8(f);
    h.onsetA = readU8(f);
    h.onsetB = readU8(f);
    h.attackShape = readU8(f);
    h.reserved2 = readU8(f);
    h.attackLevel = fileReadInt32(f);
    h.tremolo = readU8(f);
    h.tremoloRegularity = readU8(f);
    h.vibrato = readU8(f);
    h.vibratoRegularity = readU8(f);
    h.sustainShape = readU8(f);
    for (std::uint8_t& b : h.reserved3) b = readU8(f);
    h.sustainLevel = fileReadInt32(f);
    h.releaseShape = fileReadInt32(f);
    h.releaseLevel = fileReadInt32(f);
}

// Reads what follows the format byte; every count is checked against its
// limit and against the bytes left before anything is read for it.
bool readDefinitionsBody(std::FILE* f, std::int64_t size, InstrumentDefinitionSet& out) {
    // Measured from the stream's current position on each call, so it also accounts for the format
    // byte read before this function was entered.
    auto left = [&] { return size - fileTell(f); };
    if (left() < 4) return false;
    const std::uint32_t count = fileReadInt32(f);
    // The count is unsigned, so a negative number in the file shows up as a huge one and fails
    // here too.
    if (count > kMaxInstrumentDefinitions) return false;
    for (std::uint32_t d = 0; d < count; ++d) {
        // One test covers the texts, the two bytes, the four floats and the two pitches, so the
        // reads down to the pitch range need no tests of their own.
        if (left() < kDefinitionHeadBytes) return false;
        auto def = std::make_unique<InstrumentDefinition>();
        def->name = readText(f);
        def->family = readText(f);
        def->description = readText(f);
        def->midiVoice = readU8(f);
        def->maxChordNotes = readU8(f);
        for (float& v : def->scoreThresholds) v = fileReadFloat(f);
        def->middleA = fileReadFloat(f);
        def->lowestSemitone = readU8(f);
        def->highestSemitone = readU8(f);
        // Must come before the subtraction, which would otherwise wrap to a huge unsigned count.
        // Both ends are included: pitches 21 to 108 give 88 slots.
        if (def->highestSemitone < def->lowestSemitone) return false;
        const std::size_t pitches = def->highestSemitone - def->lowestSemitone + 1u;
        if (pitches > kMaxDefinitionPitches) return false;
        def->slots.resize(pitches);
        for (NoteSlot& slot : def->slots) {
            if (left() < 1) return false;
            const std::uint8_t entries = readU8(f);
            // The entry count indexes slot.samples below, so it is limited before the loop starts.
            if (entries > kMaxSampleEntries) return false;
            for (std::uint8_t e = 0; e < entries; ++e) {
                if (left() < kEntryHeadBytes) return false;
                auto sample = std::make_unique<NoteSample>();
                sample->fundamental = fileReadFloat(f);
                sample->totalAmplitude = fileReadInt32(f);
                sample->harmonicCount = readU8(f);
                if (sample->harmonicCount > kMaxSampleHarmonics) return false;
                // The harmonic count is known to be in range by now, so at most 32 x 44 = 1408
                // bytes are asked for. Testing them together lets readHarmonic run without checks.
                if (left() < static_cast<std::int64_t>(sample->harmonicCount * kHarmonicRecordBytes)) return false;
                for (int h = 0; h < sample->harmonicCount; ++h) readHarmonic(f, sample->harmonics[h]);
                slot.samples[e] = std::move(sample);
            }
            // Set after the loop, when samples[0] to samples[entries - 1] are filled; code that
            // walks the slot relies on this count matching the pointers.
            slot.sampleCount = entries;
        }
        // The definition joins the set when its last slot has been read. If a later definition
        // fails, the earlier ones are still in out, which is why readInstrumentDefinitions clears
        // it.
        out.definitions.push_back(std::move(def));
    }
    return fileStreamOk(f);
}

// Appends a generated definition; false (with the message) when the table
// is full.
bool appendGenerated(std::unique_ptr<InstrumentDefinition> def) {
    // Takes ownership of the definition either way: when the table is full, it is destroyed on
    // return.
    InstrumentDefinitionSet& set = instrumentDefinitions();
    if (set.count() >= kMaxInstrumentDefinitions) {
        showInfoMessage(kTableFullText);
        return false;
    }
    set.definitions.push_back(std::move(def));
    return true;
}

struct GeneratedRecord {
    double factor;
    double divisor;
};

// One generated definition: two entries a pitch, entry k of (k + 1) / 2 of
// the note length and loudness, each holding the records the caller shapes.
template <typename MakeRecords>
std::unique_ptr<InstrumentDefinition> generate(const std::u16string& name, const std::u16string& kind,
                                               std::uint8_t first, std::uint8_t last, double noteLength, int loudness,
                                               MakeRecords makeRecords) {
    // A reversed range is accepted by swapping its ends. A range that is too long loses its upper
    // part: 20 to 200 has 181 pitches and becomes 20 to 147, which is 128. The limit matters
    // because the reader rejects a file with a longer range.
    if (last < first) std::swap(first, last);
    if (last - first + 1u > kMaxDefinitionPitches) last = static_cast<std::uint8_t>(first + kMaxDefinitionPitches - 1);
    const CatalogueLookup cat = lookUpCatalogueInstrument(name);
    auto def = makeEmptyDefinition(name, kind, u"Generated", 440.0f, first, last);
    for (std::size_t k = 0; k < def->slots.size(); ++k) {
        // The catalogue's offset moves the sounding frequency but not the slot: with an offset of
        // -12, the slot for pitch 60 gets the frequency of pitch 48. The clamp keeps the sum from
        // going negative before it is converted to unsigned.
        const int pitch = std::clamp(static_cast<int>(first + k) + cat.pitchOffset, 0, 255);
        NoteSlot& slot = def->slots[k];
        for (int e = 0; e < 2; ++e) {
            auto sample = std::make_unique<NoteSample>();
            // This field holds the sample's duration in seconds, as the file layout describes, not
            // a frequency. A note length of 2 gives entries of 1 and 2 seconds.
            sample->fundamental = static_cast<float>((e + 1) * noteLength / 2.0);
            // Integer halves are cut: loudness 101 gives 50 and 101. A negative loudness becomes 0
            // instead of wrapping in the unsigned level.
            const auto level = static_cast<std::uint32_t>(std::max(0, (e + 1) * loudness / 2));
            // The function must set harmonicCount as well as the records, since the total below is
            // summed over that count.
            makeRecords(*sample, pitchToFrequency(static_cast<std::uint32_t>(pitch), 440.0f), level);
            std::uint32_t total = 0;
            for (int h = 0; h < sample->harmonicCount; ++h) total += sample->harmonics[h].amplitude;
            sample->totalAmplitude = total;
            slot.samples[e] = std::move(sample);
        }
        slot.sampleCount = 2;
    }
    return def;
}

}  // namespace

InstrumentDefinitionsState& instrumentDefinitionsState() { return definitionsState; }
// Puts the shown index back to 0 and leaves the definitions untouched.
void resetInstrumentDefinitionsState() { definitionsState = InstrumentDefinitionsState{}; }

std::filesystem::path shippedInstrumentDefinitionsPath() { return makeResourcePath(kInstrumentDefinitionsFileName); }

// An empty makerAppDataFolder stands for no known user folder; saving then goes to the same path
// as the shipped file.
std::filesystem::path instrumentDefinitionsPath() {
    if (appState().makerAppDataFolder.empty()) return shippedInstrumentDefinitionsPath();
    return makeSharedPath(kInstrumentDefinitionsFileName);
}

bool readInstrumentDefinitions(std::FILE* file, InstrumentDefinitionSet& out, bool* otherFormat) {
    out.definitions.clear();
    if (otherFormat) *otherFormat = false;
    const std::int64_t size = fileSize(file);
    // The size is tested before the format byte is read, so an empty file counts as damaged and
    // not as one of another format. The caller treats the two differently.
    if (size < 1) return false;
    if (fileReadByte(file) != kInstrumentDefinitionsFormat) {
        if (otherFormat) *otherFormat = true;
        return false;
    }
    if (!readDefinitionsBody(file, size, out)) {
        // Drops the definitions read before the failure, so that a false result always comes with
        // an empty set.
        out.definitions.clear();
        return false;
    }
    return true;
}

bool writeInstrumentDefinitions(std::FILE* f, const InstrumentDefinitionSet& set) {
    fileWriteByte(f, kInstrumentDefinitionsFormat);
    fileWriteInt32(f, static_cast<std::uint32_t>(set.count()));
    for (const auto& defPtr : set.definitions) {
        const InstrumentDefinition& def = *defPtr;
        writeText(f, def.name);
        writeText(f, def.family);
        writeText(f, def.description);
        fileWriteByte(f, def.midiVoice);
        fileWriteByte(f, def.maxChordNotes);
        for (float v : def.scoreThresholds) fileWriteFloat(f, v);
        fileWriteFloat(f, def.middleA);
        fileWriteByte(f, def.lowestSemitone);
        fileWriteByte(f, def.highestSemitone);
        // The number of slots written follows from the pitch range and not from slots.size(),
        // because the reader derives it from the same two bytes. A slot that is not there is
        // written as one with no entries.
        const std::size_t pitches =
            def.highestSemitone >= def.lowestSemitone ? def.highestSemitone - def.lowestSemitone + 1u : 0u;
        for (std::size_t k = 0; k < pitches; ++k) {
            const NoteSlot* slot = k < def.slots.size() ? &def.slots[k] : nullptr;
            std::uint8_t entries = 0;
            if (slot) {
                // Counts the entries up to the first empty pointer, since the file has no way to
                // mark a gap. The count goes out before the entries, so it has to be settled
                // first.
                const int held = std::min<int>(slot->sampleCount, static_cast<int>(kMaxSampleEntries));
                while (entries < held && slot->samples[entries]) ++entries;
            }
            fileWriteByte(f, entries);
            for (std::uint8_t e = 0; e < entries; ++e) {
                const NoteSample& s = *slot->samples[e];
                // The same limited number is used for the count byte and the loop; if they
                // differed, the reader would lose its place in the stream.
                const int harmonics = std::min<int>(s.harmonicCount, kMaxSampleHarmonics);
                fileWriteFloat(f, s.fundamental);
                fileWriteInt32(f, s.totalAmplitude);
                fileWriteByte(f, harmonics);
                for (int h = 0; h < harmonics; ++h) writeHarmonic(f, s.harmonics[h]);
            }
        }
    }
    return fileStreamOk(f);
}

bool loadInstrumentDefinitionsFrom(const std::filesystem::path& path) {
    std::FILE* f = fileOpen(path, kFileRead, true);
    if (!f) {
        freeInstrumentDefinitions();
        return false;
    }
    // Reading goes into a local set, so the shared table stays as it was until the whole file has
    // been accepted.
    InstrumentDefinitionSet loaded;
    bool otherFormat = false;
    const bool ok = readInstrumentDefinitions(f, loaded, &otherFormat);
    fileClose(f);
    if (!ok) {
        // A file of another format is not loaded: the program goes on
        // without definitions, as without the file.
        if (otherFormat) {
            freeInstrumentDefinitions();
            definitionsState.shownIndex = 0;
        }
        showInfoMessage(kUnusableFileText);
        return true;
    }
    instrumentDefinitions().definitions = std::move(loaded.definitions);
    // The index is kept when it still fits. If 5 was shown and the new file has 3 definitions, it
    // goes back to 0; an empty table gives 0 as well.
    if (definitionsState.shownIndex >= instrumentDefinitions().count()) definitionsState.shownIndex = 0;
    return true;
}

bool loadInstrumentDefinitions() {
    std::error_code ec;
    const std::filesystem::path own = instrumentDefinitionsPath();
    // The error code form of exists does not throw; a path that cannot be examined is treated as
    // absent and the shipped file is loaded.
    return loadInstrumentDefinitionsFrom(std::filesystem::exists(own, ec) ? own : shippedInstrumentDefinitionsPath());
}

bool saveInstrumentDefinitionsTo(const std::filesystem::path& path) {
    std::error_code ec;
    // The result is not looked at here: if the folder is still missing, opening the file fails and
    // is reported below.
    std::filesystem::create_directories(path.parent_path(), ec);
    SafeSave save(path);
    // The order matters: the conditions stop at the first failure, so commit is reached after a
    // complete, successful write and a partial file is abandoned instead.
    if (!save.isOpen() || !writeInstrumentDefinitions(save.file(), instrumentDefinitions()) || !save.commit()) {
        save.abandon();
        showCannotOpenFile(path);
        return false;
    }
    return true;
}

bool saveInstrumentDefinitions() { return saveInstrumentDefinitionsTo(instrumentDefinitionsPath()); }

// Erasing destroys the definition, so pointers to it must not be kept across this call. With three
// definitions and the last one shown, removing one leaves two and moves the shown index from 2 to
// 1. When the table becomes empty, the index is 0.
void removeInstrumentDefinition(std::size_t index) {
    auto& defs = instrumentDefinitions().definitions;
    if (index >= defs.size()) return;
    defs.erase(defs.begin() + static_cast<std::ptrdiff_t>(index));
    if (definitionsState.shownIndex != 0 && definitionsState.shownIndex >= defs.size())
        definitionsState.shownIndex = defs.empty() ? 0 : defs.size() - 1;
}

// Looks the program up in a short table; a program not listed, including the -1 that
// makeEmptyDefinition passes for an unknown instrument, gives 1. Program 24 gives 6 and program 40
// gives 2.
std::uint8_t maxNotesInChords(int program) {
    struct Pair {
        int program;
        std::uint8_t count;
    };
    static constexpr Pair kTable[] = {{0, 12},  {1, 12},  {2, 12},  {3, 12},  {4, 12}, {5, 12}, {8, 12},
                                      {11, 4},  {24, 6},  {25, 6},  {26, 6},  {27, 6}, {28, 6}, {29, 6},
                                      {30, 6},  {31, 6},  {32, 4},  {33, 4},  {34, 4}, {35, 4}, {36, 4},
                                      {37, 4},  {38, 4},  {39, 4},  {40, 2}};
    static_assert(std::size(kTable) == 25);
    for (const Pair& p : kTable) {
        if (p.program != program) continue;
        // A table entry raised above 12 would be cut to 12 here, with a message, instead of being
        // returned.
        if (p.count > kMaxNotesInChordLimit) {
            showInfoMessage(kChordLimitText);
            return kMaxNotesInChordLimit;
        }
        return p.count;
    }
    return 1;
}

// Tries every candidate and compares distances in hertz, not in semitones. With a reference of
// 440, i = 69 gives 440 and i = 70 about 466.2, so 450 yields 440 and the change-over lies near
// 453.1. Frequencies beyond either end give the outermost candidate.
float nearestSemitoneFrequency(float f, float referenceA) {
    float best = 0.0f;
    float bestDistance = std::numeric_limits<float>::infinity();
    for (int i = 0; i < 128; ++i) {
        const auto candidate = static_cast<float>(referenceA / 32.0 * std::pow(2.0, (i - 9) / 12.0));
        const float distance = std::fabs(candidate - f);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = candidate;
        }
    }
    return best;
}

// Fills both fields or neither, so an unknown name leaves the pitch offset at 0. The catalogue
// counts programs from 1 and the result from 0: 25 becomes 24.
CatalogueLookup lookUpCatalogueInstrument(const std::u16string& name) {
    CatalogueLookup out;
    // The catalogue answers its staff default for a name it does not hold;
    // every instrument it does hold has at least one clef.
    CatalogueInstrument found;
    const int program = findInstrumentDefinition(name, -1, &found);
    const bool known = found.clefCount > 0;
    if (known && program >= 1 && program <= 128) {
        out.midiProgram = static_cast<std::uint8_t>(program - 1);
        out.pitchOffset = found.transposition;
    }
    return out;
}

// Does not check the pitch range against the limits; a last pitch below the first gives no slots.
// Callers swap, shorten or refuse the range beforehand.
std::unique_ptr<InstrumentDefinition> makeEmptyDefinition(const std::u16string& name, const std::u16string& kind,
                                                          const std::u16string& origin, float referenceA,
                                                          std::uint8_t firstPitch, std::uint8_t lastPitch) {
    auto def = std::make_unique<InstrumentDefinition>();
    // Cuts the texts to the 31 characters writeText keeps, so a definition holds the same texts
    // before saving and after loading. The lookup below still uses the full name.
    def->name = name.substr(0, kDefinitionTextLength - 1);
    def->family = kind.substr(0, kDefinitionTextLength - 1);
    def->description = origin.substr(0, kDefinitionTextLength - 1);
    def->midiVoice = lookUpCatalogueInstrument(name).midiProgram;
    def->maxChordNotes = maxNotesInChords(def->midiVoice == kUnknownMidiProgram ? -1 : def->midiVoice);
    def->scoreThresholds = {70.0f, 30.0f, 10.0f};
    def->middleA = referenceA;
    def->lowestSemitone = firstPitch;
    def->highestSemitone = lastPitch;
    def->slots.resize(lastPitch >= firstPitch ? lastPitch - firstPitch + 1u : 0u);
    return def;
}

// Gives each sample one harmonic at the pitch's own frequency, spanning the whole sample. The
// sample's loudness goes into amplitude, while the attack, sustain and release levels are the same
// for both entries.
bool addSineDefinition(const std::u16string& name, std::uint8_t firstPitch, std::uint8_t lastPitch,
                       double noteLength, int loudness) {
    return appendGenerated(generate(name, u"Sine", firstPitch, lastPitch, noteLength, loudness,
                                    [](NoteSample& s, float f, std::uint32_t level) {
                                        SampleHarmonic& h = s.harmonics[0];
                                        h = SampleHarmonic{};
                                        h.frequency = h.nominalFrequency = f;
                                        h.amplitude = level;
                                        h.startFraction = 0;
                                        h.endFraction = 255;
                                        // The nibble notes here give the low half of the byte
                                        // first: 0x0E is 14, then 0.
                                        h.onsetA = 0x0E;  // nibbles 14, 0
                                        h.onsetB = 0x00;
                                        h.attackShape = 0x25;  // nibbles 5, 2
                                        h.attackLevel = 252;
                                        h.tremolo = 0x18;  // rate 8, depth 1
                                        h.tremoloRegularity = 0x19;  // regularity 9, measured
                                        h.vibrato = 0x00;
                                        h.vibratoRegularity = 0x10;
                                        h.sustainShape = 8;
                                        h.sustainLevel = 145;
                                        h.releaseShape = 0x8F;
                                        h.releaseLevel = 148;
                                        s.harmonicCount = 1;
                                    }));
}

// Builds five harmonics at 1, 2, 3, 4 and 6 times the pitch's frequency. The divisor weakens the
// higher ones: at level 100 they get 100, 37, 37, 18 and 18, so the sample's total is 210.
bool addSynthesisedDefinition(const std::u16string& name, std::uint8_t firstPitch, std::uint8_t lastPitch,
                              double noteLength, int loudness) {
    static constexpr GeneratedRecord kRecords[] = {{1, 1.0}, {2, 2.7}, {3, 2.7}, {4, 5.4}, {6, 5.4}};
    return appendGenerated(generate(
        name, u"Synthesised", firstPitch, lastPitch, noteLength, loudness,
        [](NoteSample& s, float f, std::uint32_t level) {
            int n = 0;
            for (const GeneratedRecord& r : kRecords) {
                // The trip through float changes results at exact multiples: 2.7 as a float is
                // slightly above 2.7, so level 27 gives 9 and not 10.
                const auto divisor = static_cast<double>(static_cast<float>(r.divisor));
                SampleHarmonic& h = s.harmonics[n++];
                h = SampleHarmonic{};
                h.frequency = static_cast<float>(r.factor * f);
                // For a pitch of 440 the third harmonic is 1320 and its nearest semitone about
                // 1318.5. The reference must match the 440 that generate stores in the definition.
                h.nominalFrequency = nearestSemitoneFrequency(h.frequency, 440.0f);
                h.amplitude = static_cast<std::uint32_t>(level / divisor);
                // These three levels depend on the divisor and not on the loudness; a divisor of
                // 2.7 gives 110, 86 and 49.
                h.attackLevel = static_cast<std::uint32_t>(299 / divisor);
                h.sustainLevel = static_cast<std::uint32_t>(234 / divisor);
                h.releaseLevel = static_cast<std::uint32_t>(133 / divisor);
                h.startFraction = 0;
                h.endFraction = 255;
                h.onsetA = 0x1F;  // nibbles 15, 1
                h.onsetB = 0x05;  // nibbles 5, 0
                h.attackShape = 0x25;  // nibbles 5, 2
                h.tremolo = 0x5B;  // rate 11, depth 5
                h.tremoloRegularity = 0x1B;  // regularity 11, measured
                h.vibrato = 0x00;
                h.vibratoRegularity = 0x10;
                h.sustainShape = 8;
                h.releaseShape = 0x89;
            }
            s.harmonicCount = static_cast<std::uint8_t>(n);
        }));
}

// Tests for a full table up front, before a definition is built. True means the definition is in
// the table; the result of the save does not change it, and a failed save shows its own message.
bool addInstrumentDefinition(const std::u16string& name, std::uint8_t firstPitch, std::uint8_t lastPitch,
                             double noteLength, int loudness) {
    if (instrumentDefinitions().count() >= kMaxInstrumentDefinitions) {
        showInfoMessage(kTableFullText);
        return false;
    }
    const CatalogueLookup cat = lookUpCatalogueInstrument(name);
    // Back to counting from 1, with 0 for unknown, so that an unknown instrument falls outside 25
    // to 40 and gets the sine.
    const int program = cat.midiProgram == kUnknownMidiProgram ? 0 : cat.midiProgram + 1;
    const bool added = program >= 25 && program <= 40
                           ? addSynthesisedDefinition(name, firstPitch, lastPitch, noteLength, loudness)
                           : addSineDefinition(name, firstPitch, lastPitch, noteLength, loudness);
    if (!added) return false;
    saveInstrumentDefinitions();
    definitionsState.shownIndex = instrumentDefinitions().count() - 1;
    return true;
}

}  // namespace cx
