// The writer of one MusicXML export: the output core (the file, the nesting
// depth, optional sections, escaped text), the accidentals in force in the
// current measure, and the element writers with the little state MusicXML
// needs from note to note (open ties, tuplets and slurs, the pending
// hairpin, the attributes that changed, pending pedal and sign marks).
//
// Every element stands on its own line, indented by one tab per nesting
// level and ended by CR LF. Element names and attribute values are ASCII;
// text content is escaped so that every byte of the file is below 128.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "exchange/bar_timing.h"
#include "exchange/beat_counter.h"
#include "exchange/staff_record_values.h"
#include "exchange/text_descriptions.h"

namespace cx {

class MusicXmlWriter;
class SafeSave;
struct ScoreModel;
class CNiffDescriptionTextGuitarChordForMXML;

// The MusicXML version written.
constexpr float musicXmlVersion = 1.0f;

// Process-wide state of the MusicXML export.
struct MusicXmlExportState {
    // Layout offsets times this give MusicXML tenths (set by every export).
    double tenthsScale = 50.0 / 30.0;
    // Tempo of the last sound element of the part, and whether an absolute
    // tempo word has been met in it.
    std::int32_t currentSoundTempo = 80;
    std::uint8_t absoluteTempoSeen = 0;
    // Where the score was last exported to as MusicXML.
    std::filesystem::path scoreMusicXmlPath;
};
MusicXmlExportState& musicXmlExportState();
void resetMusicXmlExportState();

// Escaping of text content. A character passes unchanged when it is an ASCII
// letter or digit or one of " !$%^*()-=_+[]{};'#:@~,./?"; the quote, the
// ampersand and the angle brackets become named entities, every other
// character one hexadecimal character reference per code point ("&#x%04x;").
// Characters that XML 1.0 does not allow (control characters other than tab,
// line feed and carriage return, unpaired surrogates, U+FFFE and U+FFFF) are
// left out.
std::string escapeXmlChar(char32_t c);
// Appends the escaped text to dest (when given); returns its length plus 1.
int escapeText(std::string* dest, std::u16string_view text);
std::string escapedCopy(std::u16string_view text);

// Texts of the note types by note-value code (0 a 128th .. 7 whole, 8 breve)
// and by the denominator of a whole-note fraction; empty for anything else.
std::string_view noteTypeName(int code);
std::string_view noteTypeForDenominator(std::int32_t denominator);
// Mark codes 1..12 of each family; empty when the family has none.
std::string_view articulationName(int code);
std::string_view technicalName(int code);
std::string_view fermataName(int code);
std::string_view ornamentName(int code);
// Words of accidental codes 1..7 (double-flat .. natural-sharp).
std::string_view accidentalName(int code);
// The position attributes of a layout offset in tenths:
// relative-y="Y" relative-x="X".
std::string formatRelativePosition(std::int32_t x, std::int32_t y);

// A tempo text that is a metronome mark written with a note sign (the note
// of the music text, maybe dotted, " = " and the beats a minute, as score
// generation writes the song's tempo): its MusicXML beat unit and dots, the
// beats a minute, and the length of the beat in quarter notes.
struct NoteSignTempo {
    const char* beatUnit = "quarter";
    int dots = 0;
    int perMinute = 0;
    double quarters = 1.0;
};
std::optional<NoteSignTempo> noteSignTempo(std::u16string_view text);

// An element that is opened only when something is written inside it.
class CXMLOptionalSection {
public:
    const char* name;
    std::uint8_t isOpen = 0;
    CXMLOptionalSection* parent = nullptr;

    explicit CXMLOptionalSection(const char* n) : name(n) {}
    virtual ~CXMLOptionalSection() = default;
    // Opens unopened ancestors first, from the outside in.
    virtual void Open(MusicXmlWriter& writer);
    virtual void Close(MusicXmlWriter& writer);
    void CloseIfOpen(MusicXmlWriter& writer) {
        if (isOpen) Close(writer);
    }
    void OpenIfClosed(MusicXmlWriter& writer) {
        if (!isOpen) Open(writer);
    }
};

struct AccidentalKey {
    char16_t step = u'C';  // 'A' .. 'G'
    std::int32_t octave = 0;
};
// Octave first, then the step letter.
struct AccidentalKeyLess {
    bool operator()(const AccidentalKey& a, const AccidentalKey& b) const {
        return a.octave != b.octave ? a.octave < b.octave : a.step < b.step;
    }
};
struct AccidentalEntry {
    std::int32_t alter = 0;
    // A tie from a note of this pitch carries its alteration over the next
    // barline; carried: it was carried over the last one.
    std::uint8_t held = 0;
    std::uint8_t carried = 0;
};
// The map holds every step of these octaves (the range of MusicXML octaves,
// so that every pitch the export can give has an entry).
constexpr int kAccidentalOctaves = 10;

// One row of the chord-kind table of harmony elements.
struct HarmonyDegree {
    std::int32_t value = 0;
    std::int32_t alter = 0;
    const char* type = "";
};

class MusicXmlWriter {
public:
    static constexpr int kVoices = 4;
    static constexpr int kPositions = 32;
    static constexpr int kSlurSlots = 10;

    explicit MusicXmlWriter(const ScoreModel& model);
    ~MusicXmlWriter();
    MusicXmlWriter(const MusicXmlWriter&) = delete;
    MusicXmlWriter& operator=(const MusicXmlWriter&) = delete;

    const ScoreModel& model() const { return *model_; }

    // ---- Output core ----
    // Opens a temporary file beside the target; false after the "Cannot
    // open" message when it cannot be made.
    bool openOutputFile(const std::filesystem::path& path);
    // Writes the file in place of the target; false when any write, the
    // flush, the close or the rename failed (the target is then untouched).
    bool closeOutputFile();
    // Writes to a stream of the caller's (not owned) instead of a file.
    void attachStream(std::FILE* stream) { out_ = stream; }
    // While a text is given, the output is appended to it instead of going
    // to the file (null: to the file again).
    void captureInto(std::string* text) { capture_ = text; }
    // Writes text that was captured, as it stands.
    void writeCaptured(std::string_view text) { put(text); }

    std::int32_t depth = 0;
    CXMLOptionalSection* currentSection = nullptr;
    CXMLOptionalSection attributesSection{"attributes"};

    void writeIndent();
    void writeRawText(std::string_view text, std::string_view tail);
    void writeEmptyElement(std::string_view text, std::string_view tail = "\r\n");
    void writeElementWithAttribute(std::string_view name, std::string_view value, std::string_view prefix,
                                   std::string_view rest, std::string_view tail = "\r\n");
    void writeElementWithId(std::string_view name, int value, std::string_view prefix, std::string_view rest,
                            std::string_view tail = "\r\n");
    void openElement(std::string_view name);
    void openElementWithAttribute(std::string_view name, std::string_view value, std::string_view prefix = "",
                                  std::string_view rest = "");
    void openElementWithId(std::string_view name, int value, std::string_view prefix = "", std::string_view rest = "");
    void closeElement(std::string_view name);
    void writeEndTag(std::string_view name, bool noIndent);
    // closeName: the closing tag's name when the opening one carries
    // attributes.
    void writeTextElement(std::string_view name, std::u16string_view text, std::string_view closeName = {});
    void writeTextElement(std::string_view name, std::string_view asciiText, std::string_view closeName = {});
    void writeCharElement(std::string_view name, char16_t c, std::string_view closeName = {});
    void writeIntElement(std::string_view name, int value, std::string_view closeName = {});

    // Sections: entering writes nothing; requiring opens the current section
    // (and its unopened ancestors); leaving closes it when it was opened.
    void enterSection(CXMLOptionalSection& section);
    void leaveSection();
    void requireSection();

    // ---- Accidentals in force ----
    std::map<AccidentalKey, AccidentalEntry, AccidentalKeyLess> accidentalMap;
    std::int32_t accidentalKey = 0;

    void fillAccidentalMap();
    AccidentalEntry& findAccidentalEntry(const AccidentalKey& key);
    int accidentalAlter(const AccidentalKey& key) { return findAccidentalEntry(key).alter; }
    bool accidentalCarried(const AccidentalKey& key) { return findAccidentalEntry(key).carried != 0; }
    void setAccidentalAlter(const AccidentalKey& key, int alter);
    void setAccidentalHeld(const AccidentalKey& key, bool held);
    void resetAccidentalToKey(const AccidentalKey& key);
    void resetAccidentalsToKey(bool spareHeld);
    void setKeyForAccidentals(int fifths);
    void startBarAccidentals();

    // ---- Element state ----
    std::uint8_t tieRequested = 0;
    std::array<std::array<std::uint8_t, kPositions>, kVoices> openTies{};
    std::int16_t pendingOrnament = 0;
    std::int16_t pendingPedal = 0;  // 1 start, 2 stop
    std::int16_t pendingSign = 0;   // 1 segno, 2 coda
    std::uint8_t tupletStartPending = 0;
    std::array<std::uint8_t, kVoices> tupletOpen{};
    std::array<std::int32_t, kVoices> tupletRemaining{};
    std::array<std::uint8_t, kVoices> tupletNotesLeft{};
    std::array<TupletRecord, kVoices> tupletDefinition{};
    std::uint8_t slurStartPending = 0;
    std::array<std::uint8_t, kSlurSlots> slurOpen{};
    std::array<std::int32_t, kSlurSlots> slurRemaining{};
    std::array<std::int32_t, kSlurSlots> slurVoice{};
    std::uint8_t hairpinStartPending = 0;
    std::uint8_t hairpinActive = 0;
    CNiffDescriptionHairpin startHairpin;
    CNiffDescriptionHairpin stopHairpin;
    std::uint8_t divisionsWritten = 0;
    std::uint8_t staffDetailsWritten = 0;
    std::uint8_t transposeWritten = 0;
    std::uint8_t keyPending = 0;
    std::uint8_t timePending = 0;
    std::uint8_t clefPending = 0;
    std::uint8_t forceKey = 1;
    std::uint8_t forceTime = 1;
    std::uint8_t forceClef = 1;
    std::uint8_t attributesFlushed = 0;
    std::int32_t keyFifths = 0;
    const char* clefSign = "";
    std::int32_t timeNoteValue = 5;
    std::int32_t timeBeats = 4;
    std::uint8_t timeSymbol = 0;
    std::int32_t clefLine = 0;
    // Octaves the clef moves the reading (-1 for a treble clef with the 8
    // below).
    std::int32_t clefOctaveChange = 0;
    std::int32_t divisions = 1;
    std::int32_t transposeChromatic = 0;
    std::int32_t partStaff = 0;

    // ---- Note-level writers ----
    void writeNoteType(int code);
    // The tie elements of a head: bit 1 of the result a tie stopped, bit 0 a
    // tie started. key is the head's string on a tablature staff, else its
    // staff position 0..31. The last four values seed the look-ahead reader.
    // Without tieElements (a cue note, which MusicXML gives no tie elements)
    // the ties are followed but not written as tie elements.
    int writeTies(std::size_t record, int staff, int voice, int key, bool noLookAhead, const BarTimingState& timing,
                  bool barOverflow, bool contentSinceSystemBreak, bool noteSinceSystemBreak, bool tieElements = true);
    // The time modification of the voice's tuplet group, when the note is
    // one of its members: the group is open or about to start, or member
    // says so (the later notes of a chord whose first note ended the group).
    void writeTimeModification(int divisionsPerQuarter, int voice, bool member = false);
    // Whether the voice's next note or rest belongs to a tuplet group (open,
    // or about to start with it).
    bool inTuplet(int voice) const;
    // duration in 1024ths of a whole note; a rest passes stringNumber -1.
    void writeNotations(int voice, std::int32_t duration, int stringNumber, int fret, std::uint32_t markMask,
                        int tiedFlags, bool withSlursAndTuplets, bool suppress);
    // The sounding length of a written length in the voice's tuplet.
    CBeatCounter tupletScaledDuration(const CBeatCounter& duration, int voice) const;
    // The written length (1024ths of a whole note) that the voice's open
    // tuplet group still lacks; 0 when none is open.
    std::int32_t tupletShortfall(int voice) const;
    // Whether a note or rest of the written length would run past the end
    // of the voice's tuplet group (open, or about to start with it).
    bool tupletOverrun(int voice, std::int32_t writtenLength) const;
    // Forgets a tuplet about to start that no note of the voice fits in.
    void dropPendingTuplet(int voice);
    // The voice's open tuplet group ends after the written length more (0:
    // it ends here, its stop already written or never to be).
    void shortenTuplet(int voice, std::int32_t writtenLength);

    // ---- Recorders ----
    void recordSlur(int voice, std::int32_t length);
    void recordTuplet(int voice, std::int32_t spanLength, std::int32_t writtenLength, const TupletRecord& record);
    void recordHairpin(const std::uint8_t* textRecord, int version, int type);

    // ---- Measure- and part-level writers ----
    void openMeasure(int number);
    // Returns 0, 2 (a start repeat owed to the next measure) or 12 (a
    // forward repeat owed after a double repeat).
    int writeBarline(int code, const char* location);
    void writeNewSystem();
    void writePendingDirections();
    void flushHairpins();
    void moveToVoice(int voice, bool leaving, BarTimingState& timing, int divisionsPerQuarter);
    void writeBackupOrForward(const CBeatCounter& distance, int divisionsPerQuarter);
    // A forward of the length that belongs to the voice: time the voice
    // holds without a note or rest.
    void writeVoiceForward(const CBeatCounter& length, int voice, int divisionsPerQuarter);
    void setPendingKey(int fifths);
    void setPendingTime(int noteValueCode, int beats, int symbol);
    void setPendingClef(const char* signText, int line, int octaveChange = 0);
    void flushAttributes();
    void writeAttributesContent();
    void writeStaffTuning(int lineCount);
    void resetPartState();
    void setPartContext(int divisionsPerQuarter, int staff, int chromatic);
    void writeWorkAndIdentification();
    void writeWedge(const CNiffDescriptionHairpin& hairpin, bool isStop);

    // ---- Texts attached to a chord or rest (at its record offset) ----
    void writeLyrics(std::size_t record);
    void writeRelativeTexts(std::size_t record);

    // ---- Directions, dynamics, lyrics and harmony ----
    void writeDirection(const CNiffDescriptionTextRelative& d);
    void writeWords(const CNiffDescriptionText& d);
    // A metronome mark: its beat unit (with its dots) and beats a minute.
    void writeMetronome(const CNiffDescriptionText& d, const NoteSignTempo& mark);
    void writeOffset();
    // The offset and, when the tempo text changes the tempo, its sound.
    void writeSoundTempo(std::u16string_view tempoText);
    int tempoOfText(std::u16string_view text);
    void writeDynamicsDirection(const CNiffDescriptionTextRelative& d);
    void writeDynamicsElement(const CNiffDescriptionText& d);
    void writeSoundDynamics(const CNiffDescriptionText& d);
    void writeLyric(const CNiffDescriptionTextLyric& d);
    void writeHarmony(const CNiffDescriptionTextGuitarChordForMXML& d);
    static void resetSoundTempo();

private:
    void put(std::string_view text);
    void writeOrnaments(int code);
    void writeMarks(int stringNumber, int fret, std::uint32_t markMask);
    void writeMarkList(std::uint32_t markMask, std::string_view (*nameOf)(int));
    void writeStringAndFret(int stringNumber, int fret);
    void writeSlurs(int voice, std::int32_t duration);
    void writeTied(int flags);
    void writeTuplets(int voice, std::int32_t duration);

    const ScoreModel* model_;
    std::unique_ptr<SafeSave> save_;
    std::FILE* out_ = nullptr;
    std::string* capture_ = nullptr;
};

// The written work texts of staff 0 before its first page break: title,
// composer, lyricist, copyright and subtitle (the first of each counts).
struct WorkTexts {
    std::u16string title;
    std::u16string composer;
    std::u16string lyricist;
    std::u16string copyright;
    std::u16string subtitle;
};
WorkTexts collectWorkTexts(const ScoreModel& model);
// The encoding date of an export written at a moment: its UTC day as
// YYYY-MM-DD.
std::string encodingDateText(std::chrono::system_clock::time_point when);

}  // namespace cx
