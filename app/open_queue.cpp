/*
 * Keeps the paths waiting to be opened in one list for the whole program, reached through queue().
 * Entries join at the back and are taken from the front, so documents open in arrival order unless
 * the list is sorted in between. Two helpers that do not touch the list tell a document's type,
 * one from its name and one from its first four bytes.
 */
#include "app/open_queue.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "common/text_helpers.h"
#include "platform/regular_file.h"

namespace cx {

namespace {
std::vector<OpenQueueEntry>& queue() {
    static std::vector<OpenQueueEntry> entries;
    return entries;
}
}  // namespace

bool queueDocument(const std::filesystem::path& path, std::string notedExtension) {
    auto& q = queue();
    if (static_cast<int>(q.size()) >= kOpenQueueCapacity) return false;
    q.push_back({path, std::move(notedExtension)});
    return true;
}

int openQueueCount() { return static_cast<int>(queue().size()); }

const std::vector<OpenQueueEntry>& openQueueEntries() { return queue(); }

void clearOpenQueue() { queue().clear(); }

void sortOpenQueue() {
    auto& q = queue();
    std::stable_sort(q.begin(), q.end(), [](const OpenQueueEntry& a, const OpenQueueEntry& b) {
        return compareNoCase(a.path.string(), b.path.string()) < 0;
    });
}

std::optional<OpenQueueEntry> takeFirstQueuedDocument() {
    auto& q = queue();
    if (q.empty()) return std::nullopt;
    // The entry is moved out first, because erase shifts the later entries down over its slot.
    OpenQueueEntry first = std::move(q.front());
    q.erase(q.begin());
    return first;
}

std::string fileExtension(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    const auto dot = name.rfind('.');
    // The dot is kept: "a.tar.gz" gives ".gz". A name such as ".profile" comes back whole, where
    // path::extension() would give nothing.
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string sniffDocumentType(const std::filesystem::path& path) {
    std::FILE* f = openRegularFile(path);
    if (!f) return {};
    std::array<unsigned char, 4> b{};
    const bool read = std::fread(b.data(), 1, b.size(), f) == b.size();
    std::fclose(f);
    if (!read) return {};
    if ((b == std::array<unsigned char, 4>{0x49, 0x49, 0x2A, 0x00}) ||
        (b == std::array<unsigned char, 4>{0x4D, 0x4D, 0x00, 0x2A}))
        return ".tif";
    if (b == std::array<unsigned char, 4>{0x25, 0x50, 0x44, 0x46}) return ".pdf";
    return {};
}

}  // namespace cx
