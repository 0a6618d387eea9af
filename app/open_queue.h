// Documents waiting to be opened. Every way of opening documents (the open
// dialog, the recent-files items, files dropped on the main window, requests
// of other programs) appends paths here and then drains the queue.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cx {

constexpr int kOpenQueueCapacity = 400;

struct RenderState;

struct OpenQueueEntry {
    std::filesystem::path path;
    // The last four characters of a path that another program sent; empty
    // for the other fillers.
    std::string notedExtension;
};

// Appends a path; false (and nothing queued) when the queue is full.
bool queueDocument(const std::filesystem::path& path, std::string notedExtension = {});
int openQueueCount();
const std::vector<OpenQueueEntry>& openQueueEntries();
// Empties the queue without opening anything.
void clearOpenQueue();

// Sorts the queue by path, compared without case; paths that compare equal
// keep their arrival order.
void sortOpenQueue();
// Removes and returns the first entry; nothing when the queue is empty.
std::optional<OpenQueueEntry> takeFirstQueuedDocument();

// Opens every queued document in order and empties the queue; the windows
// they open draw with the given state (app/document_dispatch.cpp).
void drainOpenQueue(RenderState& rs);

// The extension of a path's file name, from its last "." on ("" when none).
std::string fileExtension(const std::filesystem::path& path);
// The document type a file's first bytes show: ".tif" for either TIFF
// header, ".pdf" for a PDF; "" for anything else, also a short or unreadable
// file.
std::string sniffDocumentType(const std::filesystem::path& path);

}  // namespace cx
