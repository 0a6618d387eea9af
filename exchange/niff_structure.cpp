/*
 * Builds the nested lists and header chunks of a NIFF file through one NiffStorage, which holds
 * the open lists and the failed state. The calls must follow file order: start the file, write the
 * parts, end the parts, then pages with their systems and staves, then finish. A start function
 * leaves its list open, so the caller owes one matching end for each. Failures go through kitCall
 * for the most part, which reports and carries on, so success has to be read from the storage.
 */
#include "exchange/niff_structure.h"

#include <array>
#include <string>

#include "common/message_boxes.h"

namespace cx {

namespace {
// Runs one storage call and shows its text when it is the call that failed.
// Once the storage has failed it refuses everything, so the later calls stay
// quiet instead of showing a box each.
template <class Call>
bool kitCall(NiffStorage& storage, const char* text, Call&& call) {
    // Read before the call, since the call may set this state itself and the first error would
    // then stay silent.
    const bool failedBefore = storage.failed();
    const bool ok = call();
    if (!ok && !failedBefore) showErrorText(text);
    return ok;
}

bool storeNiffInfo(NiffStorage& storage) {
    // Version "6b" in an 8-character field, program type 2, standard units 1,
    // 100 absolute units per standard unit, no MIDI clocks per quarter.
    std::array<NiffValue, 12> values{};
    constexpr char kVersion[8] = {'6', 'b', 0, 0, 0, 0, 0, 0};
    for (std::size_t i = 0; i < 8; ++i) values[i] = {8, kVersion[i]};
    values[8] = {8, 2};
    values[9] = {8, 1};
    values[10] = {16, 100};
    values[11] = {16, -1};
    return storage.StartChunk("nnfo", values);
}
}  // namespace

// Returns with the form, "setp" and "prts" still open; niffEndParts closes the two lists and
// niffFinishFile the form.
void niffStartFile(NiffStorage& storage) {
    kitCall(storage, "NIFFIOStoreFormNiff failed", [&] { return storage.StartForm("NIFF"); });
    kitCall(storage, "NIFFIOStartSetupSection failed", [&] { return storage.StartList("setp"); });
    kitCall(storage, "NIFFIOStoreDefaultCLT failed", [&] { return storage.StoreDefaultClt(); });
    kitCall(storage, "NIFFIOStoreListSetupSection failed", [&] { return storeNiffInfo(storage); });
    kitCall(storage, "NIFFIOStartParts failed", [&] { return storage.StartList("prts"); });
}

void niffWritePart(NiffStorage& storage, int partId, std::int32_t nameOffset, std::int32_t abbreviationOffset,
                   int transpose) {
    kitCall(storage, "NIFFIOchunkPart failed", [&] {
        niffWritePartDescription(storage, partId, nameOffset, abbreviationOffset, transpose);
        return !storage.failed();
    });
}

void niffEndParts(NiffStorage& storage, std::vector<NiffStringEntry>& strings) {
    kitCall(storage, "NIFFIOEndParts() failed", [&] { return storage.EndList(); });
    // Strings are stored only in a started chunk, and a stored count below the vector's size is a
    // failure.
    if (kitCall(storage, "NIFFIOStringTable failed", [&] { return storage.StartChunk("stbl", {}); })) {
        kitCall(storage, "Couldn't write strings",
                [&] { return storage.StoreStrings(strings) == static_cast<int>(strings.size()); });
    }
    // Closes "setp", open since niffStartFile, so that "data" becomes its sibling and not its
    // child.
    storage.EndList();
    storage.StartList("data");
}

void niffStartPage(NiffStorage& storage) {
    kitCall(storage, "NIFFIOStartPage() failed", [&] { return storage.StartList("page"); });
    kitCall(storage, "NIFFIOchunkPageHeader() failed", [&] { return storage.StartChunk("pghd", {}); });
}

void niffEndPage(NiffStorage& storage) {
    kitCall(storage, "NIFFIOEndPage() failed", [&] { return storage.EndList(); });
}

void niffStartSystem(NiffStorage& storage) {
    kitCall(storage, "NIFFIOStartSystem() failed", [&] { return storage.StartList("syst"); });
    kitCall(storage, "NIFFIOchunkSystemHeader() failed", [&] { return storage.StartChunk("syhd", {}); });
}

void niffStartStaff(NiffStorage& storage, int partNumber, int lineCount, bool tablature) {
    kitCall(storage, "NIFFIOStartStaff() failed", [&] { return storage.StartList("staf"); });
    kitCall(storage, "NIFFIOchunkStaffHeader() failed", [&] {
        // The tags belong to this header chunk, so none is written when it could not be started.
        if (!storage.StartChunk("sthd", {})) return false;
        niffTagPartId(storage, partNumber);
        niffTagLineCount(storage, lineCount);
        if (tablature) niffTagTablature(storage);
        return !storage.failed();
    });
}

void niffEndList(NiffStorage& storage) { storage.EndList(); }

void niffFinishFile(NiffStorage& storage) {
    // The first call closes "data", the second the form; a page, system or staff left open would
    // take these calls instead.
    storage.EndList();
    storage.EndList();
}

}  // namespace cx
