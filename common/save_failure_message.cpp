#include "common/save_failure_message.h"

#include <string>
#include <system_error>

#include "common/message_boxes.h"
#include "common/string_table.h"

namespace cx {

namespace {
constexpr int kCannotOpen = 10229;
// Message boxes hold at most this many bytes.
constexpr std::size_t kMessageCapacity = 511;
}  // namespace

void showCannotSaveFile(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const fs::file_status target = fs::symlink_status(path, ec);
    // A read-only file in its way is not the folder's fault.
    const bool plainTarget =
        !fs::exists(target) ||
        (fs::is_regular_file(target) && (target.permissions() & fs::perms::owner_write) != fs::perms::none);
    std::string text;
    if (fs::is_directory(folder, ec) && plainTarget)
        text = "The folder " + folder.string() + " cannot be written. Please save the file in another folder.";
    else
        text = loadResString(kCannotOpen) + path.string();
    if (text.size() > kMessageCapacity) text.resize(kMessageCapacity);
    showErrorText(text);
}

}  // namespace cx
