// The lists and header chunks of a NIFF file: the form and its setup section,
// the part descriptions and the string table, and the page, system and staff
// lists of the data section. Each operation that can fail shows its fixed
// text in an error box and goes on; the storage stays marked as failed, so
// the export that owns it does not count as successful.
#pragma once

#include <cstdint>
#include <vector>

#include "exchange/niff_storage.h"

namespace cx {

// The form "RIFX"/"NIFF", LIST "setp", the chunk-length table, the NIFF
// information chunk (version "6b") and LIST "prts".
void niffStartFile(NiffStorage& storage);
void niffWritePart(NiffStorage& storage, int partId, std::int32_t nameOffset, std::int32_t abbreviationOffset,
                   int transpose);
// Ends "prts", writes the string table (filling each entry's offset), ends
// "setp" and starts LIST "data".
void niffEndParts(NiffStorage& storage, std::vector<NiffStringEntry>& strings);
// LIST "page" with its header chunk "pghd".
void niffStartPage(NiffStorage& storage);
void niffEndPage(NiffStorage& storage);
// LIST "syst" with its header chunk "syhd".
void niffStartSystem(NiffStorage& storage);
// LIST "staf" with its header chunk "sthd" and the part ID, line-count and
// (for tablature) tablature tags.
void niffStartStaff(NiffStorage& storage, int partNumber, int lineCount, bool tablature);
void niffEndList(NiffStorage& storage);
// Ends "data" and the form.
void niffFinishFile(NiffStorage& storage);

}  // namespace cx
