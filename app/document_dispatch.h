// Opening the queued documents: the queue is sorted by path and each entry
// goes to the opener of its kind, found from its extension (or, lacking one,
// from the noted extension or the file's first bytes).
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

namespace cx {

struct RenderState;

// Document kind codes.
constexpr int kKindScore = 315;          // ".opt"
constexpr int kKindWave = 1694;          // ".wav"
constexpr int kKindMidi = 4052;          // ".mid"
constexpr int kKindProject = 1699;       // ".qcx", ".trd"
constexpr int kKindCdTrack = 1701;       // ".cda"
constexpr int kKindMp3 = 1700;           // ".mp3"
constexpr int kKindFrequencyTable = 1697;  // ".ftb"
constexpr int kKindAiff = 1702;          // ".aiff", ".aif"
constexpr int kKindBitmap = 1692;        // ".bmp"
constexpr int kKindTiff = 1695;          // ".tif", ".tiff"
constexpr int kKindPdf = 1698;           // ".pdf"

// The kind of an extension (compared without case); 0 for an unknown one.
int documentKindOfExtension(std::string_view extension);
bool isPageImageKind(int kind);

struct OpenQueueEntryKind {
    int kind = 0;
    std::filesystem::path path;
};
// Calls the opener of the entry's kind; kinds without an opener do nothing.
void openQueuedDocumentByKind(RenderState& rs, const OpenQueueEntryKind& entry);

// What the dispatcher asks of the score side and the views; empty entries
// are skipped.
struct OpenDispatchServices {
    std::function<bool()> scannedPageWindowExists;
    // Clears the score page's modified flag.
    std::function<void()> clearScorePageModified;
    // Takes the place of openQueuedDocumentByKind when set (tests).
    std::function<void(const OpenQueueEntryKind& entry)> openDocument;
};
OpenDispatchServices& openDispatchServices();
void resetOpenDispatchServices();

// True while the queue is being opened (an opener may show a box meanwhile).
bool isOpeningQueuedDocuments();

}  // namespace cx
