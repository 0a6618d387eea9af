// The temporary files of saves. A save writes its data to
// "." + the target's name + ".saving-XXXXXX" in the target's folder and
// renames that over the target once everything is written. A save that is
// killed half-way (or lost with the power) leaves its temporary behind; the
// target itself is intact. Those leftovers are removed by the next save into
// the same folder and by the start-up sweep of the program's own folders.
//
// Telling a leftover from the temporary of a save that is still running (in
// this or another process) rests on a lock: the saving process holds an
// exclusive lock on its temporary from its making until after the rename,
// and the system drops it when the process ends, however it ends. A
// temporary that nobody holds locked is therefore no running save's. As a
// margin for savers that take no lock (a build from before the lock), a
// temporary written to within the last two minutes is left alone as well.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace cx {

// How long a temporary that nobody holds must have been left unwritten
// before it counts as a leftover.
inline constexpr std::chrono::seconds kSavingLeftoverAge{120};

// True for a name of the form above: "." + name + ".saving-" + six letters
// or digits.
bool isSavingTemporaryName(std::string_view name);

// Makes the temporary for a save to `target` in the target's folder, opened
// for writing, close-on-exec, and locked for as long as the descriptor (or a
// duplicate of it) stays open. Its path goes to `temporary`. -1 (errno set)
// when it cannot be made.
int createSavingTemporary(const std::filesystem::path& target, std::filesystem::path& temporary);

// Removes the leftovers of ended saves in `folder` (not below it): files of
// the temporary name form that no process holds locked and that have not
// been written to for kSavingLeftoverAge. Returns how many were removed.
int removeSavingLeftovers(const std::filesystem::path& folder);

// The file a save to `target` replaces: the target itself, or, when the
// target is a symbolic link, the file its link (or chain of links) leads
// to, so that the link stays a link and the file it names gets the new
// data. A link that leads to no file yet gives the path it names: the save
// makes that file. None for a chain of links that does not end.
std::optional<std::filesystem::path> fileBehindLinks(const std::filesystem::path& target);

// Gives a save's temporary the mode of the file it is to replace, and that
// file's owner where the user may give a file away (else it stays the
// user's).
void takeOverOwnerAndMode(int fd, const struct stat& replaced);

// Tests: the file system's refusal of new files in a folder, as a folder
// that may not be written or a read-only mount gives it. Called with the
// folder before each temporary is made; a non-zero errno makes the making
// fail with that errno. Null (the default): only the file system refuses.
void setSavingRefusal(std::function<int(const std::filesystem::path& folder)> refusal);

}  // namespace cx
