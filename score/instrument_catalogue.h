// The instrument catalogue: turns an instrument or staff name into its
// General MIDI program, transposition, clefs, polyphony and, for percussion,
// the drum key of each staff position.
//
// Two sources, both in the data folder: the instrument lists (section names
// and instruments in English, German and Italian, the same entries in the same
// order in every language) and "General MIDI.txt" (one definition a line: a
// number, quoted names, then the definition fields).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace cx {

constexpr int kCatalogueSections = 9;
// Languages of the lists: 0 English, 1 German, 4 Italian.
constexpr int kLanguageEnglish = 0;
constexpr int kLanguageGerman = 1;
constexpr int kLanguageItalian = 4;

// One instrument of a list.
struct CatalogueEntry {
    std::string displayName;  // 8-bit (Windows-1252)
    std::string shortName;    // the short form; empty when the entry has none
    bool hasShortName = false;
    int section = 0;
};

struct InstrumentList {
    std::array<std::string, kCatalogueSections> sectionNames{};
    std::vector<CatalogueEntry> entries;
};

// The raw bytes of the six list files and the lists parsed from them.
struct InstrumentCatalogueState {
    std::array<std::string, 3> sectionBuffers;     // English, German, Italian
    std::array<std::string, 3> instrumentBuffers;  // English, German, Italian
    std::array<InstrumentList, 3> lists;
    int instrumentLanguage = kLanguageEnglish;
};
InstrumentCatalogueState& instrumentCatalogue();
void resetInstrumentCatalogue();

// Parses a section-name buffer and an instrument buffer into a list. Bounded:
// a buffer that ends early ends the list.
InstrumentList parseInstrumentList(const std::string& sectionBuffer, const std::string& instrumentBuffer);
// The list of a language (0, 1 or 4; anything else reads as English).
const InstrumentList& instrumentList(int language);

// Loads the six list files of the data folder; false when one is missing or
// unreadable.
bool loadInstrumentNameTexts();

// One clef of an instrument: the kind (1 French treble .. 8 bass, 12 treble
// and bass) and the octave mark (0 none, 1 "8" after, 2 "8" before, 3 "15"
// after, 4 "15" before).
struct CatalogueClef {
    std::uint8_t kind = 0;
    std::uint8_t octave = 0;
};

// What findInstrumentDefinition tells about an instrument.
struct CatalogueInstrument {
    std::int8_t transposition = 0;  // semitones of the written pitch
    std::array<CatalogueClef, 4> clefs{};
    std::uint8_t clefCount = 0;
    int polyphony = 0;  // 0 none, 1 some, 2 many
    // A definition of "General MIDI.txt" matched the name (otherwise the
    // fields keep these defaults and the program is the staff's default).
    bool defined = false;
    // Entries 1..31: the MIDI key played by each staff position.
    std::array<std::uint8_t, 32> positionMap{};
};

// The semitones from the pitch a player reads through the instrument's first
// clef, its octave mark included, to the pitch that sounds. The catalogue's
// transposition counts from the pitch written in the plain clef (a guitar
// sounds an octave below it); an octave mark on the instrument's own clef
// shows that octave and moves the reading by it, so it is taken off here (a
// guitar read through its treble clef with the 8 below sounds as read).
int readingTransposition(const CatalogueInstrument& instrument);

// Reads one line (ended by CR, LF, CR LF or the end of the file) into line,
// at most size - 1 characters; a longer line is reported and cut there (the
// rest is read as the next line). True when the end of the file was reached.
bool getLine(std::string& line, std::FILE* file, std::size_t size);
// Lowers every upper-case character in place; returns the length.
std::size_t lowercaseText(std::u16string& text);
// Whether key occurs at a word start of text, ignoring case.
bool occursAtWordStart(std::u16string_view text, std::u16string_view key, std::size_t* position = nullptr);

// The catalogue entry a name names (its index in every language's list):
// the longest display name, in any language, that occurs at a word start of
// the name, ignoring case ("Acoustic Grand Piano" names "Piano"); -1 when
// none does.
int catalogueEntryNamed(std::u16string_view name);
// Replaces a name the catalogue knows (in any language, the longest match at
// a word start) with its English catalogue name; false when none matches.
bool normaliseInstrumentName(std::u16string& name);
// The General MIDI program (1..128), a percussion definition (1000 + line
// count) or the default program of the staff. staff is -1 or 0..64.
int findInstrumentDefinition(std::u16string_view name, int staff, CatalogueInstrument* out = nullptr);
int defaultProgramForStaff(int staff);
// Whether the named instrument plays one note at a time: the winds, brass,
// voices and basses (no polyphony in the catalogue) and the solo bowed
// strings, whose melodies are one line though they can stop two strings.
// Keyboards, guitars, harps, mallets, ensembles, percussion and names the
// catalogue does not know may play chords.
bool playsOneNoteAtATime(std::u16string_view name);
// The display name of a General MIDI program, "Unknown" when there is none.
std::u16string getMidiProgramName(int program);

// The short form of an instrument or staff name: a catalogue name with a
// short form is replaced by it, otherwise every word is cut to three letters.
std::u16string abbreviateInstrumentName(std::u16string_view name);

// The short name of a staff's name, recomputed when the name changed.
const std::u16string& cachedInstrumentNameForStaff(int staff);
void setStaffNameCacheEntry(int staff, const std::u16string& name, const std::u16string& shortName);
void clearStaffNameCacheEntry(int staff);
void clearStaffNameCacheRange(int first, int last);

}  // namespace cx
