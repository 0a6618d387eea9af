// Independent checks of exported MusicXML files: validation against the
// MusicXML DTD with xmllint, values read back with xmllint's XPath, and the
// notes MuseScore 3 plays from a file, read from its MIDI output with mido.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cx::test::mxl {

// The folder holding partwise.dtd, fetched into the build tree when the
// tests were built; nothing when it is not there (npm was unavailable).
std::optional<std::filesystem::path> musicXmlDtdFolder();
// Why the DTD folder is missing, for a skip message.
std::string musicXmlDtdMissingReason();

struct CommandResult {
    int status = -1;
    std::string output;  // standard output and standard error
};
CommandResult runCommand(const std::string& command);

// xmllint --noout --nonet --dtdvalid <dtd> file.
CommandResult validateAgainstDtd(const std::filesystem::path& file, const std::filesystem::path& dtdFolder);
// The string values of XPath expressions over the file, in one xmllint run:
// each expression is read as string(expression) (use count(...) for
// numbers). Values are single lines.
std::map<std::string, std::string> xpathValues(const std::filesystem::path& file,
                                               const std::vector<std::string>& expressions);

// The measures of a MusicXML file read with Python's XML parser, one line
// per element of a measure: "measure P1 2", "note F#5 d=2 v=1 t=quarter",
// "note chord rest ...", "backup 4", "barline right light-heavy backward",
// "attributes", "direction words", "harmony", "print"... (see the .cpp).
std::vector<std::string> describeMeasures(const std::filesystem::path& musicXml);
// What is wrong with the voices of the file's measures, one line a fault
// (none when all is well): a note or rest without its <voice>; a voice whose
// notes, rests and forwards do not follow one another from the measure's
// start without gap or overlap up to the time signature's length (a first
// measure marked implicit, a pick-up, may be shorter when its voices end
// together); a measure holding more than its time signature.
std::vector<std::string> measureVoiceFaults(const std::filesystem::path& musicXml);
// Where every note of the file starts and what it sounds, "start pitch" a
// line in ticks of 480 to the quarter note from the first measure's start,
// sorted: a note tied from the one before is not a new start; the pitch
// sounds as the part's <transpose> says. A measure counts its time
// signature's length (an implicit first measure, a pick-up, its own).
std::vector<std::string> noteStarts(const std::filesystem::path& musicXml);
// What every note of the file is written as, "start pitch length voice" a
// line in ticks of 480 to the quarter note (start and sounding pitch as
// noteStarts counts them), followed by " actual:normal" for a note with a
// tuplet mark; the pieces of a tied note are one note of their length
// together. Sorted by start, then pitch.
std::vector<std::string> writtenNotes(const std::filesystem::path& musicXml);
// The lines of one part ("P1"), without its measure lines.
std::vector<std::string> describePart(const std::filesystem::path& musicXml, const std::string& part);

// One played note in ticks of 480 to the quarter note.
struct PlayedNote {
    int pitch = 0;
    int start = 0;
    int length = 0;
    int channel = 0;  // 1..16
    bool operator==(const PlayedNote&) const = default;
};
// Whether mscore3 and /usr/bin/python3 with mido are there; the reason when
// not.
bool museScoreAvailable(std::string* why);
// What MuseScore says when it converts the file to its own format: every
// line of its output besides its "convert <...>", "to <...>" and
// "... success!" lines, and a line when it wrote nothing.
std::vector<std::string> museScoreMessages(const std::filesystem::path& musicXml);
// Converts the MusicXML file to MIDI with MuseScore and reads its notes,
// sorted by start, pitch; nothing when no MIDI file came out.
std::optional<std::vector<PlayedNote>> notesPlayedByMuseScore(const std::filesystem::path& musicXml,
                                                              std::string* log = nullptr);

}  // namespace cx::test::mxl
