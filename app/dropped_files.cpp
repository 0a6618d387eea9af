/*
 * Filters dropped paths by extension, or by sniffed type where there is none, and passes the
 * accepted ones to the open queue in the given order.
 */
#include "app/dropped_files.h"

#include <array>
#include <string_view>

#include "common/text_helpers.h"
#include "app/open_queue.h"

namespace cx {

namespace {
bool isOpenedExtension(std::string_view extension) {
    // Entries include the dot, so "mid" would not match.
    static constexpr std::array<std::string_view, 9> kOpened = {".wav", ".qcx", ".mid", ".opt", ".mp3",
                                                                ".cda", ".midi", ".kar", ".mpga"};
    for (std::string_view e : kOpened) {
        if (compareNoCase(extension, e) == 0) return true;
    }
    return false;
}
}  // namespace

int queueDroppedFiles(const std::vector<std::filesystem::path>& files) {
    if (openQueueCount() >= kOpenQueueCapacity) return 0;
    int queued = 0;
    for (const auto& file : files) {
        std::string extension = fileExtension(file);
        if (extension.empty()) extension = sniffDocumentType(file);
        // An unsupported file is only skipped: a.txt and b.mid give 1.
        if (!isOpenedExtension(extension)) continue;
        // A refused file is not counted and ends the loop.
        if (!queueDocument(file)) break;
        ++queued;
        if (openQueueCount() >= kOpenQueueCapacity) break;
    }
    return queued;
}

}  // namespace cx
