// The NIFF export: the whole score document as one NIFF 6b file, a "RIFX"
// form of type "NIFF" with its setup section (chunk-length table, NIFF
// information, part list, string table) and its data section of pages,
// systems and staves. The file is built in memory and written to a
// temporary file that replaces the destination only when everything was
// written; a failed export leaves the destination as it was.
#pragma once

#include <filesystem>

#include "exchange/niff_staff_writer.h"
#include "exchange/niff_storage.h"
#include "exchange/niff_strings.h"
#include "exchange/staff_indexer.h"

namespace cx {

struct NiffExportState {
    // The path the score was last exported to as NIFF.
    std::filesystem::path scoreNiffPath;
};
NiffExportState& niffExportState();
void resetNiffExportState();

// Writes the score to the path. False when nothing was written
// (after a message): the file cannot be created (10229), the score holds bad
// data (10292), or the file could not be stored (10232). The score's saved
// state is left alone.
bool exportNiff(const ScoreModel& model, const std::filesystem::path& path);

// The steps of an export, in order.

// Indexes the score, then lists the strings in the order the writer needs
// them: each staff's name and abbreviation, then per page with content the
// page texts and the texts of each staff's part of each system.
void collectNiffStrings(CNVReaderIndexer& indexer, NiffStringList& list);
void addStaffNameStrings(const ScoreModel& model, NiffStringList& list);
// The setup section, the string table and the start of the data section;
// afterwards the list's records carry their offsets in the table and its
// cursor stands after the staff names.
void writeNiffSetupSection(NiffStorage& storage, const ScoreModel& model, NiffStringList& list);
// Every page, and the end of the file.
void writeNiffDataSection(NiffStorage& storage, CNVReaderIndexer& indexer, NiffStringList& list);
void writeNiffStaffSegment(CNVReaderWriter& writer, const SystemStaffEntry& node);
void writeNiffEmptyStaffSegment(CNVReaderWriter& writer, const CNVReaderIndexer& indexer, const SystemStaffEntry& node);

}  // namespace cx
