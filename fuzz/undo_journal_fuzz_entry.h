// The crash backup's change log and the undo buffer's wave journals driven by
// arbitrary bytes: shared by the libFuzzer target, the seed writer and the
// unit test that runs the seeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace cx {

// Points the program's folders into folder (which must exist), limits the
// free space the restore sees, and plants the folders around the shared
// folder (their journal is written by the undo buffer's own code); installs
// nothing else: the caller installs the user-interface bridge.
void prepareUndoJournalFuzzing(const std::filesystem::path& folder);

// The waves the tracks' files 0000.fw and 0001.fw hold before each input
// (which 0 or 1): what the seeds' journals were written over.
std::vector<std::uint8_t> undoJournalFuzzWave(int which);
// The crash backup the log of each input belongs to.
std::vector<std::uint8_t> undoJournalFuzzBackup();

// An input: a byte of choices (bit 0: the log's backup hash is set right;
// bit 1: the journal is also undone and redone as an undo step is; bit 2:
// the undo folder is a symbolic link to a folder outside the shared folder;
// bit 3: the waves are as the journal's edits left them, not as they were
// before), the length of the log (two bytes, little-endian), the log
// ("_CXBackupFile_.changes"), and the journal, which goes into the undo
// folder under the name the log's first entry gives it (else "UndoW0001").
// The shared folder holds the two waves, a kept wave, files of the user's
// named like the restore's scratch files, and links to a file outside it.
// Folders around it (beside it, beside the program's folder, where a linked
// undo folder leads and above that) hold journals of the program's own with
// real records and the files they keep, files named like the tracks' files
// and the user's files. The log is followed back as at start-up. Nothing
// outside the shared folder may change (names, sizes, contents, times),
// but for the program's own files in a linked undo folder; no link may be
// followed or replaced; and the result must name only tracks' file numbers.
// Returns 0; a fault shows as a crash, a sanitizer report or an abort.
int fuzzUndoJournal(const std::uint8_t* data, std::size_t size);

}  // namespace cx
