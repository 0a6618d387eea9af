/*
 * Turns the score document into one NIFF file in two passes over the same systems and staves. The
 * first pass only gathers strings, because the string table comes before the pages that refer to
 * it; the second writes the pages and takes the strings off the list in the order they were
 * gathered. The list's cursor ties the passes together, so a change to what one pass visits must
 * be made in the other. The output grows in memory and is committed only when the storage reports
 * itself complete.
 */
#include "exchange/niff_export.h"

#include <string>

#include "common/file_helpers.h"
#include "common/message_boxes.h"
#include "common/safe_save.h"
#include "common/save_failure_message.h"
#include "common/string_table.h"
#include "exchange/look_ahead_readers.h"
#include "exchange/niff_structure.h"
#include "exchange/niff_writer_error.h"
#include "exchange/score_file_helpers.h"
#include "score/instrument_catalogue.h"
#include "score/score_document.h"
#include "score/score_model.h"

namespace fs = std::filesystem;

namespace cx {

namespace {
constexpr int kNotStored = 10232;
constexpr int kNiffProblem = 10292;
// MIDI, MusicXML, NIFF, wave.
constexpr std::size_t kNiffDefaultName = 2;

// A missing entry ends the export through throwWriterErrorUnless, so callers can use the result
// without a null check.
const SystemStaffEntry& requireNode(const CNVReaderIndexer& indexer, int system, int staff) {
    const SystemStaffEntry* node = indexer.FindEntry(system, staff);
    throwWriterErrorUnless(node != nullptr);
    return *node;
}

// The reader's timing at the start of a staff's part of a system. Both the
// string collection and the writing start a segment this way, so that both
// meet the same records.
void startSegment(CNVReader& reader, const SystemStaffEntry& node) {
    reader.Reset(node.barTimeSignatures);
    reader.timing.SetTimeSignature(node.startTimeSignature);
    reader.timing.ResetBar(node.startPosition);
}

// Whether any of the page's systems has a staff with content.
bool pageHasContent(const CNVReaderIndexer& indexer, int firstSystem, int systems) {
    // Systems are numbered through the whole score: a page that starts at system 3 with 2 systems
    // checks 3 and 4. No systems means no content.
    for (int s = firstSystem; s < firstSystem + systems; ++s)
        if (indexer.FirstStaffWithContent(s)) return true;
    return false;
}

int pageCountOf(const CNVReaderIndexer& indexer) { return indexer.pageBreakCount; }

bool finishNiffExport(SafeSave& save, const fs::path& path) {
    // The export path and the default name change only after a successful commit, so a failed save
    // leaves both as they were.
    if (!save.commit()) {
        showErrorText(loadResString(kNotStored));
        return false;
    }
    niffExportState().scoreNiffPath = path;
    scoreDocument().exportDefaultNames[kNiffDefaultName] = getFileTitle(path);
    markPagesSavedAndWriteIndex();
    return true;
}
}  // namespace

NiffExportState& niffExportState() {
    static NiffExportState state;
    return state;
}

void resetNiffExportState() { niffExportState() = NiffExportState{}; }

// ---------------------------------------------------------------------------

void addStaffNameStrings(const ScoreModel& model, NiffStringList& list) {
    // Index 0 gets no name; it is the staff the page texts are read from. Each other staff adds
    // its name, then its abbreviation, and writeNiffSetupSection takes them off in such pairs.
    for (int i = 1; i < model.staffCount; ++i) {
        const std::u16string& name = model.staves.staffNames.at(static_cast<std::size_t>(i));
        addNiffString(list, name);
        addNiffString(list, abbreviateInstrumentName(name));
    }
}

void collectNiffStrings(CNVReaderIndexer& indexer, NiffStringList& list) {
    // The page, system and staff lookups here and in the data section rest on this index, so it is
    // built first.
    indexer.Build();
    const ScoreModel& model = indexer.model();
    addStaffNameStrings(model, list);
    CNVReaderStrings reader(model);
    int system = 0;
    for (int page = 0; page < pageCountOf(indexer); ++page) {
        const int systems = indexer.SystemsOnPage(page);
        // The page texts are written inside the first staff with content of
        // the page; a page without any has none written, so none collected.
        if (pageHasContent(indexer, system, systems)) {
            reader.Reset(TimeSignatureQueue{});
            reader.AttachAt(indexer.PageStart(page), 0);
            reader.Collect(list);
        }
        for (int i = 0; i < systems; ++i, ++system) {
            for (int k = 1; k < model.staffCount; ++k) {
                const SystemStaffEntry& node = requireNode(indexer, system, k);
                // The writer gives such a staff only empty bars. Strings collected here would stay
                // on the list and be handed to later texts.
                if (!node.duration.IsNonZero()) continue;
                startSegment(reader, node);
                reader.AttachAt(node.firstRecord, k);
                reader.Collect(list);
            }
        }
    }
}

void writeNiffSetupSection(NiffStorage& storage, const ScoreModel& model, NiffStringList& list) {
    niffStartFile(storage);
    // With a staffCount of 3, staves 1 and 2 take four strings off the list and become parts 0 and
    // 1. A list that runs out ends the export.
    list.Rewind();
    for (int i = 1; i < model.staffCount; ++i) {
        const NiffTextRef* name = list.Next();
        const NiffTextRef* abbreviation = list.Next();
        throwWriterErrorUnless(name != nullptr && abbreviation != nullptr);
        CatalogueInstrument instrument;
        findInstrumentDefinition(model.staves.staffNames.at(static_cast<std::size_t>(i)), i, &instrument);
        niffWritePart(storage, i - 1, name->stringOffset, abbreviation->stringOffset, readingTransposition(instrument));
    }
    // The cursor now stands after the last abbreviation, where the data section goes on reading.
    // It is kept while the table is made and the offsets are stored, then put back.
    const std::size_t cursor = list.Cursor();
    std::vector<NiffStringEntry> table = list.ToArray();
    niffEndParts(storage, table);
    list.StoreOffsets(table);
    list.SetCursor(cursor);
}

void writeNiffStaffSegment(CNVReaderWriter& writer, const SystemStaffEntry& node) {
    startSegment(writer, node);
    writer.AttachAt(node.firstRecord, node.staff);
    writer.ReadSegment();
}

void writeNiffEmptyStaffSegment(CNVReaderWriter& writer, const CNVReaderIndexer& indexer,
                                const SystemStaffEntry& node) {
    startSegment(writer, node);
    int bars = 0;
    // An empty staff has no bars of its own to count, so the number comes from the system's
    // longest staff.
    indexer.LongestStaffOfSystem(node.system, bars);
    writer.AttachAt(node.firstRecord, node.staff);
    writer.WriteEmptyBars(bars);
}

void writeNiffDataSection(NiffStorage& storage, CNVReaderIndexer& indexer, NiffStringList& list) {
    const ScoreModel& model = indexer.model();
    NiffPageGeometry geometry;
    geometry.SetPageSize(model.gPageWidth, model.gPageHeight);
    geometry.SetStaffSize(model.gStaffWidth, model.gStaffHeight);
    CNVReaderWriter writer(model, storage);
    // The writer keeps plain pointers to the list and the geometry, so both must outlive it;
    // geometry is therefore declared before it.
    writer.strings = &list;
    writer.geometry = &geometry;

    int system = 0;
    for (int page = 0; page < pageCountOf(indexer); ++page) {
        bool firstStaffOfPage = true;
        writer.StartPage();
        int lastX = 0;
        int lastY = 0;
        const int systems = indexer.SystemsOnPage(page);
        for (int i = 0; i < systems; ++i, ++system) {
            const SystemStaffEntry* head = indexer.FirstStaffWithContent(system);
            // Nothing has been opened for this system, so no list end is owed. The loop header
            // still advances the system number.
            if (!head) continue;
            writer.StartSystem(head->placementX, head->placementY);
            for (int k = 1; k < model.staffCount; ++k) {
                const SystemStaffEntry& node = requireNode(indexer, system, k);
                const bool small = model.staves.staffAttrB.at(static_cast<std::size_t>(k)) != 0;
                if (node.duration.IsNonZero()) {
                    writer.StartStaff(node.placementX, node.placementY, k - 1, small);
                    lastX = node.placementX;
                    lastY = node.placementY;
                    // The page texts are read from staff 0 and go inside the staff just opened,
                    // ahead of its own music, matching the order in collectNiffStrings.
                    // writeNiffStaffSegment then resets the reader, so the staff starts with its
                    // own timing.
                    if (firstStaffOfPage) {
                        firstStaffOfPage = false;
                        writer.Reset(node.barTimeSignatures);
                        writer.AttachAt(indexer.PageStart(page), 0);
                        writer.ReadSegment();
                    }
                    writeNiffStaffSegment(writer, node);
                } else {
                    // Placed where the last staff with content of the page was.
                    writer.StartStaff(lastX, lastY, k - 1, small);
                    writeNiffEmptyStaffSegment(writer, indexer, node);
                }
                // Closes the staff, whichever branch opened it; the call after the loop closes the
                // system.
                niffEndList(storage);
            }
            niffEndList(storage);
        }
        niffEndPage(storage);
    }
    niffFinishFile(storage);
}

// ---------------------------------------------------------------------------

bool exportNiff(const ScoreModel& model, const fs::path& path) {
    SafeSave save(path);
    if (!save.isOpen()) {
        showCannotSaveFile(path);
        return false;
    }
    NiffStorage storage;
    try {
        CNVReaderIndexer indexer(model);
        NiffStringList list;
        collectNiffStrings(indexer, list);
        writeNiffSetupSection(storage, indexer.model(), list);
        writeNiffDataSection(storage, indexer, list);
    } catch (const CNiffWriterError&) {
        showInfoMessage(kNiffProblem);
        return false;
    } catch (...) {
        return false;
    }
    // A storage call that could not be done leaves a malformed file: it is
    // not put in place.
    if (storage.failed() || !storage.complete()) {
        showInfoMessage(kNiffProblem);
        return false;
    }
    const std::vector<std::uint8_t>& bytes = storage.bytes();
    fileWrite(save.file(), bytes.data(), bytes.size());
    return finishNiffExport(save, path);
}

}  // namespace cx
