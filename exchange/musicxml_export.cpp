/*
 * Turns a score into a MusicXML file. exportMusicXml indexes the score, captures the text of the
 * parts in memory, then writes the part list and puts the captured parts after it. That order
 * matters: joining two staves into a grand staff can fail, and only the outcome tells which staves
 * the part list must leave out. writePartList gets names, programs and channels from
 * lookUpPartInstrument and carries one channel counter from staff to staff. An exception while the
 * text is built ends the export before the output file is committed.
 */
#include "exchange/musicxml_export.h"

#include <exception>
#include <numeric>
#include <set>

#include "common/message_boxes.h"
#include "common/string_table.h"
#include "exchange/musicxml_grand_staff.h"
#include "exchange/musicxml_voice_order.h"
#include "exchange/musicxml_part_writer.h"
#include "exchange/musicxml_readers.h"
#include "exchange/musicxml_writer.h"
#include "exchange/niff_writer_error.h"
#include "exchange/score_file_helpers.h"
#include "exchange/staff_indexer.h"
#include "score/instrument_catalogue.h"
#include "score/score_document.h"
#include "score/score_model.h"

namespace cx {

namespace {
constexpr int kExportFailedId = 10291;
constexpr int kNotStoredId = 10232;
// The staff height of a score created from tracks; used when the score's
// own value is missing.
constexpr int kDefaultStaffHeight = 30;
constexpr int kDrumChannel = 10;

// Text that went through escapeText is plain ASCII, which is valid UTF-8 as it stands, so it needs
// no further encoding to match this declaration.
constexpr std::string_view kDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="no"?>)";
constexpr std::string_view kDocumentType =
    R"(<!DOCTYPE score-partwise PUBLIC "-//Recordare//DTD MusicXML 1.0 Partwise//EN" "http://www.musicxml.org/dtds/partwise.dtd">)";

// A score-instrument and its midi-instrument are tied by this id, so both must be built from the
// same two numbers: part 3, instrument 2 gives "P3-I2".
std::string instrumentId(int part, int instrument) {
    return "P" + std::to_string(part) + "-I" + std::to_string(instrument);
}
}  // namespace

// The index is the key minus 35, so the order must not change: key 38 finds index 3, "Acoustic
// Snare".
const std::array<std::u16string_view, 47> percussionKeyNames = {
    u"Acoustic Bass Drum", u"Bass Drum 1",    u"Side Stick",     u"Acoustic Snare", u"Hand Clap",
    u"Electric Snare",     u"Low Floor Tom",  u"Closed Hi-Hat",  u"High Floor Tom", u"Pedal Hi-Hat",
    u"Low Tom",            u"Open Hi-Hat",    u"Low-Mid Tom",    u"Hi-Mid Tom",     u"Crash Cymbal 1",
    u"High Tom",           u"Ride Cymbal 1",  u"Chinese Cymbal", u"Ride Bell",      u"Tambourine",
    u"Splash Cymbal",      u"Cowbell",        u"Crash Cymbal 2", u"Vibraslap",      u"Ride Cymbal 2",
    u"Hi Bongo",           u"Low Bongo",      u"Mute Hi Conga",  u"Open Hi Conga",  u"Low Conga",
    u"Hi Timbale",         u"Low Timbale",    u"High Agogo",     u"Low Agogo",      u"Cabasa",
    u"Maracas",            u"Short Whistle",  u"Long Whistle",   u"Short Guiro",    u"Long Guiro",
    u"Claves",             u"Hi Wood Block",  u"Low Wood Block", u"Mute Cuica",     u"Open Cuica",
    u"Mute Triangle",      u"Open Triangle"};

// The staff's name is the key to the catalogue; the staff's line count and tab flag then decide
// how the result is read. A null output is skipped. A staff outside 0..kStaffSlots - 1 is an
// error, checked before the staff arrays are indexed.
void lookUpPartInstrument(const ScoreModel& model, std::u16string* partName, std::u16string* abbreviation, int* program, int* channel,
                          int* transposition, std::uint8_t* drum, std::array<std::uint8_t, 32>* drumKeyMap,
                          int* channelCounter, int staff) {
    throwWriterErrorUnless((channel == nullptr) == (channelCounter == nullptr));
    throwWriterErrorUnless(staff >= 0 && staff < kStaffSlots);
    const auto s = static_cast<std::size_t>(staff);
    const std::u16string& name = model.staves.staffNames[s];
    if (partName) *partName = name;
    if (abbreviation) *abbreviation = abbreviateInstrumentName(name);

    CatalogueInstrument instrument;
    const int found = findInstrumentDefinition(name, staff, &instrument);
    if (drumKeyMap) *drumKeyMap = instrument.positionMap;
    if (transposition) *transposition = instrument.transposition;

    const int lines = model.staves.staffTabTypes[s];
    const bool tab = model.staves.staffTabFlags[s] != 0;
    int partProgram = 1;
    bool isDrum = false;
    // A result below 1000 on a staff of four or more lines is itself the program number. Otherwise
    // a tab staff takes the default for its staff, and whatever is left is a drum part. So a
    // five-line staff without the tab flag whose result is 1000 or more becomes drums, and its
    // program stays 1.
    if (lines >= 4 && found < 1000) partProgram = found;
    else if (tab) partProgram = defaultProgramForStaff(staff);
    else isDrum = true;

    if (program) *program = partProgram;
    if (drum) *drum = isDrum ? 1 : 0;
    if (channel) {
        if (isDrum) {
            *channel = kDrumChannel;
        } else {
            *channel = *channelCounter;
            // At 9 the part takes channel 9 and the counter passes 10 to stand at 11; at 16 it
            // reaches 17 and goes back to 1. That gives 15 channels, so a sixteenth pitched part
            // shares channel 1 with the first.
            ++*channelCounter;
            if (*channelCounter == kDrumChannel) ++*channelCounter;
            // MusicXML channels end at 16.
            if (*channelCounter > 16) *channelCounter = 1;
        }
    }
}

void writePartList(MusicXmlWriter& writer, const CNVReaderIndexer& index, const std::set<int>& lowerStaves) {
    const ScoreModel& model = writer.model();
    writer.openElement("part-list");
    int channelCounter = 1;
    for (int staff = 1; staff < model.staffCount && staff < kStaffSlots; ++staff) {
        // Skipped before the lookup, so a lower staff uses up no channel.
        if (lowerStaves.count(staff) != 0) continue;
        writer.openElementWithId("score-part id", staff, "P");
        std::u16string name;
        std::u16string abbreviation;
        int program = 1;
        int channel = 1;
        std::uint8_t drum = 0;
        std::array<std::uint8_t, 32> keys{};
        lookUpPartInstrument(model, &name, &abbreviation, &program, &channel, nullptr, &drum, &keys, &channelCounter, staff);
        std::array<std::uint8_t, 32> used{};
        std::array<std::int32_t, 32> numbers{};
        // used picks the staff positions that get an instrument, and numbers gives each one's
        // number within the part's ids.
        if (drum) CNVReaderDrumSoundEnumerator(model).Enumerate(index, staff, used, numbers);
        writer.writeTextElement("part-name", name);
        writer.writeTextElement("part-abbreviation", abbreviation);

        // Two passes, because the DTD wants all score-instrument elements of a part before its
        // midi-instrument elements.
        if (drum) {
            for (std::size_t p = 0; p < used.size(); ++p) {
                if (!used[p]) continue;
                const int key = keys[p];
                writer.openElementWithAttribute("score-instrument id", instrumentId(staff, numbers[p]));
                // A key outside the table falls back to the staff's name, which also keeps the
                // index within 0..46.
                writer.writeTextElement("instrument-name",
                                        key >= 35 && key <= 81 ? percussionKeyNames[static_cast<std::size_t>(key - 35)]
                                                               : std::u16string_view(name));
                writer.closeElement("score-instrument");
            }
            for (std::size_t p = 0; p < used.size(); ++p) {
                if (!used[p]) continue;
                writer.openElementWithAttribute("midi-instrument id", instrumentId(staff, numbers[p]));
                writer.writeIntElement("midi-channel", channel);
                writer.writeIntElement("midi-program", program);
                // The key map holds MIDI note numbers 0..127; MusicXML counts
                // its unpitched keys from 1.
                writer.writeIntElement("midi-unpitched", keys[p] + 1);
                writer.closeElement("midi-instrument");
            }
        } else {
            writer.openElementWithAttribute("score-instrument id", instrumentId(staff, 1));
            writer.writeTextElement("instrument-name", name);
            writer.closeElement("score-instrument");
            writer.openElementWithAttribute("midi-instrument id", instrumentId(staff, 1));
            writer.writeIntElement("midi-channel", channel);
            writer.writeIntElement("midi-program", program);
            writer.closeElement("midi-instrument");
        }
        writer.closeElement("score-part");
    }
    writer.closeElement("part-list");
}

// The message for a file that can't be opened comes from openOutputFile, so that path returns
// without a second one. Later failures show their message here.
bool exportMusicXml(const ScoreModel& model, const std::filesystem::path& path) {
    MusicXmlWriter writer(model);
    if (!writer.openOutputFile(path)) return false;
    try {
        CNVReaderIndexer index(model);
        index.Build();
        MusicXmlExportRun run;
        run.totalBars = index.TotalBars();
        // The fallback also keeps the division below from meeting zero. At the default height of
        // 30 the scale is 5 / 30 * 10, about 1.67.
        const int staffHeight = model.gStaffHeight > 0 ? model.gStaffHeight : kDefaultStaffHeight;
        musicXmlExportState().tenthsScale = 5.0 / staffHeight * 10.0;

        writer.writeRawText(kDeclaration, "\r\n");
        writer.writeRawText(kDocumentType, "\r\n");
        writer.openElement("score-partwise");
        writer.writeWorkAndIdentification();
        // The parts are written first, so that the part list leaves out the
        // lower staves that joined their grand staff's part.
        std::string parts;
        std::set<int> lowerStaves;
        // From here on the writer's text goes to memory instead of the file. Its depth carries on
        // unchanged, so the captured lines already have the indent they need inside
        // score-partwise.
        writer.captureInto(&parts);
        for (int staff = 1; staff < model.staffCount && staff < kStaffSlots; ++staff) {
            if (isGrandStaffPair(model, staff)) {
                // Both staves in divisions that time every event of either.
                const int divisions = std::lcm(CNVReaderDivisionsCalculator(model).Divisions(index, staff),
                                               CNVReaderDivisionsCalculator(model).Divisions(index, staff + 1));
                std::string upper, lower;
                // A new capture target replaces the old one and doesn't nest, which is why the
                // target is set back to parts after each staff or pair.
                writer.captureInto(&upper);
                MusicXmlPartWriter(writer, index, run).WritePart(staff, divisions);
                writer.captureInto(&lower);
                MusicXmlPartWriter(writer, index, run).WritePart(staff + 1, divisions);
                upper = groupMeasureVoices(upper);
                lower = groupMeasureVoices(lower);
                const std::string merged = mergeGrandStaffParts(upper, lower);
                // When the merge refuses, both parts are kept side by side. The lower staff then
                // stays out of lowerStaves, so the part list still names it.
                parts += merged.empty() ? upper + lower : merged;
                writer.captureInto(&parts);
                if (!merged.empty()) lowerStaves.insert(staff + 1);
                // The lower staff is done as well; together with the loop's own step this moves
                // past both.
                ++staff;
                continue;
            }
            std::string part;
            writer.captureInto(&part);
            MusicXmlPartWriter(writer, index, run).WritePart(staff);
            parts += groupMeasureVoices(part);
            writer.captureInto(&parts);
        }
        // Ends the capture, so the part list goes to the file ahead of the parts held in memory.
        writer.captureInto(nullptr);
        writePartList(writer, index, lowerStaves);
        writer.writeCaptured(parts);
        writer.closeElement("score-partwise");
    } catch (const CNiffWriterError&) {
        showInfoMessage(kExportFailedId);
        return false;
    } catch (const std::exception&) {
        // Damaged data that a container check caught: the same failure.
        showInfoMessage(kExportFailedId);
        return false;
    }
    if (!writer.closeOutputFile()) {
        showErrorText(loadResString(kNotStoredId));
        return false;
    }
    // Reached only after a successful commit, so a failed export leaves the remembered path and
    // default name as they were.
    musicXmlExportState().scoreMusicXmlPath = path;
    scoreDocument().exportDefaultNames[1] = getFileTitle(path);
    return true;
}

}  // namespace cx
