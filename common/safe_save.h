// Saving so that a crash or a full disc never destroys the last good copy:
// the data goes to a temporary file in the target's folder, which replaces the
// target only once everything has been written, flushed and closed. The
// temporaries that killed saves left in the folder are removed first
// (platform/saving_temporary.h).
//
// The new copy keeps the mode of the file it replaces. A symbolic link stays
// a link: the file it leads to is replaced (settings files, the user's
// documents). The program's own files in its folders are saved with
// Links::Replaced instead: a link in their place is replaced, as a link, by
// the new file, and what it leads to is never touched. A target that is
// read-only, a device, a pipe or a socket is not replaced: the save fails
// from the start, as one into a folder that cannot be written does.
#pragma once

#include <cstdio>
#include <filesystem>

namespace cx {

class SafeSave {
public:
    // What a symbolic link at the target means.
    enum class Links {
        Followed,  // the file it leads to gets the new data
        Replaced,  // the link itself gives way to the new file
    };
    explicit SafeSave(std::filesystem::path target, Links links = Links::Followed);
    ~SafeSave();  // abandons (deletes the temporary file) unless committed
    SafeSave(const SafeSave&) = delete;
    SafeSave& operator=(const SafeSave&) = delete;

    // The stream to write to; null when the temporary file could not be made.
    std::FILE* file() const { return file_; }
    bool isOpen() const { return file_ != nullptr; }
    const std::filesystem::path& target() const { return target_; }
    const std::filesystem::path& temporaryPath() const { return temp_; }

    // Flushes, syncs and closes the temporary file and renames it over the
    // target. False (and the target untouched) when any write, the flush, the
    // close or the rename failed.
    bool commit();
    // Deletes the temporary file; the target stays as it was.
    void abandon();

private:
    std::filesystem::path target_;
    std::filesystem::path destination_;  // the target, or the file its links lead to (Links::Followed)
    std::filesystem::path temp_;
    std::FILE* file_ = nullptr;
    int lockFd_ = -1;  // holds the temporary's lock (platform/saving_temporary.h)
    bool done_ = false;
    void releaseLock();
};

}  // namespace cx
