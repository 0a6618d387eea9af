// The score file (.opt): the staff streams, the staff properties and names,
// and the page bookkeeping with each page's page-store file embedded. The
// full form (magic "Vavorive") holds saved scores; the backup form (magic
// "Backup" and 13 filler bytes) holds undo snapshots, the crash backup and the
// transfer file for demo editions. Format versions 1 to 5 are read; the
// writer writes 5, or 4 or 3 (and the narrow 1 and 2 of scores held in that
// layout), converting the records that older versions lack.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "score/score_model.h"

namespace cx {

constexpr char kScoreFileMagic[] = "Vavorive";
constexpr char kBackupFileMagic[] = "Backup";
constexpr char kScoreFileSignature[] = "Quillmark Notaviewer";
constexpr int kBackupFillerBytes = 13;

// Send targets of the writer.
constexpr int kSendNone = 0;
constexpr int kSendNotationProgram = 1;
constexpr int kSendGuitarProgram = 2;

// What the program knows of the installed partner programs.
struct ScoreFilePartners {
    double engraviaMajorVersion = 0.0;
    double fretlabMajorVersion = 0.0;
};
ScoreFilePartners& scoreFilePartners();

// Replaces the score document with the file's content. quiet: the undo
// restore (no questions, no up-conversion, the file's version kept, no
// bookkeeping). backupForm: the file must carry the "Backup" magic, else
// "Vavorive". On any failure the document is left as it was.
bool readScoreFile(const std::filesystem::path& path, bool quiet, bool backupForm);
// Writes the score document; true when the whole file was written and put in
// place. The previous file stays untouched on failure.
bool writeScoreFile(const std::filesystem::path& path, bool quiet, int sendTarget, bool backupForm,
                    bool keepVersion, int requestedVersion);
// The format version to write for a partner program.
int sendTargetFileVersion(int target);

// ---------------------------------------------------------------------------
// The parts of the reader and writer that work on memory.

enum class ScoreFileStatus {
    Ok,
    WrongMagic,     // not a file of the requested form
    TooManyStaves,  // 64 staves or more
    Damaged,        // a length, count or record that does not fit the file
};

// One page's embedded page-store file.
struct EmbeddedPageFile {
    int fileId = -1;
    std::vector<std::uint8_t> bytes;
};

struct ParsedScoreFile {
    ScoreModel model;
    int fileVersion = 0;
    std::vector<EmbeddedPageFile> pageFiles;
};

// Parses a whole file into out.model (which should start as a copy of the
// document for the values the file does not carry). Up-converts the records
// of files below version 4 unless quiet or in backup form.
ScoreFileStatus parseScoreFile(std::span<const std::uint8_t> bytes, bool quiet, bool backupForm, ParsedScoreFile& out);

// The version the writer writes for these arguments.
int chooseScoreFileVersion(bool quiet, int sendTarget, bool keepVersion, int requestedVersion);

// Rewrites one record (in place, same length) for a file of an older format
// version; the record is held in the layout of memoryVersion.
void downConvertRecord(std::uint8_t* record, int length, int targetVersion, int memoryVersion);
// Clears, in a stream read from a file below version 4, what that version
// does not have: voices 2 and 3 and the upper bit pair of rest byte 1 and
// group byte 2.
void upConvertStream(std::span<std::uint8_t> stream, int fileVersion);

// The 24-bit staff word of the file.
std::uint32_t packStaffAttributeWord(const ScoreModel& model, int staff, int version);
void unpackStaffAttributeWord(ScoreModel& model, int staff, std::uint32_t word);

}  // namespace cx
